// Crash capture: children that die by a fatal signal leave a report and still end by that signal;
// the next start finds the report. Every case runs in forked children, since the handler, the
// paths and the slots are process-wide.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <map>
// libstdc++'s <regex> trips a false -Wmaybe-uninitialized in sanitizer builds.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#include <thread>

#include "build_info.h"
#include "core/logger.h"
#include "core/paths.h"
#include "crash/crash_handler.h"
#include "crash/ovcrash_posix.h"
#include "tests/support/process_util.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own fault handler must let ours take over (test.sh sets the same).
extern "C" const char* __asan_default_options() { return "allow_user_segv_handler=1"; }
#endif

namespace {

// text with every regular-expression character taken literally.
std::string literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// The first two report lines, as a pattern: the program's name, version and build.
std::string report_head() {
  return "=== " + literal(ORVL_DISPLAY_NAME) +
         " crash report ===\nVersion: " + literal(ORVL_VERSION) + " \\(Build " +
         literal(ORVL_BUILD) + "\\)\n";
}

using testutil::TempDir;

void clear_env() {
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "XDG_CONFIG_HOME", "SNAP_REVISION",
                           "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE"})
    ::unsetenv(name);
}

volatile int g_zero = 0;
volatile bool g_forever = true;

__attribute__((noinline, no_sanitize("undefined"))) int divide(int a) { return a / g_zero; }

__attribute__((noinline)) int recurse(int depth) {
  volatile char pad[2048];
  pad[0] = static_cast<char>(depth);
  if (g_forever) return recurse(depth + 1) + pad[0];
  return pad[0];
}

// Makes the signal by the fault that really causes it where this machine traps; raise is the
// fallback for the rest.
void die_by(int sig, const std::string& scratch) {
  switch (sig) {
    case SIGSEGV: {
      void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      *static_cast<volatile int*>(page) = 1;
      break;
    }
    case SIGBUS: {
      const int fd = ::open(scratch.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
      ::ftruncate(fd, 4096);
      void* map = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
      ::ftruncate(fd, 0);
      (void)*static_cast<volatile char*>(map);
      break;
    }
    case SIGFPE:
      divide(1);
      break;
    case SIGILL:
#if defined(__x86_64__) || defined(__i386__)
      __asm__ volatile("ud2");
#endif
      break;
    case SIGTRAP:
#if defined(__x86_64__) || defined(__i386__)
      __asm__ volatile("int3");
#endif
      break;
    case SIGABRT:
      std::abort();
  }
  ::raise(sig);
}

// Installs the handler with reports going straight into dir, no log.
void install_reporting_to(const TempDir& dir) {
  clear_env();
  crash_handler::install();
  ovcrash::set_report_dir(dir.path());
}

// A child that installs the handler as the editor start-up does (log and report in dir) and
// dies by sig. Returns its wait status.
int crash_child(const TempDir& dir, int sig, const std::function<void()>& before = {}) {
  return testutil::fork_status([&] {
    clear_env();
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    crash_handler::install();
    logger::init(dir.path(), "Orvantel");
    logger::info("line before the crash");
    crash_handler::set_log_path(logger::file_path());
    crash_handler::set_report_path(dir / "crash_report.txt");
    if (before) before();
    die_by(sig, dir / "scratch");
  });
}

void expect_killed_by(int status, int sig) {
  EXPECT_TRUE(WIFSIGNALED(status)) << "status " << status;
  if (WIFSIGNALED(status)) {
    EXPECT_EQ(WTERMSIG(status), sig) << strsignal(WTERMSIG(status));
  }
}

// The report in three parts: the header, the backtrace lines, and the log part to the end.
// (Checked piecewise: one regular expression over a whole report recurses too deep.)
void expect_report(const std::string& report, const std::string& signal_name,
                   const std::string& log_part) {
  const size_t bt = report.find("\nBacktrace:\n");
  const size_t log = report.find("\nLog (last lines before the crash):\n");
  ASSERT_NE(bt, std::string::npos) << report;
  ASSERT_NE(log, std::string::npos) << report;
  ASSERT_LT(bt, log);
  EXPECT_TRUE(
      std::regex_match(report.substr(0, bt), std::regex(report_head() + "Signal: " + signal_name +
                                                        "\n"
                                                        "Time \\(unix\\): [0-9]+\n"
                                                        "Running for \\(s\\): [0-9]+\n"
                                                        "System: Linux \\S+ \\S+\n")))
      << report;
  std::istringstream frames(report.substr(bt + 12, log - bt - 12));
  int count = 0;
  for (std::string line; std::getline(frames, line); ++count)
    EXPECT_TRUE(std::regex_match(line, std::regex(".*\\[0x[0-9a-f]+\\]"))) << line;
  EXPECT_GT(count, 0);
  EXPECT_LE(count, 48);
  EXPECT_TRUE(std::regex_match(report.substr(log), std::regex(log_part))) << report;
}

std::string log_part(const std::string& log_path) {
  return "\nLog \\(last lines before the crash\\):\n"
         "[0-9:]{8} INFO  line before the crash\n"
         "\nLog file:\n  " + log_path + "\n"
         "=== end of report ===\n";
}

TEST(CrashCapture, EachFatalSignalLeavesAReportAndStillEndsTheProcess) {
  struct Case {
    int sig;
    const char* name;
  };
  const Case cases[] = {
      {SIGSEGV, "SIGSEGV \\(Segmentation fault\\)"},
      {SIGABRT, "SIGABRT \\(Abort\\)"},
      {SIGFPE, "SIGFPE \\(Floating point exception\\)"},
      {SIGBUS, "SIGBUS \\(Bus error\\)"},
      {SIGILL, "SIGILL \\(Illegal instruction\\)"},
      {SIGTRAP, "SIGTRAP \\(Trap - usually a fatal GLib/GTK error\\)"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    expect_killed_by(crash_child(dir, c.sig), c.sig);
    const std::string report = testutil::read_text(dir / "crash_report.txt");
    expect_report(report, c.name, log_part(dir / "Orvantel.log"));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "crash_report.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(dir / "Orvantel_crash.txt"));
  }
}

TEST(CrashCapture, StackOverflowLeavesAReport) {
  TempDir dir;
  const int status = testutil::fork_status([&] {
    install_reporting_to(dir);
    recurse(0);
  });
  expect_killed_by(status, SIGSEGV);
  const std::string report = testutil::read_text(dir / "crash_report.txt");
  EXPECT_NE(report.find("Signal: SIGSEGV (Segmentation fault)\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\nBacktrace:\n"), std::string::npos);
  // The backtrace reaches into the overflowed stack: the recursion's frame repeats.
  const size_t bt = report.find("\nBacktrace:\n");
  std::istringstream frames(report.substr(bt + 12, report.find("\nLog (") - bt - 12));
  std::map<std::string, int> seen;
  int most = 0;
  for (std::string line; std::getline(frames, line);) most = std::max(most, ++seen[line]);
  EXPECT_GE(most, 10) << report;
  EXPECT_NE(report.find("\nLog file:\n  (unknown)\n=== end of report ===\n"), std::string::npos);
}

// Two threads fault at the same moment: one report, written whole, and the process still ends
// by one of the two signals.
TEST(CrashCapture, SimultaneousFaultsWriteOneWholeReport) {
  for (int other : {SIGSEGV, SIGFPE, SIGSEGV, SIGFPE, SIGSEGV, SIGFPE, SIGSEGV, SIGFPE}) {
    TempDir dir;
    const int status = testutil::fork_status([&] {
      clear_env();
      crash_handler::install();
      ovcrash::set_report_dir(dir.path());
      std::atomic<int> ready{0};
      std::thread second([&] {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        die_by(other, dir / "scratch");
      });
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
      die_by(SIGSEGV, dir / "scratch");
      second.join();
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(WTERMSIG(status) == SIGSEGV || WTERMSIG(status) == other) << WTERMSIG(status);
    const std::string report = testutil::read_text(dir / "crash_report.txt");
    EXPECT_EQ(report.rfind("=== Orvantel crash report ===\n", 0), 0u) << report;
    EXPECT_EQ(report.find("=== Orvantel crash report ===", 1), std::string::npos) << report;
    EXPECT_TRUE(report.ends_with("(unknown)\n=== end of report ===\n")) << report;
    EXPECT_EQ(report.find("=== end of report ==="), report.size() - 22) << report;
  }
}

TEST(CrashCapture, HeaderQuotesTheEnvironmentOfInstallTime) {
  TempDir dir;
  const int status = testutil::fork_status([&] {
    clear_env();
    ::setenv("SNAP_REVISION", "42", 1);
    ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    ::setenv("XDG_SESSION_TYPE", "wayland", 1);
    crash_handler::install();
    ::unsetenv("SNAP_REVISION");
    ::setenv("XDG_CURRENT_DESKTOP", "changed later", 1);
    ovcrash::set_report_dir(dir.path());
    ovcrash::detail::set_header_package("deb orvantel 1.0.1-1 (/usr/bin/orvantel)");
    die_by(SIGABRT, "");
  });
  expect_killed_by(status, SIGABRT);
  const std::string report = testutil::read_text(dir / "crash_report.txt");
  EXPECT_TRUE(std::regex_match(
      report.substr(0, report.find("\nBacktrace:\n") + 12),
      std::regex(report_head() + "Package: deb orvantel 1\\.0\\.1-1 \\(/usr/bin/orvantel\\)\n"
                                 "Snap revision: 42\n"
                                 "Signal: SIGABRT \\(Abort\\)\nTime \\(unix\\): [0-9]+\n"
                                 "Running for \\(s\\): [0-9]+\nSystem: [^\n]+\n"
                                 "Desktop: GNOME\nSession: wayland\n\nBacktrace:\n")))
      << report;
}

TEST(CrashCapture, SlotsAppearInOrderAndCut) {
  TempDir dir;
  const int status = testutil::fork_status([&] {
    install_reporting_to(dir);
    ovcrash::set_context(ovcrash::Context::graphics, std::string(3000, 'g'));
    ovcrash::set_context(ovcrash::Context::audio, "gone\n");
    ovcrash::set_context(ovcrash::Context::audio, "");
    ovcrash::set_context(7, "ignored\n");
    crash_handler::record_state("first", {"x"});
    crash_handler::record_state("second", {"y", "w"});
    crash_handler::record_state("first", {"z"});
    crash_handler::record_system();
    die_by(SIGABRT, "");
  });
  expect_killed_by(status, SIGABRT);
  const std::string report = testutil::read_text(dir / "crash_report.txt");
  EXPECT_NE(report.find("\n--- Graphics ---\n" + std::string(2047, 'g') + "\n--- System ---\nOS: "),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("--- Audio ---"), std::string::npos);
  EXPECT_EQ(report.find("ignored"), std::string::npos);
  const size_t system = report.find("\n--- System ---\n");
  ASSERT_NE(system, std::string::npos);
  EXPECT_TRUE(std::regex_match(report.substr(system, report.find("\n--- App state") - system),
                               std::regex("\n--- System ---\nOS: [^\n]*\nKernel: Linux [^\n]+\n"
                                          "glibc: [0-9.]+\nCPU: [^\n]+ threads\nRAM: [0-9]+ MB[^\n]*\n"
                                          "Session: desktop [^\n]+\nPackage: [^\n]+\n(ALSA card[^\n]+\n)+")))
      << report;
  EXPECT_NE(report.find("\n--- App state ---\nfirst:\n  z\nsecond:\n  y\n  w\n"
                        "\nLog (last lines before the crash):\n\nLog file:\n  (unknown)\n"),
            std::string::npos)
      << report;
}

TEST(CrashCapture, LogTailQuotesWholeLinesOfTheLast2500Bytes) {
  std::string lines;
  while (lines.size() < 2400) lines += "line " + std::to_string(lines.size()) + "\n";
  const std::string exact = "\n" + lines + std::string(2500 - 1 - lines.size() - 1, 'e') + "\n";
  const std::string longer = "first line\n" + lines + std::string(2501 - 11 - lines.size() - 1, 'e') + "\n";
  struct Case {
    const char* what;
    std::string log;  // empty: no log file at all
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"exactly 2500 bytes", exact, exact.substr(1)},
      {"2501 bytes", longer, longer.substr(11)},
      {"no line end in the last 2500", std::string(3000, 'n'), ""},
      {"short", "one\ntwo\n", "one\ntwo\n"},
      {"missing file", "", ""},
  };
  ASSERT_EQ(exact.size(), 2500u);
  ASSERT_EQ(longer.size(), 2501u);
  for (const Case& c : cases) {
    TempDir dir;
    if (!c.log.empty()) testutil::write_text(dir / "the.log", c.log);
    const int status = testutil::fork_status([&] {
      clear_env();
      crash_handler::install();
      crash_handler::set_log_path(dir / "the.log");
      ovcrash::set_report_dir(dir.path());
      die_by(SIGABRT, "");
    });
    expect_killed_by(status, SIGABRT);
    const std::string report = testutil::read_text(dir / "crash_report.txt");
    EXPECT_NE(report.find("\nLog (last lines before the crash):\n" + c.quoted + "\nLog file:\n  " +
                          dir / "the.log" + "\n=== end of report ===\n"),
              std::string::npos)
        << c.what << "\n" << report;
  }
}

// --- The early report path, used until the configuration folder is known.

TEST(EarlyReport, PathFollowsTheRuntimeFolder) {
  TempDir dir;
  struct Case {
    const char* runtime;  // null: unset
    const char* tmpdir;
    std::string folder;
  };
  const std::vector<Case> cases = {
      {dir.path().c_str(), "/elsewhere", dir.path()},
      {"", dir.path().c_str(), dir.path()},
      {nullptr, "", "/tmp"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(testutil::in_child([&] {
      clear_env();
      if (c.runtime) ::setenv("XDG_RUNTIME_DIR", c.runtime, 1);
      if (c.tmpdir) ::setenv("TMPDIR", c.tmpdir, 1);
      crash_handler::install();
      EXPECT_EQ(crash_handler::report_path(), c.folder + "/Orvantel_crash.txt");
      EXPECT_EQ(ovcrash::crash_log_path(), c.folder + "/crash_log.txt");
    })) << c.folder;
  }
}

TEST(EarlyReport, NextStartTakesItOverAsThePendingReport) {
  TempDir dir;
  const std::string runtime = dir / "run";
  std::filesystem::create_directory(runtime);
  // A console command crashes: its report stays at the early path.
  const int status = testutil::fork_status([&] {
    clear_env();
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    crash_handler::install();
    die_by(SIGSEGV, "");
  });
  expect_killed_by(status, SIGSEGV);
  const std::string early = runtime + "/Orvantel_crash.txt";
  const std::string report = testutil::read_text(early);
  ASSERT_NE(report.find("Signal: SIGSEGV (Segmentation fault)\n"), std::string::npos) << report;
  struct stat st {};
  ASSERT_EQ(::stat(early.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The next start of the editor, in the order of the start-up.
  EXPECT_TRUE(testutil::in_child([&] {
    clear_env();
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
    crash_handler::install();
    const std::string config = paths::config_dir();
    testutil::write_text(config + "/Orvantel.log", "log of the crashed run\n");
    crash_handler::rotate_log(config + "/Orvantel.log");
    logger::init(config, "Orvantel");
    crash_handler::set_log_path(logger::file_path());
    crash_handler::set_report_path(config + "/crash_report.txt");
    EXPECT_EQ(crash_handler::report_path(), config + "/crash_report.txt");
    EXPECT_FALSE(std::filesystem::exists(early));
    std::string text;
    EXPECT_TRUE(crash_handler::pending_report(&text));
    EXPECT_EQ(text, report);
    EXPECT_EQ(testutil::read_text(config + "/crash_log.txt"), "log of the crashed run\n");
    struct stat moved {};
    ASSERT_EQ(::stat((config + "/crash_report.txt").c_str(), &moved), 0);
    EXPECT_EQ(moved.st_mode & 0777, 0600u);
    crash_handler::clear_report();
    EXPECT_FALSE(crash_handler::pending_report(&text));
    EXPECT_FALSE(std::filesystem::exists(config + "/crash_log.txt"));
    EXPECT_TRUE(std::filesystem::exists(config + "/Orvantel.log.1"));
  }));
}

// Someone else's file, a link or a FIFO at the early path in a shared folder is neither written
// through nor taken over.
TEST(EarlyReport, ForeignFilesAtTheEarlyPathAreLeftAlone) {
  struct Case {
    const char* what;
    std::function<void(const std::string& early, const std::string& target)> make;
    bool needs_root;
  };
  const std::vector<Case> cases = {
      {"link to a file of ours",
       [](const std::string& early, const std::string& target) {
         testutil::write_text(target, "precious\n");
         std::filesystem::create_symlink(target, early);
       },
       false},
      {"FIFO",
       [](const std::string& early, const std::string&) { ASSERT_EQ(::mkfifo(early.c_str(), 0666), 0); },
       false},
      {"file of another user",
       [](const std::string& early, const std::string&) {
         testutil::write_text(early, "planted\n");
         ::chmod(early.c_str(), 0666);
         ASSERT_EQ(::chown(early.c_str(), 65534, 65534), 0);
       },
       true},
  };
  for (const Case& c : cases) {
    if (c.needs_root && ::geteuid() != 0) {
      std::printf("skipped \"%s\": needs root to plant a file of another user\n", c.what);
      continue;
    }
    TempDir dir;
    const std::string early = dir / "Orvantel_crash.txt";
    const std::string target = dir / "target";
    c.make(early, target);
    struct stat before {};
    ASSERT_EQ(::lstat(early.c_str(), &before), 0);
    const int status = testutil::fork_status([&] {
      clear_env();
      ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
      crash_handler::install();
      die_by(SIGABRT, "");
    });
    expect_killed_by(status, SIGABRT);
    struct stat after {};
    ASSERT_EQ(::lstat(early.c_str(), &after), 0) << c.what;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
    EXPECT_EQ(after.st_size, before.st_size) << c.what;
    if (std::filesystem::exists(target)) {
      EXPECT_EQ(testutil::read_text(target), "precious\n");
    }
    EXPECT_TRUE(testutil::in_child([&] {
      clear_env();
      ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
      crash_handler::install();
      ovcrash::set_report_dir(dir / "cfg");
      EXPECT_FALSE(std::filesystem::exists(dir / "cfg/crash_report.txt")) << c.what;
      EXPECT_FALSE(crash_handler::pending_report(nullptr)) << c.what;
    }));
    struct stat kept {};
    EXPECT_EQ(::lstat(early.c_str(), &kept), 0) << c.what;
  }
}

// --- The facade and the library's record.

void expect_record(const ovcrash::App& app, const ovcrash::App& expected) {
  for (auto field : {&ovcrash::App::name, &ovcrash::App::version, &ovcrash::App::build,
                     &ovcrash::App::recipient, &ovcrash::App::id})
    EXPECT_STREQ(app.*field, expected.*field);
  EXPECT_EQ(app.log, expected.log);
  EXPECT_EQ(app.open_uri, expected.open_uri);
}

TEST(Facade, RecordLogCallbackAndReportFolder) {
  TempDir dir;
  EXPECT_TRUE(testutil::in_child([&] {
    clear_env();
    const ovcrash::App* before = ovcrash::detail::app();
    ASSERT_NE(before, nullptr);
    expect_record(*before, {"App", "?", "?", "", "", nullptr, nullptr});
    ovcrash::detail::log("WARN", "dropped without a callback");
    EXPECT_TRUE(logger::tail(10).empty());

    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
    crash_handler::install();
    const ovcrash::App* app = ovcrash::detail::app();
    expect_record(*app, {ORVL_DISPLAY_NAME, ORVL_VERSION, ORVL_BUILD, ORVL_CONTACT,
                         ORVL_APP_ID, app->log, nullptr});
    EXPECT_NE(app->log, nullptr);

    for (const char* level : {"WARN", "W", "INFO", "", "Warning", "w"})
      ovcrash::detail::log(level, std::string("level ") + level);
    const std::vector<std::string> tail = logger::tail(10);
    const char* tags[] = {"WARN  level WARN", "WARN  level W", "INFO  level INFO", "INFO  level ",
                          "WARN  level Warning", "INFO  level w"};
    ASSERT_EQ(tail.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(tail[i].substr(9), tags[i]);

    crash_handler::set_report_path("crash_report.txt");
    EXPECT_EQ(crash_handler::report_path(), dir / "cfg/Orvantel/crash_report.txt");
    EXPECT_EQ(ovcrash::crash_log_path(), dir / "cfg/Orvantel/crash_log.txt");
    crash_handler::set_report_path("/crash_report.txt");
    EXPECT_EQ(crash_handler::report_path(), "/crash_report.txt");
    EXPECT_EQ(ovcrash::crash_log_path(), "/crash_log.txt");
    EXPECT_EQ(ovcrash::detail::folder_uri("/a b/c#1%?"), "file:///a%20b/c%231%25%3F");
  }));
}

std::vector<std::string>* g_logged = nullptr;

void capture(const std::string& level, const std::string& message) {
  g_logged->push_back(level + " " + message);
}

TEST(Facade, RecordingFunctionsLogOnlyWhatChanged) {
  EXPECT_TRUE(testutil::in_child([] {
    std::vector<std::string> logged;
    g_logged = &logged;
    ovcrash::detail::set_app({"T", "1", "2", "", "t", capture, nullptr});
    crash_handler::record_audio({"sink A", "source B"});
    crash_handler::record_audio({"sink A", "source B"});
    crash_handler::record_audio({"sink C"});
    EXPECT_EQ(logged, (std::vector<std::string>{"INFO Audio: sink A", "INFO Audio: source B",
                                                "INFO Audio: sink C"}));
    logged.clear();
    crash_handler::record_graphics({"SDL 2.26.5", "driver x11"});
    ASSERT_GE(logged.size(), 2u);
    EXPECT_EQ(logged[logged.size() - 2], "INFO Graphics: SDL 2.26.5");
    EXPECT_EQ(logged.back(), "INFO Graphics: driver x11");
    logged.clear();
    crash_handler::record_system();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged[0].rfind("INFO System: OS: ", 0), 0u) << logged[0];
    for (const std::string& line : logged) EXPECT_EQ(line.rfind("INFO System: ", 0), 0u) << line;
  }));
}

// --- Pending report, rotation and discard, without a crash.

TEST(Pending, RotationCopyAndDiscard) {
  TempDir dir;
  EXPECT_TRUE(testutil::in_child([&] {
    ovcrash::set_report_dir(dir.path());
    const std::string report = dir / "crash_report.txt";
    const std::string copy = dir / "crash_log.txt";
    const std::string log = dir / "Orvantel.log";

    // First start ever: nothing rotated, nothing pending, nothing made.
    EXPECT_EQ(ovcrash::rotate_log(log), "");
    EXPECT_FALSE(ovcrash::pending(nullptr));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    ovcrash::discard();

    // A report without a previous log: pending, no copy.
    testutil::write_text(report, "report one\n");
    std::string text = "untouched";
    EXPECT_TRUE(ovcrash::pending(&text));
    EXPECT_EQ(text, "report one\n");
    EXPECT_FALSE(std::filesystem::exists(copy));

    // Rotation replaces an older ".1"; pending(nullptr) still makes the copy.
    testutil::write_text(log + ".1", "older\n");
    testutil::write_text(log, "crashed run\n");
    EXPECT_EQ(ovcrash::rotate_log(log), log + ".1");
    EXPECT_FALSE(std::filesystem::exists(log));
    EXPECT_EQ(testutil::read_text(log + ".1"), "crashed run\n");
    EXPECT_TRUE(ovcrash::pending(nullptr));
    EXPECT_EQ(testutil::read_text(copy), "crashed run\n");

    // A copy from an earlier offer stays, even with a newer rotated log.
    testutil::write_text(log, "a later run\n");
    EXPECT_EQ(ovcrash::rotate_log(log), log + ".1");
    EXPECT_TRUE(ovcrash::pending(&text));
    EXPECT_EQ(testutil::read_text(copy), "crashed run\n");

    // That later run crashed too: its report is newer than the copy, so its log takes the
    // copy's place and the report is never paired with another run's log.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // beyond the clock's granularity
    testutil::write_text(report, "report two\n");
    EXPECT_TRUE(ovcrash::pending(&text));
    EXPECT_EQ(text, "report two\n");
    EXPECT_EQ(testutil::read_text(copy), "a later run\n");
    EXPECT_TRUE(ovcrash::pending(&text));  // offered again: the copy stays
    EXPECT_EQ(testutil::read_text(copy), "a later run\n");

    ovcrash::discard();
    EXPECT_FALSE(std::filesystem::exists(report));
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_TRUE(std::filesystem::exists(log + ".1"));

    // An empty report is not pending and is left in place; a huge one is handed on cut.
    testutil::write_text(report, "");
    text = "untouched";
    EXPECT_FALSE(ovcrash::pending(&text));
    EXPECT_EQ(text, "untouched");
    EXPECT_TRUE(std::filesystem::exists(report));
    testutil::write_text(report, std::string(300000, 'r'));
    EXPECT_TRUE(ovcrash::pending(&text));
    EXPECT_EQ(text.size(), 262144u);
  }));
}

TEST(Pending, FileFunctions) {
  TempDir dir;
  using namespace ovcrash::detail;
  std::string out = "untouched";
  EXPECT_FALSE(file_read(dir / "missing", &out, 100));
  EXPECT_EQ(out, "untouched");
  testutil::write_text(dir / "empty", "");
  EXPECT_FALSE(file_copy(dir / "empty", dir / "to"));
  EXPECT_TRUE(file_exists(dir / "to"));
  EXPECT_EQ(testutil::read_text(dir / "to"), "");
  EXPECT_FALSE(file_copy(dir / "missing", dir / "to2"));
  EXPECT_FALSE(file_exists(dir / "to2"));
  testutil::write_text(dir / "src", std::string(10000, 's'));
  EXPECT_TRUE(file_copy(dir / "src", dir / "to"));
  EXPECT_EQ(testutil::read_text(dir / "to"), std::string(10000, 's'));
  EXPECT_TRUE(file_read(dir / "src", &out, 5000));
  EXPECT_EQ(out.size(), 8192u);  // whole chunks of 4096
  EXPECT_TRUE(file_rename(dir / "src", dir / "to"));
  EXPECT_FALSE(file_exists(dir / "src"));
  EXPECT_FALSE(file_rename(dir / "src", dir / "to"));
  file_remove(dir / "to");
  file_remove(dir / "to");
  EXPECT_FALSE(file_exists(dir / "to"));
}

}  // namespace
