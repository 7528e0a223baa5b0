// instance: this process's identity ("<pid>_<8 hex>"), held as a locked file in the cache folder
// for the life of the process, so that others can tell whether the owner of a spill folder or a
// recording spool still runs. Thread-safe; the id is made exactly once.
#pragma once

#include <string>

namespace instance {

// This process's id; the first call creates and locks cache_dir + "/inst-" + id + ".lock".
const std::string& id();
// Whether the process with that id still runs. A lock file found takeable is deleted.
bool alive(const std::string& id);
// Whether this process holds its identity lock (false when the lock file could not be made).
bool locked();

}  // namespace instance
