// Shared pieces of the sound engine tests and benchmark: the test run's sound server, private
// servers that a test may stall or kill, modules loaded for one test, captures with parec, a
// real-time feeder for a pipe source, and running one test of this binary as a child process.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/logger.h"
#include "core/paths.h"
#include "tests/support/process_util.h"

extern char** environ;

namespace audio_test {

// Standard output of a shell command; its exit status in *status.
inline std::string sh(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) {
    if (status) *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ::pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

inline bool shared_server() {
  const char* s = std::getenv("PULSE_SERVER");
  if (!s || !*s) return false;
  int rc = 0;
  sh("pactl info >/dev/null 2>&1", &rc);
  return rc == 0;
}

#define ORVL_NEED_SERVER()                                                       \
  do {                                                                           \
    if (!audio_test::shared_server()) GTEST_SKIP() << "no sound server (PULSE_SERVER)"; \
  } while (0)

// A name no other test process uses.
inline std::string unique(const std::string& stem) {
  static std::atomic<int> n{0};
  return stem + "_" + std::to_string(::getpid()) + "_" + std::to_string(++n);
}

inline void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits up to timeout_ms for pred, polling every 5 ms.
inline bool wait_for(const std::function<bool()>& pred, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    sleep_ms(5);
  }
  return true;
}

inline double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Starts argv (looked up in PATH) with the environment plus extra ("NAME=value"); standard
// output to out_path or stdout_fd when given, else /dev/null; standard input from /dev/null and
// standard error to /dev/null, or with the output when err_too; so nothing left running holds
// the test runner's pipes. The process is killed when the spawning thread ends, so a test that
// dies leaves no server behind.
inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                   const std::string& out_path = "", int stdout_fd = -1, bool err_too = false) {
  const auto key = [](const std::string& s) { return s.substr(0, s.find('=') + 1); };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const std::string& x : extra_env) replaced = replaced || key(x) == key(*e);
    if (!replaced) env.push_back(*e);
  }
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> av, ev;
  for (const std::string& a : argv) av.push_back(const_cast<char*>(a.c_str()));
  av.push_back(nullptr);
  for (const std::string& e : env) ev.push_back(const_cast<char*>(e.c_str()));
  ev.push_back(nullptr);
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const int out_fd = !out_path.empty() ? ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)
                                       : (stdout_fd >= 0 ? stdout_fd : null_fd);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::dup2(null_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_too ? out_fd : null_fd, 2);
    ::execvpe(av[0], av.data(), ev.data());
    ::_exit(127);
  }
  if (!out_path.empty() && out_fd >= 0) ::close(out_fd);
  ::close(null_fd);
  return pid;
}

// Sends sig to a process of ours and reaps it; pid becomes -1.
inline void end_process(pid_t& pid, int sig) {
  if (pid <= 0) return;
  ::kill(pid, sig);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

// A PulseAudio server of one test's own, with a null sink "priv_sink" (float32le 48000 Hz
// stereo) and a null source "priv_source", in a fresh private folder, started as the shared one
// in .ci/services.sh is. use() points this process
// (and the programs it starts) at it.
class PrivateServer {
 public:
  PrivateServer() : dir_(folder_.path()) {
    for (const char* sub : {"/home", "/runtime", "/state"}) ::mkdir((dir_ + sub).c_str(), 0700);
    address_ = "unix:" + dir_ + "/native";
    pid_ = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                  "--disallow-exit", "--disable-shm=yes", "--log-target=file:" + dir_ + "/pulse.log",
                  "-L", "module-native-protocol-unix socket=" + dir_ + "/native auth-anonymous=1",
                  "-L", "module-null-sink sink_name=priv_sink format=float32le rate=48000 channels=2",
                  "-L", "module-null-source source_name=priv_source"},
                 {"HOME=" + dir_ + "/home", "XDG_RUNTIME_DIR=" + dir_ + "/runtime",
                  "PULSE_RUNTIME_PATH=" + dir_ + "/runtime", "PULSE_STATE_PATH=" + dir_ + "/state"},
                 "/dev/null");
    for (int i = 0; pid_ > 0 && i < 100; ++i) {
      if (pactl("info >/dev/null 2>&1")) {
        ok_ = true;
        break;
      }
      sleep_ms(50);
    }
  }
  ~PrivateServer() {
    if (used_) {
      for (const auto& [name, value] : saved_env_)
        if (value.empty())
          ::unsetenv(name.c_str());
        else
          ::setenv(name.c_str(), value.c_str(), 1);
    }
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    end_process(pid_, SIGKILL);
  }
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  bool ok() const { return ok_; }
  const std::string& address() const { return address_; }
  // Until the object goes; the previous values come back then.
  void use() {
    if (!used_)
      for (auto& [name, value] : saved_env_) {
        const char* v = std::getenv(name.c_str());
        value = v ? v : "";
      }
    used_ = true;
    ::setenv("PULSE_SERVER", address_.c_str(), 1);
    ::setenv("PULSE_COOKIE", (dir_ + "/cookie").c_str(), 1);
  }
  // Runs pactl with args against this server; true on exit status 0. Output in *out.
  bool pactl(const std::string& args, std::string* out = nullptr) const {
    int rc = 0;
    const std::string o = sh("PULSE_SERVER=" + address_ + " PULSE_COOKIE=" + dir_ + "/cookie pactl " + args, &rc);
    if (out) *out = o;
    return rc == 0;
  }
  void pause() const { ::kill(pid_, SIGSTOP); }
  void resume() const { ::kill(pid_, SIGCONT); }
  void kill() { end_process(pid_, SIGKILL); }

 private:
  testutil::TempDir folder_;  // removed after the server is gone
  std::string dir_;
  std::string address_;
  pid_t pid_ = -1;
  bool ok_ = false;
  bool used_ = false;
  std::vector<std::pair<std::string, std::string>> saved_env_{{"PULSE_SERVER", ""}, {"PULSE_COOKIE", ""}};
};

// A module loaded on the server of the environment (PULSE_SERVER) for the life of the object.
class Module {
 public:
  explicit Module(const std::string& args) {
    int rc = 0;
    const std::string out = sh("pactl load-module " + args + " 2>/dev/null", &rc);
    if (rc == 0) index_ = std::atoi(out.c_str());
  }
  ~Module() {
    if (index_ >= 0) sh("pactl unload-module " + std::to_string(index_) + " >/dev/null 2>&1");
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  bool ok() const { return index_ >= 0; }

 private:
  int index_ = -1;
};

// A null sink of one test's own (float32le 48000 Hz stereo).
struct NullSink {
  std::string name = unique("orvl_sink");
  Module module{"module-null-sink sink_name=" + name + " format=float32le rate=48000 channels=2"};
};

// parec from source into a file while the object lives (or until stop()).
class Capture {
 public:
  explicit Capture(const std::string& source, int rate = 48000, int channels = 2)
      : channels_(channels), path_(folder_ / "capture.raw") {
    pid_ = spawn({"parec", "-d", source, "--format=float32le", "--rate=" + std::to_string(rate),
                  "--channels=" + std::to_string(channels), "--raw", "--latency-msec=20"},
                 {}, path_);
  }
  ~Capture() { stop(); }
  // Interleaved samples captured so far (all of them after stop()).
  std::vector<float> samples() const {
    const std::string bytes = testutil::read_text(path_);
    std::vector<float> v(bytes.size() / 4 / channels_ * channels_);
    std::memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
  }
  void stop() { end_process(pid_, SIGINT); }

 private:
  int channels_;
  testutil::TempDir folder_;
  std::string path_;
  pid_t pid_ = -1;
};

// The feeder's signal: frame i, channel c. Exact binary fractions, never zero, and the frame
// index can be read back from the left sample.
inline float pattern(int64_t i, int c) {
  const float left = static_cast<float>(i % 1048576 + 1) / 1048576.0f;
  return c == 0 ? left : -0.5f * left;
}
inline int64_t pattern_index(float left) { return static_cast<int64_t>(left * 1048576.0f) - 1; }

// A pipe source on the environment's server, fed with pattern() frames at real time by a thread
// of its own while not paused.
class PipeSource {
 public:
  explicit PipeSource(int rate = 48000, int channels = 2)
      : name(unique("orvl_pipe")),
        rate_(rate),
        channels_(channels),
        fifo_("/tmp/" + unique("orvl_fifo")),
        module_("module-pipe-source source_name=" + name + " file=" + fifo_ + " format=float32le rate=" +
                std::to_string(rate) + " channels=" + std::to_string(channels)) {}
  ~PipeSource() { stop(); }
  PipeSource(const PipeSource&) = delete;
  PipeSource& operator=(const PipeSource&) = delete;

  const std::string name;

  bool ok() const { return module_.ok(); }
  // Opens the pipe and starts feeding.
  void start() {
    fd_ = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    run_ = true;
    thread_ = std::thread([this] { feed(); });
  }
  // While paused the pipe stays open and nothing is written: the source delivers no data.
  void pause(bool on) { paused_ = on; }
  void stop() {
    run_ = false;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int64_t fed() const { return fed_; }

 private:
  void feed() {
    // A server that went away must fail the test, not end the process with SIGPIPE.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    const int chunk = rate_ / 100;
    std::vector<float> buf(static_cast<size_t>(chunk) * channels_);
    auto next = std::chrono::steady_clock::now();
    while (run_) {
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
      if (paused_) continue;
      const int64_t base = fed_;
      for (int i = 0; i < chunk; ++i)
        for (int c = 0; c < channels_; ++c) buf[static_cast<size_t>(i) * channels_ + c] = pattern(base + i, c);
      const char* p = reinterpret_cast<const char*>(buf.data());
      size_t left = buf.size() * 4;
      while (left > 0 && run_) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EAGAIN) {  // the source is not reading: keep the rest for later
          sleep_ms(2);
          continue;
        }
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
      }
      fed_ += chunk;
    }
  }

  int rate_;
  int channels_;
  std::string fifo_;
  Module module_;
  int fd_ = -1;
  std::atomic<bool> run_{false};
  std::atomic<bool> paused_{false};
  std::atomic<int64_t> fed_{0};
  std::thread thread_;
};

// Runs one test of this binary in a child process with extra environment; the child's standard
// output and error go to a pipe whose read end is returned in *out_fd. The child test runs only when
// ORVL_AUDIO_CHILD is set, so it skips in the ordinary run.
inline pid_t spawn_child_test(const std::string& test, std::vector<std::string> env, int* out_fd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  env.push_back("ORVL_AUDIO_CHILD=1");
  const pid_t pid = spawn({"/proc/self/exe", "--gtest_filter=" + test}, env, "", fds[1], true);
  ::close(fds[1]);
  *out_fd = fds[0];
  return pid;
}

// Reads what is left of a child's output and waits for it; its exit status (-1 when signalled).
inline int finish_child(pid_t pid, int fd, std::string* out) {
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
  ::close(fd);
  int st = 0;
  ::waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

inline bool is_child() { return std::getenv("ORVL_AUDIO_CHILD") != nullptr; }

// Runs test in a child process and reports its failure with the child's output.
inline ::testing::AssertionResult child_passes(const std::string& test, const std::vector<std::string>& env = {}) {
  int fd = -1;
  const pid_t pid = spawn_child_test(test, env, &fd);
  if (pid <= 0) return ::testing::AssertionFailure() << "could not start " << test;
  std::string out;
  const int status = finish_child(pid, fd, &out);
  if (status != 0 || out.find("[       OK ]") == std::string::npos || out.find("SKIPPED ]") != std::string::npos)
    return ::testing::AssertionFailure() << test << " in a child process, status " << status << ":\n" << out;
  return ::testing::AssertionSuccess();
}

#define ORVL_CHILD_ONLY()                                                          \
  do {                                                                             \
    if (!audio_test::is_child()) GTEST_SKIP() << "runs as the child of another test"; \
  } while (0)

// A private cache folder (XDG_CACHE_HOME) and home folder (SNAP_REAL_HOME) for one test.
struct Sandbox {
  testutil::TempDir folder;
  std::string dir = folder.path();
  Sandbox() {
    ::setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
    ::setenv("SNAP_REAL_HOME", (dir + "/home").c_str(), 1);
    std::filesystem::create_directories(dir + "/cache");
    std::filesystem::create_directories(dir + "/home");
  }
  ~Sandbox() {
    ::unsetenv("XDG_CACHE_HOME");
    ::unsetenv("SNAP_REAL_HOME");
  }
  // The program's cache folder inside the sandbox.
  std::string cache() const { return paths::cache_dir(); }
};

// Whether this process holds path open.
inline bool holds_open(const std::string& path) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code lec;
    if (std::filesystem::read_symlink(e.path(), lec) == path) return true;
  }
  return false;
}

// How many lines of the log's tail contain text.
inline int logged(const std::string& text) {
  int n = 0;
  for (const std::string& line : logger::tail(500)) n += line.find(text) != std::string::npos;
  return n;
}

}  // namespace audio_test
