// startup: the editor's start-up and shut-down around the window. Part of the executable, as the
// program entry is: only these two call the crash reporter by name; the libraries beneath it get
// its calls handed in as hooks.
// run_editor: args are the command line without the program name (the paths to open); the result
// is the process's exit status (run_gui's). The stages below it: the instance slot, the banner
// and the sweep of what dead instances left in the cache folder.
// Threads: main thread, before any other thread of the editor exists; it becomes the UI thread.
// Failure: none reaches the caller; a slot that cannot be had makes a secondary instance, a cache
// folder that cannot be read is skipped.
#pragma once

#include <string>
#include <vector>

int run_editor(const std::vector<std::string>& args);

namespace startup {

constexpr int kSlots = 8;

// Takes the first free of the eight slot locks in folder: the slot number 1..8 with its
// descriptor kept open in *fd, or 0 (fd -1) when all are taken or a slot file cannot be opened.
int take_instance_slot(const std::string& folder, int* fd);
// "Orvantel" for slot 1, "Orvantel-N" for slots 2..8, "Orvantel-" + instance id without a slot.
std::string instance_name(int slot);
// "Orvantel <version> (Build <build>, <package kind>[ rev <SNAP_REVISION>])".
std::string banner();
// Deletes lock files of dead instances and empties and removes their undo spill folders; a link in
// place of either is removed as a link, never followed.
void sweep_cache(const std::string& cache);

}  // namespace startup
