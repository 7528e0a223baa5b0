// safe_save: replacing a file only once its new content is complete. A save writes into the target
// name plus ".orvl-tmp" in the target's own folder, makes it durable and renames it over the target,
// so a failed, cancelled or interrupted save leaves the old file (or no file) in place.
// Threads: plain functions on the caller's thread; a Target belongs to the one save it describes.
// Failure: prepare and commit return false with an error text "err.write|detail" (codec::fail);
// on every false, and after discard, no temporary file is left.
#pragma once

#include <sys/types.h>

#include <string>

namespace safe_save {

struct Target {
  std::string path;  // the file replaced: the output, or the file a link there points to
  std::string tmp;   // path + ".orvl-tmp", what the writer is given
  bool existed = false;
  mode_t mode = 0;  // the replaced file's permission bits, kept on the new one
};

// Resolves output, removes a temporary file left by an earlier run and creates a fresh, empty one.
bool prepare(const std::string& output, Target* target, std::string* error);
// Syncs the temporary file, gives it the old file's permission bits, renames it over the target
// and syncs the folder. On failure the temporary file is removed and the target is untouched.
bool commit(const Target& target, std::string* error);
// Removes the temporary file.
void discard(const Target& target);

// True when both paths name one existing file (device and inode, links followed).
bool same_file(const std::string& a, const std::string& b);

}  // namespace safe_save
