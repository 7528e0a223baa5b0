#include "crash/ovcrash_posix.h"

#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/own_files.h"

namespace ovcrash {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL, SIGTRAP};
constexpr const char* kTitle[4] = {"\n--- Graphics ---\n", "\n--- Audio ---\n",
                                   "\n--- System ---\n", "\n--- App state ---\n"};
constexpr size_t kTailBytes = 2500;
constexpr size_t kSlotBytes = 2048;
// The handler, the backtrace and the libraries it calls need far more than MINSIGSTKSZ,
// the more so in sanitizer builds.
constexpr size_t kAltStackBytes = 256 * 1024;

char g_name[128];
char g_version[64];
char g_build[32];
char g_report[1024];
char g_crash_log[1024];
char g_log[1024];
char g_package[512];
// Environment values of the report header, copied at install: the handler must not call getenv.
char g_snap_revision[128];
char g_desktop[256];
char g_session[128];
int64_t g_started = 0;
char g_tail[kTailBytes + 1];
char g_ctx[4][2][kSlotBytes];
std::atomic<int> g_ctx_live[4];
// Set by the first thread that enters the handler; every later one waits for it to end the process.
std::atomic<int> g_in_handler{0};

void copy_cut(char* to, size_t size, const char* from) {
  if (!from) from = "";
  const size_t n = std::min(std::strlen(from), size - 1);
  std::memcpy(to, from, n);
  to[n] = '\0';
}

void copy_env(char* to, size_t size, const char* name) { copy_cut(to, size, std::getenv(name)); }

// --- Everything from here to on_crash runs inside the signal handler: no allocation, no locks,
// no buffered output, no formatting functions.

bool put_bytes(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void put(int fd, const char* text) { put_bytes(fd, text, std::strlen(text)); }

void put_number(int fd, int64_t value) {
  char buf[24];
  char* p = buf + sizeof buf;
  const bool negative = value < 0;
  uint64_t v = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (negative) *--p = '-';
  put_bytes(fd, p, static_cast<size_t>(buf + sizeof buf - p));
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGILL: return "SIGILL (Illegal instruction)";
    case SIGTRAP: return "SIGTRAP (Trap - usually a fatal GLib/GTK error)";
    case SIGABRT: return "SIGABRT (Abort)";
    case SIGBUS: return "SIGBUS (Bus error)";
    case SIGFPE: return "SIGFPE (Floating point exception)";
    case SIGSEGV: return "SIGSEGV (Segmentation fault)";
    default: return "unknown signal";
  }
}

// The early report path may lie in a shared folder such as /tmp, where someone else may have put
// a file, link or FIFO under its name. Files are opened with O_NOFOLLOW | O_NONBLOCK, and only a
// regular file of this user is written or taken over; st receives its status.
bool own_regular_file(int fd, struct stat* st) {
  return ::fstat(fd, st) == 0 && S_ISREG(st->st_mode) && st->st_uid == ::geteuid();
}

int open_private(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (!own_regular_file(fd, &st)) {
    ::close(fd);
    return -1;
  }
  if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);
  if (::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void put_log_tail(int out) {
  const int fd = ::open(g_log, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  const bool whole = ::fstat(fd, &st) != 0 || st.st_size <= static_cast<off_t>(kTailBytes);
  const off_t from = whole ? 0 : st.st_size - static_cast<off_t>(kTailBytes);
  const ssize_t n = ::pread(fd, g_tail, kTailBytes, from);
  ::close(fd);
  if (n <= 0) return;
  g_tail[n] = '\0';
  const char* start = g_tail;
  const char* end = g_tail + n;
  if (whole) {
    if (*start == '\n') ++start;
  } else {
    // Never quote a cut first line.
    const char* nl = static_cast<const char*>(std::memchr(g_tail, '\n', static_cast<size_t>(n)));
    if (!nl) return;
    start = nl + 1;
  }
  put_bytes(out, start, static_cast<size_t>(end - start));
}

void write_report(int sig) {
  const int fd = open_private(g_report);
  if (fd < 0) return;
  put(fd, "=== ");
  put(fd, g_name);
  put(fd, " crash report ===\n");
  put(fd, "Version: ");
  put(fd, g_version);
  put(fd, " (Build ");
  put(fd, g_build);
  put(fd, ")\n");
  if (g_package[0]) {
    put(fd, "Package: ");
    put(fd, g_package);
    put(fd, "\n");
  }
  if (g_snap_revision[0]) {
    put(fd, "Snap revision: ");
    put(fd, g_snap_revision);
    put(fd, "\n");
  }
  put(fd, "Signal: ");
  put(fd, signal_name(sig));
  const int64_t now = static_cast<int64_t>(::time(nullptr));
  put(fd, "\nTime (unix): ");
  put_number(fd, now);
  put(fd, "\n");
  if (g_started != 0) {
    put(fd, "Running for (s): ");
    put_number(fd, now - g_started);
    put(fd, "\n");
  }
  struct utsname u {};
  if (::uname(&u) == 0) {
    put(fd, "System: ");
    put(fd, u.sysname);
    put(fd, " ");
    put(fd, u.release);
    put(fd, " ");
    put(fd, u.machine);
    put(fd, "\n");
  }
  if (g_desktop[0]) {
    put(fd, "Desktop: ");
    put(fd, g_desktop);
    put(fd, "\n");
  }
  if (g_session[0]) {
    put(fd, "Session: ");
    put(fd, g_session);
    put(fd, "\n");
  }
  put(fd, "\nBacktrace:\n");
  void* frames[48];
  const int depth = ::backtrace(frames, 48);
  ::backtrace_symbols_fd(frames, depth, fd);
  for (int slot = 0; slot < 4; ++slot) {
    const char* text = g_ctx[slot][g_ctx_live[slot].load() & 1];
    if (!text[0]) continue;
    put(fd, kTitle[slot]);
    put(fd, text);
  }
  put(fd, "\nLog (last lines before the crash):\n");
  if (g_log[0]) put_log_tail(fd);
  put(fd, "\nLog file:\n  ");
  put(fd, g_log[0] ? g_log : "(unknown)");
  put(fd, "\n=== end of report ===\n");
  ::close(fd);
}

void end_by(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  // sig stays blocked until the handler returns; then its default action ends the process.
  ::raise(sig);
}

void on_crash(int sig) {
  if (g_in_handler.exchange(1) != 0) {
    // Another thread is writing the report and will end the process; give it time.
    for (int i = 0; i < 100; ++i) {
      struct timespec pause {0, 100 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
    }
    end_by(sig);
    return;
  }
  write_report(sig);
  end_by(sig);
}

// --- End of the handler's code.

// The handler must run even when the fault is a stack overflow, so it gets a stack of its own,
// with a guard page below it.
void set_alt_stack() {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  void* base = ::mmap(nullptr, kAltStackBytes + page, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return;
  ::mprotect(base, page, PROT_NONE);
  stack_t ss {};
  ss.ss_sp = static_cast<char*>(base) + page;
  ss.ss_size = kAltStackBytes;
  ss.ss_flags = 0;
  if (::sigaltstack(&ss, nullptr) != 0) ::munmap(base, kAltStackBytes + page);
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Copies in to its end into out; false on a read or write error. *copied: the bytes copied.
bool copy_fd(int in, int out, size_t* copied) {
  char buf[4096];
  *copied = 0;
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || !put_bytes(out, buf, static_cast<size_t>(n))) return false;
    *copied += static_cast<size_t>(n);
  }
}

// Takes over a report left at the early path (see own_regular_file). It is copied from the
// checked descriptor, since the configuration folder is usually on another file system.
void adopt_report(const std::string& from, const std::string& to) {
  const int fd = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 && errno == ENOENT) return;
  if (fd < 0 || !own_regular_file(fd, &st)) {
    if (fd >= 0) ::close(fd);
    detail::log("WARN", "Crash report not taken over (not a regular file of this user): " + from);
    return;
  }
  const std::string tmp = to + ".tmp";
  const int out = own_files::open_file(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  size_t copied = 0;
  bool ok = out >= 0 && copy_fd(fd, out, &copied);
  ::close(fd);
  if (out >= 0 && ::close(out) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
  } else {
    ::unlink(tmp.c_str());
    detail::log("WARN", "Crash report could not be moved from " + from + " to " + to);
  }
}

}  // namespace

void install(const App& app) {
  detail::set_app(app);
  copy_cut(g_name, sizeof g_name, app.name);
  copy_cut(g_version, sizeof g_version, app.version);
  copy_cut(g_build, sizeof g_build, app.build);
  copy_env(g_snap_revision, sizeof g_snap_revision, "SNAP_REVISION");
  copy_env(g_desktop, sizeof g_desktop, "XDG_CURRENT_DESKTOP");
  copy_env(g_session, sizeof g_session, "XDG_SESSION_TYPE");
  const char* folder = std::getenv("XDG_RUNTIME_DIR");
  if (!folder || !folder[0]) folder = std::getenv("TMPDIR");
  if (!folder || !folder[0]) folder = "/tmp";
  std::snprintf(g_report, sizeof g_report, "%s/%s_crash.txt", folder, g_name);
  g_crash_log[0] = '\0';
  // The first backtrace loads the unwinder; do that here, not in the handler.
  void* scratch[1];
  ::backtrace(scratch, 1);
  g_started = static_cast<int64_t>(::time(nullptr));
  set_alt_stack();
  struct sigaction action {};
  action.sa_handler = on_crash;
  sigemptyset(&action.sa_mask);
  // While one report is written no other fatal signal may interrupt it.
  for (int sig : kSignals) sigaddset(&action.sa_mask, sig);
  // No SA_RESETHAND: a second thread faulting with the same signal must find the handler (and
  // wait there) instead of ending the process in the middle of the report. end_by resets it.
  action.sa_flags = SA_ONSTACK;
  for (int sig : kSignals) ::sigaction(sig, &action, nullptr);
}

void set_log_file(const std::string& path) { copy_cut(g_log, sizeof g_log, path.c_str()); }

void set_report_dir(const std::string& folder) {
  const std::string old = g_report;
  std::snprintf(g_report, sizeof g_report, "%s/crash_report.txt", folder.c_str());
  std::snprintf(g_crash_log, sizeof g_crash_log, "%s/crash_log.txt", folder.c_str());
  if (!old.empty() && old != g_report) adopt_report(old, g_report);
}

std::string report_path() { return g_report; }

std::string crash_log_path() {
  if (g_crash_log[0]) return g_crash_log;
  return folder_of(g_report) + "/crash_log.txt";
}

void set_context(int slot, const std::string& text) {
  if (slot < 0 || slot > 3) return;
  const int spare = 1 - (g_ctx_live[slot].load() & 1);
  copy_cut(g_ctx[slot][spare], kSlotBytes, text.c_str());
  g_ctx_live[slot].exchange(spare);
}

namespace detail {

void set_header_package(const std::string& line) {
  copy_cut(g_package, sizeof g_package, line.c_str());
}

// The library's files live in the program's folders: a link under one of their names is taken
// for the name itself (it is renamed or removed as a link) and is never read or written through.
bool file_exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool file_rename(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

void file_remove(const std::string& path) { own_files::remove(path); }

bool file_copy(const std::string& from, const std::string& to) {
  const int in = own_files::open_file(from, O_RDONLY);
  if (in < 0) return false;
  const int out = own_files::open_file(to, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  size_t copied = 0;
  bool ok = out >= 0 && copy_fd(in, out, &copied);
  ::close(in);
  if (out >= 0 && ::close(out) != 0) ok = false;
  return ok && copied > 0;
}

bool file_read(const std::string& path, std::string* out, size_t limit) {
  const int fd = own_files::open_file(path, O_RDONLY);
  if (fd < 0) return false;
  out->clear();
  char chunk[4096];
  while (out->size() < limit) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out->append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

namespace {

int64_t now_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Reads the child's output until it closes it, limit bytes arrived or the deadline passed.
void collect(int fd, int64_t deadline, std::string* out, size_t limit) {
  char buf[256];
  while (out->size() < limit) {
    const int64_t left = deadline < 0 ? -1 : deadline - now_ms();
    if (deadline >= 0 && left <= 0) return;
    pollfd p = {fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - out->size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    out->append(buf, static_cast<size_t>(n));
  }
}

// The child's exit status; kills it once the deadline has passed (-1). A deadline below zero
// waits for as long as the child runs.
int reap(pid_t pid, int64_t deadline) {
  int status = 0;
  if (deadline < 0) {
    pid_t done;
    while ((done = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    return done == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0 && errno != EINTR) return -1;
    if (now_ms() >= deadline) break;
    ::usleep(5000);
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return -1;
}

}  // namespace

int run_program(const std::vector<std::string>& argv, int timeout_ms, std::string* out, size_t limit) {
  if (argv.empty()) return -1;
  // Everything the child needs is made before the fork: after it only exec-safe calls.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int pipe_fds[2] = {-1, -1};
  if (out && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) {
    if (out) {
      ::close(pipe_fds[0]);
      ::close(pipe_fds[1]);
    }
    return -1;
  }
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) ::dup2(null, 0);
    if (out) {
      ::dup2(pipe_fds[1], 1);
      if (null >= 0) ::dup2(null, 2);
    }
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  const int64_t deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
  if (out) {
    ::close(pipe_fds[1]);
    out->clear();
    collect(pipe_fds[0], deadline, out, limit);
    ::close(pipe_fds[0]);
  }
  return reap(pid, deadline);
}

// Escaped, so that blanks, "#", "%" and "?" in a folder name stay part of the path.
std::string folder_uri(const std::string& folder) { return "file://" + url_encode(folder, true); }

void open_uri(const std::string& uri) {
  if (app()->open_uri) {
    app()->open_uri(uri);
    return;
  }
  const pid_t child = ::fork();
  if (child < 0) return;
  if (child == 0) {
    // The grandchild is adopted by init, so no zombie is left and nobody waits for the program.
    if (::fork() == 0) {
      ::execlp("xdg-open", "xdg-open", uri.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace detail
}  // namespace ovcrash
