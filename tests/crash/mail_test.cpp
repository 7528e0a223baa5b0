// The crash mail: its texts, the three ways of composing it (stand-in thunderbird, flatpak and
// xdg-email programs on PATH, the real Email portal and a stand-in one on a private session bus),
// and the send with its files and its fallback. Every case that sets the environment, spawns or
// installs a record runs in a forked child.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "build_info.h"
#include "crash/crash_handler.h"
#include "crash/ovcrash_common.h"
#include "crash/ovcrash_posix.h"
#include "tests/support/desktop_portal.h"
#include "tests/support/hostile_names.h"
#include "tests/support/process_util.h"

namespace {

namespace fs = std::filesystem;
using testutil::TempDir;
using Clock = std::chrono::steady_clock;

// ---- Texts ----

TEST(CrashMail, UrlEncodeAndSentNames) {
  struct Case {
    const char* text;
    const char* encoded;
  };
  const Case cases[] = {{"AZaz09-._~", "AZaz09-._~"},
                        {"a b\nc", "a%20b%0Ac"},
                        {"/x?y=1&z#%", "%2Fx%3Fy%3D1%26z%23%25"},
                        {"\xc3\xa4\xe2\x80\x94", "%C3%A4%E2%80%94"},
                        {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(ovcrash::detail::url_encode(c.text), c.encoded) << c.text;
  EXPECT_EQ(ovcrash::detail::url_encode("/a b/c", true), "/a%20b/c");
  EXPECT_EQ(ovcrash::detail::sent_name("/c/crash_report.txt"), "/c/crash_report-sent.txt");
  EXPECT_EQ(ovcrash::detail::sent_name("/c/a.txt.txt"), "/c/a.txt-sent.txt");
  EXPECT_EQ(ovcrash::detail::sent_name("/c/report"), "/c/report-sent");
}

TEST(CrashMail, MailtoBodyKeepsTheHeadAndTheLastLogLines) {
  const std::string marker = "Log (last lines before the crash):\n";
  std::string log;
  for (int i = 0; log.size() < 20000; ++i) log += "log line " + std::to_string(i) + "\n";
  const std::string head(3000 - 1, 'h');
  const std::string report = head + "\n" + marker + log.substr(0, 20000 - 3000 - marker.size());
  ASSERT_EQ(report.size(), 20000u);
  const std::string body = ovcrash::detail::mail_body(report, 6000);
  EXPECT_LE(body.size(), 5997u);
  EXPECT_EQ(body.rfind(head + "\n" + marker + "[...]\n", 0), 0u);
  EXPECT_EQ(body.substr(body.size() - 40), report.substr(report.size() - 40));  // the newest lines stay
  const std::string plain(9000, 'p');
  EXPECT_EQ(ovcrash::detail::mail_body(plain, 6000), std::string(6000, 'p') + "\n[...]");
  const std::string small = std::string(5000, 's') + marker + "x\n";
  EXPECT_EQ(ovcrash::detail::mail_body(small, 6000), small);
  EXPECT_EQ(ovcrash::detail::mail_body(std::string(6000, 'e'), 6000), std::string(6000, 'e'));
}

// ---- The record the library logs and opens addresses through ----

std::mutex g_m;
std::vector<std::string> g_lines;  // "LEVEL message"
std::vector<std::string> g_opened;

void record_log(const std::string& level, const std::string& message) {
  std::lock_guard<std::mutex> lock(g_m);
  g_lines.push_back(level + " " + message);
}

void record_uri(const std::string& uri) {
  std::lock_guard<std::mutex> lock(g_m);
  g_opened.push_back(uri);
}

void install_record() {
  ovcrash::detail::set_app({"Orvantel", "1.0.1", "1072", "crash@example.org", "orvantel", record_log, record_uri});
}

std::vector<std::string> lines() {
  std::lock_guard<std::mutex> lock(g_m);
  return g_lines;
}

bool logged(const std::string& line) {
  for (const std::string& l : lines())
    if (l == line) return true;
  return false;
}

// Waits up to seconds for the file to appear (programs started without waiting for them). The
// bound only matters when the program never runs: on a busy machine starting one can take long.
bool appears(const std::string& path, int seconds = 60) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    if (fs::exists(path) && fs::file_size(path) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The argument vector a stand-in program recorded, one NUL-terminated argument each.
std::vector<std::string> recorded(const std::string& path) {
  std::vector<std::string> args;
  const std::string text = testutil::read_text(path);
  size_t start = 0;
  for (size_t nul; (nul = text.find('\0', start)) != std::string::npos; start = nul + 1)
    args.push_back(text.substr(start, nul - start));
  return args;
}

// A private desktop: home, data, configuration and runtime folders and stand-in programs first on
// PATH, with no session bus unless one is started.
class Desktop {
 public:
  Desktop() {
    for (const char* sub : {"bin", "home", "data/applications", "config", "run", "files"})
      fs::create_directories(dir / sub);
    fs::permissions(dir / "run", fs::perms::owner_all);
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    fs::create_directories(dir / "tmp");
    ::setenv("PATH", (dir / "bin:" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")).c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir / "run/no-bus").c_str(), 1);
    for (const char* name : {"SNAP", "FLATPAK_ID", "DISPLAY", "WAYLAND_DISPLAY"}) ::unsetenv(name);
    install_record();
  }
  // A program that records its arguments into dir/<name>.args and then runs tail (shell text).
  void program(const std::string& name, const std::string& tail = "") {
    const std::string path = dir / ("bin/" + name);
    testutil::write_text(path, "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + dir / (name + ".args.tmp") + "'\nmv '" +
                                   dir / (name + ".args.tmp") + "' '" + dir / (name + ".args") + "'\n" + tail);
    fs::permissions(path, fs::perms::owner_all);
  }
  // The default handler of mailto: a desktop file of that id whose Exec is exec.
  void mail_handler(const std::string& id, const std::string& exec) {
    testutil::write_text(dir / ("data/applications/" + id),
                         "[Desktop Entry]\nType=Application\nName=Mail\nExec=" + exec +
                             "\nMimeType=x-scheme-handler/mailto;\n");
    testutil::write_text(dir / "config/mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=" + id + "\n");
  }
  std::vector<std::string> attachments() {
    const std::vector<std::string> files = {dir / "files/crash_report-sent.txt", dir / "files/it's,odd.log"};
    testutil::write_text(files[0], "=== Orvantel crash report ===\n");
    testutil::write_text(files[1], "a log\n");
    return files;
  }
  TempDir dir;
};

bool compose(const std::vector<std::string>& attachments, const std::string& subject = "Orvantel 1.0.1 (Build 1072) crash report") {
  return ovcrash::detail::compose_with_attachments("crash@example.org", subject, "Body line 1\nline 2\n", attachments);
}

TEST(CrashMailWays, ThunderbirdComposes) {
  ASSERT_TRUE(testutil::in_child([] {
    Desktop d;
    d.program("thunderbird");
    d.program("xdg-email");
    d.mail_handler("thunderbird-fake.desktop", d.dir / "bin/thunderbird %u");
    const std::vector<std::string> files = d.attachments();
    ASSERT_TRUE(compose(files));
    ASSERT_TRUE(appears(d.dir / "thunderbird.args"));
    const std::vector<std::string> args = recorded(d.dir / "thunderbird.args");
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], "-compose");
    const std::string prefix = "to='crash@example.org',subject='Orvantel 1.0.1 (Build 1072) crash report',message='file://" +
                               d.dir.path() + "/files/mail-body-";
    EXPECT_EQ(args[1].rfind(prefix, 0), 0u) << args[1];
    const std::string tail = ".txt',attachment='file://" + d.dir.path() + "/files/crash_report-sent.txt,file://" +
                             d.dir.path() + "/files/it%27s%2Codd.log'";
    ASSERT_GT(args[1].size(), tail.size());
    EXPECT_EQ(args[1].substr(args[1].size() - tail.size()), tail) << args[1];
    // The body file: a file of its own beside the attachments, for this user only.
    const size_t at = args[1].find("message='file://") + 16;
    const std::string body = args[1].substr(at, args[1].find('\'', at) - at);
    EXPECT_EQ(testutil::read_text(body), "Body line 1\nline 2\n") << body;
    struct stat st {};
    ASSERT_EQ(::stat(body.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(logged("INFO Thunderbird -compose"));
    EXPECT_FALSE(fs::exists(d.dir / "xdg-email.args"));
    // A quote in the subject could end its field: Thunderbird is not used then.
    EXPECT_TRUE(compose(files, "it's broken"));  // xdg-email takes it
    EXPECT_TRUE(appears(d.dir / "xdg-email.args"));
  }));
}

TEST(CrashMailWays, SandboxedThunderbirdGetsCopies) {
  ASSERT_TRUE(testutil::in_child([] {
    Desktop d;
    d.program("flatpak");
    d.mail_handler("org.mozilla.Thunderbird.desktop",
                   d.dir / "bin/flatpak run --branch=stable --command=thunderbird --file-forwarding "
                           "org.mozilla.Thunderbird @@u %u @@");
    ASSERT_TRUE(compose(d.attachments()));
    ASSERT_TRUE(appears(d.dir / "flatpak.args"));
    const std::vector<std::string> args = recorded(d.dir / "flatpak.args");
    const std::vector<std::string> head = {"run", "--branch=stable", "--command=thunderbird", "--file-forwarding",
                                           "org.mozilla.Thunderbird", "-compose"};
    ASSERT_EQ(args.size(), head.size() + 1);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.end() - 1), head);
    const std::string folder = d.dir / "home/Downloads/Orvantel crash report";
    EXPECT_EQ(testutil::read_text(folder + "/crash_report-sent.txt"), "=== Orvantel crash report ===\n");
    EXPECT_EQ(testutil::read_text(folder + "/it's,odd.log"), "a log\n");
    EXPECT_NE(args.back().find("message='file://" + ovcrash::detail::url_encode(folder, true) + "/mail-body-"),
              std::string::npos)
        << args.back();
    EXPECT_NE(args.back().find("attachment='file://" + ovcrash::detail::url_encode(folder, true) + "/crash_report-sent.txt,"),
              std::string::npos)
        << args.back();
    EXPECT_TRUE(logged("INFO Thunderbird -compose (files copied to " + folder + ")"));
  }));
}

TEST(CrashMailWays, XdgEmailAfterTheOthersFail) {
  struct Case {
    const char* tail;
    bool taken;
    const char* line;
  };
  const Case cases[] = {{"exit 0\n", true, "INFO xdg-email: exit 0"},
                        {"exit 3\n", false, "WARN xdg-email: exit 3"},
                        {"sleep 5\n", true, "INFO xdg-email: exit 0"}};  // a slow mail program is waited for
  for (const Case& c : cases) {
    ASSERT_TRUE(testutil::in_child([&] {
      Desktop d;
      d.program("xdg-email", c.tail);
      d.program("othermail");
      d.mail_handler("othermail.desktop", d.dir / "bin/othermail %u");  // not Thunderbird
      const std::vector<std::string> files = d.attachments();
      EXPECT_EQ(compose(files), c.taken);
      EXPECT_EQ(recorded(d.dir / "xdg-email.args"),
                (std::vector<std::string>{"--utf8", "--subject", "Orvantel 1.0.1 (Build 1072) crash report", "--body",
                                          "Body line 1\nline 2\n", "--attach", files[0], "--attach", files[1],
                                          "crash@example.org"}));
      EXPECT_FALSE(fs::exists(d.dir / "othermail.args"));
      const std::vector<std::string> log = lines();
      ASSERT_EQ(log.size(), 2u);
      EXPECT_EQ(log[0].rfind("WARN Mail portal: no session bus (", 0), 0u) << log[0];
      EXPECT_EQ(log[1], c.line);
    }));
  }
}

TEST(CrashMailWays, InsideASandboxOnlyThePortalIsTried) {
  for (const char* variable : {"SNAP", "FLATPAK_ID"}) {
    ASSERT_TRUE(testutil::in_child([&] {
      Desktop d;
      ::setenv(variable, "x", 1);
      d.program("thunderbird");
      d.program("xdg-email");
      d.mail_handler("thunderbird.desktop", d.dir / "bin/thunderbird %u");
      EXPECT_FALSE(compose(d.attachments()));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_FALSE(fs::exists(d.dir / "thunderbird.args"));
      EXPECT_FALSE(fs::exists(d.dir / "xdg-email.args"));
      EXPECT_EQ(lines().size(), 1u);
    }));
  }
}

// ---- The Email portal on a private session bus ----

// Starts argv with the write end of a pipe as its descriptor fd and returns its pid once it has
// written one line there (into *line); -1 when it did not within 20 s.
pid_t start_with_line(const std::vector<std::string>& argv, int fd, std::string* line) {
  int p[2];
  if (::pipe(p) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);  // first: it may hold the number fd
    if (p[1] != fd) {
      ::dup2(p[1], fd);
      ::close(p[1]);
    }
    const int null = ::open("/dev/null", O_WRONLY);
    if (fd != 1) ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> raw;
    for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    ::execvp(raw[0], raw.data());
    ::_exit(127);
  }
  ::close(p[1]);
  line->clear();
  const auto end = Clock::now() + std::chrono::seconds(20);
  char c = 0;
  while (Clock::now() < end) {
    pollfd pf = {p[0], POLLIN, 0};
    if (::poll(&pf, 1, 100) <= 0) continue;
    if (::read(p[0], &c, 1) != 1 || c == '\n') break;
    *line += c;
  }
  ::close(p[0]);
  if (c != '\n') {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

// Stops the process when the scope ends, also when an assertion leaves it early.
struct Running {
  pid_t pid;
  ~Running() { stop(pid); }
};

bool have(const char* program) { return ::access(program, X_OK) == 0; }

std::string all_lines() {
  std::string text;
  for (const std::string& l : lines()) text += l + "\n";
  return text;
}

TEST(CrashMailWays, RealEmailPortalOpensTheDefaultMailProgram) {
  if (!have("/usr/libexec/xdg-desktop-portal") || !have("/usr/libexec/xdg-desktop-portal-gtk") ||
      !have("/usr/bin/Xvfb") || !have("/usr/bin/dbus-daemon") || !have("/usr/bin/dbus-send"))
    GTEST_SKIP() << "xdg-desktop-portal, its GTK backend, Xvfb, dbus-daemon or dbus-send missing";
  ASSERT_TRUE(testutil::in_child([] {
    Desktop d;
    d.program("fakemail");
    d.program("xdg-email");
    d.mail_handler("fakemail.desktop", d.dir / "bin/fakemail %u");
    ::setenv("XDG_CURRENT_DESKTOP", "gnome", 1);  // the GTK backend serves this desktop
    std::string display;
    const Running x{start_with_line({"Xvfb", "-displayfd", "3", "-nolisten", "tcp"}, 3, &display)};
    ASSERT_GT(x.pid, 0);
    ::setenv("DISPLAY", (":" + display).c_str(), 1);
    {
      desktoptest::Portal portal;  // the backend is started by the bus with this environment
      ASSERT_TRUE(portal.start(d.dir.path(), {}, "org.freedesktop.portal.Email")) << portal.log();
      ::setenv("DBUS_SESSION_BUS_ADDRESS", portal.address().c_str(), 1);
      const std::vector<std::string> files = d.attachments();
      EXPECT_TRUE(compose(files));
      EXPECT_TRUE(appears(d.dir / "fakemail.args")) << all_lines();
      const std::vector<std::string> args = recorded(d.dir / "fakemail.args");
      ASSERT_EQ(args.size(), 1u) << all_lines();
      EXPECT_EQ(args[0].rfind("mailto:crash@example.org?", 0), 0u) << args[0];
      EXPECT_NE(args[0].find("subject=Orvantel"), std::string::npos) << args[0];
      EXPECT_NE(args[0].find("body=Body"), std::string::npos) << args[0];
      EXPECT_NE(args[0].find("attachment=" + files[0]), std::string::npos) << args[0];
      EXPECT_TRUE(logged("INFO Mail portal v3: response 0")) << lines().back();
      EXPECT_FALSE(fs::exists(d.dir / "xdg-email.args"));
    }
  }));
}

TEST(CrashMailWays, EmailPortalAnswers) {
  if (!have("/usr/bin/dbus-daemon") || !have("/usr/bin/python3")) GTEST_SKIP() << "dbus-daemon or python3 missing";
  struct Case {
    const char* mode;
    int version;
    bool taken;
    const char* line;
    bool xdg_email;
  };
  const Case cases[] = {
      {"ok", 3, true, "INFO Mail portal v3: response 0", false},
      {"ok", 2, true, "INFO Mail portal v2: response 0", false},
      {"slow", 4, true, "INFO Mail portal v4: response 0", false},
      {"cancel", 3, false, "WARN Mail portal v3: response 1", true},
      {"refuse", 3, false, "WARN Mail portal: GDBus.Error:org.freedesktop.portal.Error.Failed: refused", true},
      // Accepted but never answered: the compose window may be open, so no second one.
      {"silent", 3, true, "WARN Mail portal v3: response none (30 s)", false},
  };
  // The cases run side by side, each in a child forked by this one thread (a fork from a thread
  // beside others could inherit a held lock).
  std::vector<pid_t> children;
  for (const Case& c : cases) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      [&] {  // a failed assertion leaves this lambda, not the test in the child
        Desktop d;
        d.program("xdg-email", "exit 1\n");
        desktoptest::Portal bus;
        ASSERT_TRUE(bus.start_bus(d.dir.path(), {})) << bus.log();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        std::string ready;
        const Running peer{start_with_line({"/usr/bin/python3", ORVL_TEST_SOURCE_DIR "/tests/crash/email_portal_peer.py",
                                            c.mode, std::to_string(c.version), d.dir / "call.json"},
                                           1, &ready)};
        ASSERT_GT(peer.pid, 0);
        std::vector<std::string> files = d.attachments();
        files.push_back(d.dir / "files/missing.txt");  // left out without a word
        EXPECT_EQ(compose(files), c.taken) << c.mode;
        EXPECT_TRUE(logged(c.line)) << c.mode << ": " << lines().back();
        EXPECT_EQ(fs::exists(d.dir / "xdg-email.args"), c.xdg_email) << c.mode;
        const std::string call = testutil::read_text(d.dir / "call.json");
        EXPECT_NE(call.find("\"attachments\": [\"=== Orvantel crash report ===\\n\", \"a log\\n\"]"), std::string::npos) << call;
        EXPECT_NE(call.find("\"subject\": \"Orvantel 1.0.1 (Build 1072) crash report\""), std::string::npos) << call;
        EXPECT_NE(call.find("\"handle_token\": \"ovcrash" + std::to_string(::getpid()) + "\""), std::string::npos) << call;
        if (c.version >= 3)
          EXPECT_NE(call.find("\"addresses\": [\"crash@example.org\"]"), std::string::npos) << call;
        else
          EXPECT_NE(call.find("\"address\": \"crash@example.org\""), std::string::npos) << call;
      }();
      std::fflush(nullptr);
      ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    children.push_back(pid);
  }
  for (size_t i = 0; i < children.size(); ++i) {
    int status = 0;
    ::waitpid(children[i], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cases[i].mode << " v" << cases[i].version;
  }
}

// ---- The send: the report handed to the detached mail thread ----

// A report folder below the desktop's configuration folder, holding a report of that text.
std::string report_folder(const Desktop& d, const std::string& name, const std::string& report) {
  const std::string config = d.dir / ("config/" + name);
  fs::create_directories(config);
  ovcrash::set_report_dir(config);
  testutil::write_text(config + "/crash_report.txt", report);
  return config;
}

// Waits up to seconds for the mail thread to log that line.
bool logged_within(const std::string& line, int seconds) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end && !logged(line)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return logged(line);
}

// The report folder of a desktop whose xdg-email records what it was given.
std::string mailing_folder(Desktop& d) {
  d.program("xdg-email");
  const std::string config = d.dir / "config/orvantel";
  fs::create_directories(config);
  ovcrash::set_report_dir(config);
  return config;
}

TEST(CrashMailSendThreads, FilesGetSentNamesAndTheMailCarriesThem) {
  ASSERT_TRUE(testutil::in_child([] {
    Desktop d;
    const std::string config = mailing_folder(d);
    testutil::write_text(config + "/crash_report.txt", "=== report ===\nLog (last lines before the crash):\nold\n");
    testutil::write_text(config + "/crash_log.txt", "the crashed run's log\n");
    testutil::write_text(config + "/orvantel.log", "this run\n");
    ovcrash::send(config + "/orvantel.log");
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end && !logged("INFO Crash report: mail composed with 3 attachments"))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(logged("INFO Crash report: mail composed with 3 attachments"));
    EXPECT_FALSE(fs::exists(config + "/crash_report.txt"));
    EXPECT_FALSE(fs::exists(config + "/crash_log.txt"));
    const std::vector<std::string> args = recorded(d.dir / "xdg-email.args");
    ASSERT_EQ(args.size(), 12u);
    EXPECT_EQ(args[4], "Attached: crash report and log files. The same follows as text.\n\n=== report ===\n"
                       "Log (last lines before the crash):\nold\n\n=== crash_log.txt (log of the crashed run) ===\n"
                       "the crashed run's log\n");
    EXPECT_EQ(std::vector<std::string>(args.begin() + 5, args.end()),
              (std::vector<std::string>{"--attach", config + "/crash_report-sent.txt", "--attach",
                                        config + "/crash_log-sent.txt", "--attach", config + "/orvantel.log",
                                        "crash@example.org"}));
  }));
}

TEST(CrashMailSendThreads, NamesTheReportQuotesReachTheMailCleaned) {
  ASSERT_TRUE(testutil::in_child([] {
    Desktop d;
    const std::string config = mailing_folder(d);
    std::string report = "=== report ===\n";
    for (const testutil::HostileName& c : testutil::hostile_names())
      report += "Card: " + c.name + "\n";
    testutil::write_text(config + "/crash_report.txt", report);
    ovcrash::send("");
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end && !logged("INFO Crash report: mail composed with 1 attachments"))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::vector<std::string> args = recorded(d.dir / "xdg-email.args");
    ASSERT_GT(args.size(), 4u);
    for (const testutil::HostileName& c : testutil::hostile_names()) {
      SCOPED_TRACE(c.what);
      std::string mailed = c.shown;  // a line break in the report stays one in the mail
      const size_t newline = mailed.find("\u240A");
      if (newline != std::string::npos)
        mailed = mailed.substr(0, newline) + "\n" + mailed.substr(newline + 3);
      EXPECT_NE(args[4].find("\nCard: " + mailed + "\n"), std::string::npos) << args[4];
    }
  }));
}

TEST(CrashMailSendThreads, WithoutAMailProgramTheAddressAndTheFolderOpen) {
  ASSERT_TRUE(testutil::in_child([] {
    Desktop d;
    d.program("xdg-email", "exit 1\n");
    const std::string config = report_folder(d, "my folder #1", "=== report ===\nA b\n");
    ovcrash::send("");  // no logger: no current log
    EXPECT_TRUE(logged_within("WARN Crash report: no way to attach files - opened mailto and the folder", 20));
    std::lock_guard<std::mutex> lock(g_m);
    ASSERT_EQ(g_opened.size(), 2u);
    EXPECT_EQ(g_opened[0], "mailto:crash@example.org?subject=Orvantel%201.0.1%20%28Build%201072%29%20crash%20report"
                           "&body=%3D%3D%3D%20report%20%3D%3D%3D%0AA%20b%0A");
    EXPECT_EQ(g_opened[1], "file://" + ovcrash::detail::url_encode(d.dir.path(), true) + "/config/my%20folder%20%231");
    EXPECT_TRUE(fs::exists(config + "/crash_report-sent.txt"));
    EXPECT_EQ(recorded(d.dir / "xdg-email.args").size(), 8u);  // report only: "--attach" and its path
  }));
}

// A mail program that takes its time to open the composition gets that one composition with its
// files, and no second one without them.
TEST(CrashMailSendThreads, ASlowMailProgramGetsOneComposition) {
  ASSERT_TRUE(testutil::in_child([] {
    Desktop d;
    d.program("xdg-email", "sleep 5\n");
    const std::string config = report_folder(d, "orvantel", "=== report ===\n");
    ovcrash::send("");
    EXPECT_TRUE(logged_within("INFO Crash report: mail composed with 1 attachments", 60));
    EXPECT_TRUE(logged("INFO xdg-email: exit 0"));
    std::lock_guard<std::mutex> lock(g_m);
    EXPECT_TRUE(g_opened.empty()) << g_opened.front();
    const std::vector<std::string> args = recorded(d.dir / "xdg-email.args");
    ASSERT_EQ(args.size(), 8u);
    EXPECT_EQ(args[6], config + "/crash_report-sent.txt");
  }));
}

// Quitting while the mail program still takes the composition leaves it running to the end.
TEST(CrashMailSendThreads, AMailStillHandedOverAtQuitIsLeftRunning) {
  TempDir outside;
  const std::string done = outside / "composed";
  ASSERT_TRUE(testutil::in_child([&] {
    Desktop d;
    d.program("xdg-email", "sleep 2\necho yes > '" + done + "'\n");
    report_folder(d, "orvantel", "=== report ===\n");
    ovcrash::send("");
    ASSERT_TRUE(appears(d.dir / "xdg-email.args"));
  }));  // the process ends here, its mail thread still waiting
  EXPECT_TRUE(appears(done));
}

// The program's own record: the crash mail is addressed where the about box sends bug reports.
TEST(CrashMailSendThreads, TheProgramsRecordAddressesTheMail) {
  ASSERT_TRUE(testutil::in_child([] {
    Desktop d;
    d.program("xdg-email");
    crash_handler::install();
    report_folder(d, "orvantel", "=== report ===\n");
    crash_handler::send_report();
    ASSERT_TRUE(appears(d.dir / "xdg-email.args"));
    const std::vector<std::string> args = recorded(d.dir / "xdg-email.args");
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args.back(), ORVL_CONTACT);
    EXPECT_NE(std::string(ORVL_CONTACT).find('@'), std::string::npos);
  }));
}

// A link in place of the copied log or the current log is neither renamed into the mail nor
// attached: the mail program would attach whatever it points at.
TEST(CrashMailSendThreads, LinksAreNotAttached) {
  ASSERT_TRUE(testutil::in_child([] {
    Desktop d;
    d.program("xdg-email");
    const std::string config = report_folder(d, "orvantel", "=== report ===\n");
    testutil::write_text(d.dir / "private.txt", "private");
    fs::create_symlink(d.dir / "private.txt", config + "/crash_log.txt");
    fs::create_symlink(d.dir / "private.txt", config + "/orvantel.log");
    ovcrash::send(config + "/orvantel.log");
    EXPECT_TRUE(logged_within("INFO Crash report: mail composed with 1 attachments", 20));
    EXPECT_TRUE(logged("WARN Crash report: a link, not attached: " + config + "/crash_log.txt"));
    EXPECT_TRUE(logged("WARN Crash report: a link, not attached: " + config + "/orvantel.log"));
    const std::vector<std::string> args = recorded(d.dir / "xdg-email.args");
    ASSERT_EQ(args.size(), 8u);
    EXPECT_EQ(args[6], config + "/crash_report-sent.txt");
    EXPECT_EQ(args[4].find("private"), std::string::npos);
  }));
}

}  // namespace
