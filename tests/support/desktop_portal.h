// The real desktop portal for tests: a private session bus (a dbus-daemon that starts the
// portal's GTK backend on demand, and nothing else) with xdg-desktop-portal on it, and the xdotool
// steps that drive the GTK file chooser the backend shows on a private X display. The bus starts
// the backend with the bus's own environment, so the desktop's folders, display and desktop name
// go to the bus when it starts, not to the test process.
// Threads: one test thread. Processes are started and stopped by pid and never outlive the test.
// Units: seconds for patience.
// Failure: start() returns false and log() holds what the bus, the portal and its backend wrote
// on stderr; a chooser step that finds no window, or one that stays, returns false.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process_util.h"

namespace desktoptest {

using Clock = std::chrono::steady_clock;

inline bool have(const char* program) { return ::access(program, X_OK) == 0; }

// Everything a round trip through the real portal needs; a test skips without it.
inline bool available() {
  for (const char* p : {"/usr/libexec/xdg-desktop-portal", "/usr/libexec/xdg-desktop-portal-gtk",
                        "/usr/bin/dbus-daemon", "/usr/bin/dbus-send", "/usr/bin/Xvfb",
                        "/usr/bin/xdotool", "/usr/bin/xprop", "/usr/bin/xwininfo"})
    if (!have(p)) return false;
  return true;
}

// A private desktop under folder: home, configuration, data, cache and runtime folders (made
// here), the display, and the desktop name whose portal configuration picks the GTK backend.
// These are the same folders the real program gets from the window tests.
inline std::vector<std::string> session_env(const std::string& folder, const std::string& display) {
  for (const char* sub : {"home", "config", "data", "cache", "run"})
    std::filesystem::create_directories(folder + "/" + sub);
  std::filesystem::permissions(folder + "/run", std::filesystem::perms::owner_all);
  return {"HOME=" + folder + "/home",
          "XDG_CONFIG_HOME=" + folder + "/config",
          "XDG_DATA_HOME=" + folder + "/data",
          "XDG_CACHE_HOME=" + folder + "/cache",
          "XDG_RUNTIME_DIR=" + folder + "/run",
          "DISPLAY=" + display,
          "XDG_CURRENT_DESKTOP=GNOME",
          "GSETTINGS_BACKEND=memory",  // no settings service to start
          "NO_AT_BRIDGE=1",            // no accessibility bus to wait for
          "GTK_USE_PORTAL",
          "GDK_BACKEND=x11"};
}

class Portal {
 public:
  Portal() = default;
  Portal(const Portal&) = delete;
  Portal& operator=(const Portal&) = delete;
  ~Portal() { stop(); }

  // Starts the bus with env, then the portal, and waits until the portal owns its name and serves
  // interface (its "version" property answers). A call before that would have the bus start a
  // second portal, which the first then replaces: the call could be lost on the way.
  bool start(const std::string& folder, const std::vector<std::string>& env,
             const std::string& interface, int patience_s = 60) {
    if (!start_bus(folder, env, patience_s)) return false;
    portal_ = spawn({"/usr/libexec/xdg-desktop-portal", "-r", "-v"}, -1);
    return portal_ > 0 && ready(interface, patience_s);
  }

  // The bus alone, for a stand-in portal of a test's own; its log goes to folder/portal.log.
  bool start_bus(const std::string& folder, const std::vector<std::string>& env,
                 int patience_s = 60) {
    log_path_ = folder + "/portal.log";
    env_ = env;
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return false;  // the read end stays out of the bus
    bus_ = spawn({"/usr/bin/dbus-daemon", "--config-file=" + bus_config(folder), "--nofork",
                  "--print-address=3"},
                 p[1]);
    ::close(p[1]);
    std::string line;
    const auto until = Clock::now() + std::chrono::seconds(patience_s);
    char c = 0;
    while (Clock::now() < until && c != '\n') {
      pollfd pf = {p[0], POLLIN, 0};
      if (::poll(&pf, 1, 100) <= 0) continue;
      if (::read(p[0], &c, 1) != 1) break;
      if (c != '\n') line += c;
    }
    ::close(p[0]);
    if (c != '\n' || line.empty()) return false;
    address_ = line;
    env_.push_back("DBUS_SESSION_BUS_ADDRESS=" + address_);
    return true;
  }

  // The backend first (the bus started it, so it is found by its name), then the portal and the
  // bus, each waited for: nothing writes into the test's folder after this.
  void stop() {
    if (bus_ > 0) end(owner_pid(kBackend));
    for (pid_t* pid : {&portal_, &bus_}) {
      if (*pid <= 0) continue;
      ::kill(*pid, SIGTERM);
      ::waitpid(*pid, nullptr, 0);
      *pid = -1;
    }
  }

  const std::string& address() const { return address_; }
  // "DBUS_SESSION_BUS_ADDRESS=..." and the desktop's environment, for a program under test.
  const std::vector<std::string>& env() const { return env_; }
  // What the bus, the portal and the backend (started by the bus) wrote on stderr.
  std::string log() const { return testutil::read_text(log_path_); }

  // True when the bus answers call (dbus-send arguments) with a reply holding answer.
  bool says(const std::vector<std::string>& call, const std::string& answer) const {
    std::vector<std::string> argv = {"/usr/bin/dbus-send", "--session", "--print-reply"};
    argv.insert(argv.end(), call.begin(), call.end());
    const testutil::Result r =
        testutil::run_program(argv, {"DBUS_SESSION_BUS_ADDRESS=" + address_});
    return r.status == 0 && r.out.find(answer) != std::string::npos;
  }

 private:
  static constexpr const char* kBackend = "org.freedesktop.impl.portal.desktop.gtk";

  // A session bus that can start the GTK backend and nothing else: the system's session bus would
  // also start the document portal, whose file system under the runtime folder outlives the test.
  static std::string bus_config(const std::string& folder) {
    std::filesystem::create_directories(folder + "/services");
    testutil::write_text(folder + "/services/" + kBackend + ".service",
                         std::string("[D-BUS Service]\nName=") + kBackend +
                             "\nExec=/usr/libexec/xdg-desktop-portal-gtk\n");
    const std::string conf = folder + "/bus.conf";
    testutil::write_text(
        conf,
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
        "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:dir=" +
            folder + "</listen><servicedir>" + folder +
            "/services</servicedir><auth>EXTERNAL</auth><policy context=\"default\">"
            "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
            "<allow own=\"*\"/></policy></busconfig>\n");
    return conf;
  }

  // The process that owns name on the bus; -1 when none does.
  pid_t owner_pid(const std::string& name) const {
    const testutil::Result r =
        testutil::run_program({"/usr/bin/dbus-send", "--session", "--print-reply",
                               "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:" + name},
                              {"DBUS_SESSION_BUS_ADDRESS=" + address_});
    const size_t at = r.out.find("uint32 ");
    return r.status == 0 && at != std::string::npos
               ? static_cast<pid_t>(std::stol(r.out.substr(at + 7)))
               : -1;
  }

  // Ends a process that is not a child of the test: asked first, killed after 10 s.
  static void end(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until) {
      const std::string status = testutil::read_text("/proc/" + std::to_string(pid) + "/status");
      if (status.empty() || status.find("State:\tZ") != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
  }

  // Starts argv with env, its stdout and stderr into the log; out_fd >= 0 is the write end of a
  // pipe that becomes the child's descriptor 3.
  pid_t spawn(const std::vector<std::string>& argv, int out_fd) const {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the test
    if (out_fd >= 0 && out_fd != 3)
      ::dup2(out_fd, 3);  // the copy is inherited, the close-on-exec original is not
    else if (out_fd == 3)
      ::fcntl(3, F_SETFD, 0);
    const int log = ::open(log_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(log, 1);
    ::dup2(log, 2);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    testutil::apply_env(env_);
    std::vector<char*> raw;
    for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    ::execv(raw[0], raw.data());
    ::_exit(127);
  }

  bool ready(const std::string& interface, int patience_s) const {
    const auto until = Clock::now() + std::chrono::seconds(patience_s);
    while (Clock::now() < until) {
      if (says({"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.portal.Desktop"},
               "boolean true") &&
          says({"--dest=org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                "org.freedesktop.DBus.Properties.Get", "string:" + interface, "string:version"},
               "uint32"))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  pid_t bus_ = -1, portal_ = -1;
  std::string address_, log_path_;
  std::vector<std::string> env_;
};

// The GTK file chooser of the portal's backend on display, driven as a user does with the keyboard.
// Each step waits for its window by title. On a loaded machine the first keys can come before the
// chooser takes them: a chooser still showing a while after its keys gets them again, each key
// only while it still shows, so that none goes to a window behind it.
class Chooser {
 public:
  explicit Chooser(std::string display) : display_(std::move(display)) {}

  // The id of the visible window whose title starts with title; "" after patience_s.
  std::string wait(const std::string& title, int patience_s = 60) const {
    std::string pattern = "^";
    pattern += escaped(title);
    const auto until = Clock::now() + std::chrono::seconds(patience_s);
    do {
      const testutil::Result r = xdotool({"search", "--onlyvisible", "--name", pattern});
      if (r.status == 0 && !r.out.empty()) return r.out.substr(0, r.out.find('\n'));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < until);
    return "";
  }
  // Open: the location field (Ctrl+L, all of it selected), the path typed, Return.
  bool open(const std::string& title, const std::string& path) const {
    return until_gone([&] { return wait(title, 0); }, {"ctrl+l", "ctrl+a", "=" + path, "Return"},
                      title);
  }
  // Save: the name field (by its mnemonic, Alt+N), its text selected and replaced by the path,
  // Return.
  bool save(const std::string& title, const std::string& path) const {
    return until_gone([&] { return wait(title, 0); }, {"alt+n", "ctrl+a", "=" + path, "Return"},
                      title);
  }
  // Save onto an existing file: the question whether to replace it, which the chooser asks in a
  // window of its own, answered with its Replace button.
  bool save_over(const std::string& title, const std::string& path) const {
    if (wait(title).empty()) return false;
    const auto until = Clock::now() + std::chrono::seconds(kPatience);
    do {
      const std::string win = wait(title, 0);
      if (win.empty()) return false;  // answered without asking
      send([&] { return wait(title, 0); }, win, {"alt+n", "ctrl+a", "=" + path, "Return"});
      const std::string question = wait_transient(win, kRetry);
      if (!question.empty())
        return until_gone([&] { return still(question); }, {"alt+r"}, "") && gone(title);
    } while (Clock::now() < until);
    return false;
  }
  // A picture of the whole display, to see a step that failed.
  void shot(const std::string& png) const {
    testutil::run_program({"/usr/bin/import", "-window", "root", png}, {"DISPLAY=" + display_});
  }
  // Keys (xdotool names) to the chooser titled title until it goes away.
  bool press(const std::string& title, const std::vector<std::string>& names) const {
    return until_gone([&] { return wait(title, 0); }, names, title);
  }

 private:
  testutil::Result xdotool(std::vector<std::string> args) const {
    args.insert(args.begin(), "/usr/bin/xdotool");
    return testutil::run_program(args, {"DISPLAY=" + display_});
  }
  // A visible dialog window of the owner's process that stands for owner (a question it asks).
  std::string wait_transient(const std::string& owner, int patience_s) const {
    if (owner.empty()) return "";
    const std::string pid = xdotool({"getwindowpid", owner}).out;
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", std::stoul(owner));
    const auto until = Clock::now() + std::chrono::seconds(patience_s);
    do {
      std::string list =
          xdotool({"search", "--onlyvisible", "--pid", pid.substr(0, pid.find('\n'))}).out;
      for (size_t at = 0, nl; (nl = list.find('\n', at)) != std::string::npos; at = nl + 1) {
        const std::string win = list.substr(at, nl - at);
        const testutil::Result r = testutil::run_program(
            {"/usr/bin/xprop", "-id", win, "WM_TRANSIENT_FOR", "_NET_WM_WINDOW_TYPE"},
            {"DISPLAY=" + display_});
        // A dialog: the name field's completion list is a window for the chooser too.
        if (win != owner && r.out.find(std::string("# ") + hex + "\n") != std::string::npos &&
            r.out.find("_NET_WM_WINDOW_TYPE_DIALOG") != std::string::npos)
          return win;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < until);
    return "";
  }
  static constexpr int kPatience = 60;  // for a chooser to show or to take its keys
  static constexpr int kRetry = 10;     // for a chooser to answer its keys before they go again

  // win when it still shows, else "".
  std::string still(const std::string& win) const {
    const testutil::Result r =
        testutil::run_program({"/usr/bin/xwininfo", "-id", win}, {"DISPLAY=" + display_});
    return r.status == 0 && r.out.find("IsViewable") != std::string::npos ? win : "";
  }
  bool gone(const std::string& title, int patience_s = kPatience) const {
    const auto until = Clock::now() + std::chrono::seconds(patience_s);
    while (!wait(title, 0).empty()) {
      if (Clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  // Steps: xdotool key names, or "=text" to type text with a 10 ms key delay. Each goes only
  // while find() still gives win.
  template <typename Find>
  void send(Find find, const std::string& win, const std::vector<std::string>& steps) const {
    xdotool({"windowfocus", "--sync", win});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const std::string& step : steps) {
      if (find() != win) return;
      if (step.rfind("=", 0) == 0)
        xdotool({"type", "--delay", "10", step.substr(1)});
      else
        xdotool({"key", step});
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  // Sends steps to the window find() gives until it gives none; false when the window never
  // showed (title, when given, is waited for first) or still shows after kPatience seconds.
  template <typename Find>
  bool until_gone(Find find, const std::vector<std::string>& steps,
                  const std::string& title) const {
    if (!title.empty() && wait(title).empty()) return false;
    const auto until = Clock::now() + std::chrono::seconds(kPatience);
    do {
      const std::string win = find();
      if (win.empty()) return true;
      send(find, win, steps);
      const auto retry = Clock::now() + std::chrono::seconds(kRetry);
      while (!find().empty() && Clock::now() < retry)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < until);
    return find().empty();
  }
  static std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
      if (std::string(".[]()*+?^$|\\{}").find(c) != std::string::npos) out += '\\';
      out += c;
    }
    return out;
  }

  std::string display_;
};

}  // namespace desktoptest
