// filedialog_portal: the desktop's file chooser, asked through the XDG desktop portal's FileChooser
// interface on the D-Bus session bus. One request at a time per process; each runs on a worker
// thread of its own with a private GLib main context, so the UI thread only starts and polls.
// Threads: every function here is called on the UI thread; the worker touches only the shared
// request record (atomics plus a mutex for the paths).
// Failure: nothing is shown here; a chooser that cannot be shown at all (no portal, no bus, the
// request refused, "ORVL_NO_PORTAL") polls as poll_failed, so the caller can fall back to the
// built-in browser; a chooser that answers without a path polls as poll_cancelled. Every failure
// is a log line.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;  // globs such as "*.wav"
};

// The numbers are part of the chooser's contract, hence a plain int enum.
enum DialogPoll : int { poll_idle = 0, poll_open = 1, poll_chosen = 2, poll_cancelled = 3, poll_failed = 4 };

// Starts a request; ignored while one is running.
void startOpenDialog(const std::string& title, const std::vector<FileFilter>& filters, const std::string& folder,
                     bool multiple);
void startSaveDialog(const std::string& title, const std::vector<FileFilter>& filters, const std::string& folder,
                     const std::string& name);

// Reports each request once as chosen, cancelled or failed; open before, idle after.
DialogPoll pollDialog(std::vector<std::string>* paths);
// The same; on poll_chosen stores the first path in *path.
DialogPoll pollDialog(std::string* path);

// For unattended runs: the next poll reports poll_chosen with these paths.
void setForcedDialogResult(const std::vector<std::string>& paths);
void setForcedDialogResult(const std::string& path);

// True once the portal has accepted a request in this process.
bool fileDialogUsesPortal();

// The local path of a "file://" address, or "" when it is none: another scheme, a host other than
// "" or "localhost", or an escape GLib refuses.
std::string local_path_of_uri(const std::string& uri);

namespace detail {
// Seconds a request may stay unanswered before it is closed (1800; tests shorten it).
void set_answer_limit(unsigned seconds);
}  // namespace detail

}  // namespace platform
