// own_files: opening, creating and removing files in the program's own folders (configuration,
// cache, spill and spool files, logs, locks, crash files) relative to the folder's descriptor and
// never through a link: a link found where a file or folder of ours should be is refused when
// read, removed as a link when the name is written or emptied, and never followed.
// Threads: plain functions, any thread; nothing is shared.
// Failure: descriptors are -1 with errno set (ELOOP for a link, EPERM for a file that is no
// regular file of this user); removals return false and leave what they could not remove.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace own_files {

// The folder as a descriptor (O_DIRECTORY, a link at its last component refused), or -1 unless it
// is a real folder of this user; with private_only also when group or others may write into it.
int open_folder(const std::string& folder, bool private_only = false);
int open_folder_at(int parent, const std::string& name, bool private_only = false);
// Makes every folder of path (mode 0700) and narrows path itself to 0700 when it is a real folder
// of this user; a link there is left as the user made it.
void make_private_folder(const std::string& path);

// Opens name in folder with flags (O_NOFOLLOW, O_CLOEXEC added; no wait on a pipe), -1 unless it
// is a regular file of this user. With O_CREAT a link under the name is removed and the file made
// anew in its place.
int open_at(int folder, const std::string& name, int flags, mode_t mode = 0600);
// The same for a path: only its last component is held to these rules.
int open_file(const std::string& path, int flags, mode_t mode = 0600);

// True when name is a symbolic link (not followed).
bool is_link_at(int folder, const std::string& name);
bool is_link(const std::string& path);
// Removes name, a file or a link (never what a link points to); true when it is gone.
bool remove_at(int folder, const std::string& name);
bool remove(const std::string& path);
// The names in the folder but "." and "..".
std::vector<std::string> names(int folder);

enum class Emptied { removed, kept_hidden, link_removed, not_own, missing };
// Empties the folder name of its files (hidden ones are kept, and links are removed as links) and
// removes it; a link in its place is removed as a link, a folder of another user is left alone.
Emptied remove_folder_at(int parent, const std::string& name);

// path split at its last "/": the folder ("." without one, "/" at the root) and the name.
std::string folder_of(const std::string& path);
std::string name_of(const std::string& path);

}  // namespace own_files
