// app_sdl: the editor's window and its main loop, started by the program entry when the command
// line holds no console command.
// Threads: main thread, which becomes the UI thread.
// run_editor: args are the command line without the program name (the paths to open); the result
// is the process's exit status. run_gui: the whole graphical life of the program with the
// settings record the caller owns; 0 after a normal end, 1 (after logging) when SDL, the window,
// the renderer or the drawing layer cannot start. Writing the settings file is the caller's.
#pragma once

#include <string>
#include <vector>

struct Settings;

int run_editor(const std::vector<std::string>& args);
int run_gui(Settings* settings);
