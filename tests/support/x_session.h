// Test helpers for the window: a private X server (Xvfb, display number by -displayfd so parallel
// runs never collide), the real program started in the background against it with private
// folders, and the X tools (xdotool, xwininfo, xprop, import) run against that display.
// Threads: one test thread. Servers and programs are started and stopped by pid.
// Units: seconds for every timeout.
// Failure: XServer::ok() is false when Xvfb gave no display; the waits give -1, "" or false once
// their timeout has passed.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process_util.h"

namespace xtest {

// How long a wait for the program or the X server may take before it counts as hung, in seconds.
constexpr int kPatience = 60;

// Waits are bounded by the clock, not by a count of tries: each try may itself take long then.
inline std::chrono::steady_clock::time_point deadline(int timeout_s) {
  return std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
}

inline bool have(const char* tool) { return ::access(tool, X_OK) == 0; }

class XServer {
 public:
  explicit XServer(const std::string& screen = "1920x1080x24") {
    if (!have("/usr/bin/Xvfb")) return;
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that crashes leaves no server behind
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
              "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~XServer() { stop(); }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }

  // Runs an X tool (absolute path) against this display.
  testutil::Result tool(std::vector<std::string> argv) const {
    return testutil::run_program(argv, {"DISPLAY=" + display_});
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// The real program in the background with its own configuration, cache and home folders; its
// standard output and error go to the file output when one is named. prepare, when given, runs in
// the child just before the program is started (system calls only: the test may have threads).
class App {
 public:
  App(const XServer& x, const testutil::TempDir& dir, std::vector<std::string> args = {},
      std::vector<std::string> env = {}, const std::string& output = "",
      const std::function<void()>& prepare = {}) {
    std::vector<std::string> all_env = {"DISPLAY=" + x.display(),
                                        "XDG_CONFIG_HOME=" + dir.path() + "/config",
                                        "XDG_CACHE_HOME=" + dir.path() + "/cache",
                                        "HOME=" + dir.path() + "/home",
                                        "ORVL_NO_BROWSER=1",
                                        "ORVL_NO_PORTAL=1",
                                        "SDL_VIDEODRIVER",
                                        "ORVL_LANG=en"};
    // The graphics stack (fontconfig, D-Bus, the GL driver unloaded at SDL_Quit) keeps memory
    // for the life of the process; the program's own code is leak-checked by the in-process tests.
    const char* asan = std::getenv("ASAN_OPTIONS");
    all_env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
    all_env.insert(all_env.end(), env.begin(), env.end());
    args.insert(args.begin(), ORVL_TEST_BINARY);
    std::error_code ignored;
    std::filesystem::create_directories(dir.path() + "/home", ignored);
    pid_ = ::fork();
    if (pid_ == 0) {
      testutil::apply_env(all_env);
      if (!output.empty()) {
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
          ::dup2(fd, 1);
          ::dup2(fd, 2);
        }
      }
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      if (prepare) prepare();
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~App() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  pid_t pid() const { return pid_; }
  // Sends sig and waits up to timeout_s for the exit; the exit status, -1 otherwise. The bounds
  // here are generous: they only matter when something hangs, and a sanitizer build on a busy
  // machine can take many seconds to start or end.
  int stop(int sig = SIGTERM, int timeout_s = kPatience) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, sig);
    return wait(timeout_s);
  }
  int wait(int timeout_s = kPatience) {
    const auto until = deadline(timeout_s);
    do {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < until);
    return -1;
  }

 private:
  pid_t pid_ = -1;
};

// The id of the first window of this process (by its WM class), "" after timeout_s.
inline std::string wait_window(const XServer& x, pid_t pid, int timeout_s = kPatience) {
  const auto until = deadline(timeout_s);
  do {
    const testutil::Result r =
        x.tool({"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--class", "orvantel"});
    if (r.status == 0 && !r.out.empty()) return r.out.substr(0, r.out.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < until);
  return "";
}

// Polls until pred() holds or timeout_s passed.
template <typename Pred>
bool eventually(Pred pred, int timeout_s = kPatience) {
  const auto until = deadline(timeout_s);
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return pred();
}

}  // namespace xtest
