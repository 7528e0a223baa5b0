// The real program under a private X server: its window, start-up and shut-down order, instance
// slots, saved geometry, a window that cannot start, and a lost X connection.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <filesystem>
#include <thread>
#include <string>

#include "settings/settings.h"
#include "tests/support/process_util.h"
#include "tests/support/x_session.h"

namespace {

namespace fs = std::filesystem;

std::string config(const testutil::TempDir& d) { return d.path() + "/config/Orvantel"; }
std::string log_of(const testutil::TempDir& d, const std::string& name = "Orvantel") {
  return testutil::read_text(config(d) + "/" + name + ".log");
}

// Where the screenshots go: the build folder, so they can be looked at after the run.
std::string shot_path(const std::string& name) {
  return fs::path(ORVL_TEST_BINARY).parent_path().string() + "/" + name;
}

// The number of distinct colours of an image, as ImageMagick counts them.
int colours(const std::string& png) {
  const testutil::Result r = testutil::run_program({"/usr/bin/identify", "-format", "%k", png});
  return r.status == 0 ? std::atoi(r.out.c_str()) : 0;
}

size_t at(const std::string& text, const std::string& what) { return text.find(what); }

Settings load_settings(const testutil::TempDir& d) {
  setenv("XDG_CONFIG_HOME", (d.path() + "/config").c_str(), 1);
  Settings s = settings::load();
  unsetenv("XDG_CONFIG_HOME");
  return s;
}

class ShellProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x_.ok() || !xtest::have("/usr/bin/xdotool")) GTEST_SKIP() << "no Xvfb or xdotool";
  }
  xtest::XServer x_;
  testutil::TempDir dir_;
};

TEST_F(ShellProgram, OpensTheEditorWindowAndEndsCleanlyOnSigterm) {
  const std::string stale = dir_.path() + "/cache/Orvantel/undo-999999";
  fs::create_directories(stale);
  testutil::write_text(stale + "/step1.raw", "x");
  xtest::App app(x_, dir_);
  const std::string win = xtest::wait_window(x_, app.pid());
  ASSERT_FALSE(win.empty()) << "no window mapped";
  EXPECT_EQ(x_.tool({"/usr/bin/xdotool", "getwindowname", win}).out, "Orvantel\n");
  EXPECT_NE(x_.tool({"/usr/bin/xprop", "-id", win, "WM_CLASS"}).out.find("\"orvantel\""), std::string::npos);
  ASSERT_TRUE(xtest::eventually([&] { return at(log_of(dir_), "First frame after") != std::string::npos; }));

  const std::string shot = shot_path("shell_window.png");
  ASSERT_EQ(x_.tool({"/usr/bin/import", "-window", "root", shot}).status, 0);
  EXPECT_GT(colours(shot), 16) << "the window shows a drawn interface, not a blank one";

  EXPECT_EQ(app.stop(SIGTERM), 0);
  EXPECT_TRUE(fs::exists(config(dir_) + "/settings.dat"));
  EXPECT_FALSE(fs::exists(stale));
  const std::string log = log_of(dir_);
  // Start-up and shut-down in their order.
  const std::vector<std::string> order = {"Orvantel 1.0.1 (Build 1072, plain)",
                                          "System: ",
                                          "Formats: ",
                                          "Removed stale undo spill: " + stale,
                                          "Renderers available: ",
                                          "Video: x11, Renderer ",
                                          "Graphics: SDL ",
                                          "First frame after ",
                                          "Quit"};
  size_t pos = 0;
  for (const std::string& line : order) {
    const size_t found = log.find(line, pos);
    ASSERT_NE(found, std::string::npos) << line << "\n" << log;
    pos = found;
  }
  EXPECT_EQ(log.substr(log.size() - 5), "Quit\n");
  EXPECT_FALSE(fs::exists(config(dir_) + "/crash_report.txt"));
}

TEST_F(ShellProgram, SecondInstanceTakesSlotTwoWithItsOwnWindow) {
  xtest::App first(x_, dir_);
  ASSERT_FALSE(xtest::wait_window(x_, first.pid()).empty());
  xtest::App second(x_, dir_);
  ASSERT_FALSE(xtest::wait_window(x_, second.pid()).empty());
  EXPECT_TRUE(xtest::eventually([&] { return at(log_of(dir_, "Orvantel-2"), "First frame") != std::string::npos; }));
  EXPECT_EQ(second.stop(), 0);
  EXPECT_EQ(first.stop(), 0);
  EXPECT_NE(at(log_of(dir_, "Orvantel-2"), "Quit"), std::string::npos);
  EXPECT_NE(at(log_of(dir_), "Quit"), std::string::npos);
}

TEST_F(ShellProgram, GeometryIsSavedAndRestored) {
  {
    xtest::App app(x_, dir_);
    const std::string win = xtest::wait_window(x_, app.pid());
    ASSERT_FALSE(win.empty());
    x_.tool({"/usr/bin/xdotool", "windowsize", "--sync", win, "1000", "700"});
    x_.tool({"/usr/bin/xdotool", "windowmove", "--sync", win, "120", "90"});
    // One settings write 600 ms after the last move.
    const std::string file = config(dir_) + "/settings.dat";
    ASSERT_TRUE(xtest::eventually([&] {
      const Settings s = load_settings(dir_);
      return s.win_w == 1000 && s.win_h == 700 && s.win_x == 120;
    }));
    EXPECT_EQ(app.stop(), 0);
  }
  const Settings s = load_settings(dir_);
  EXPECT_EQ(s.win_x, 120);
  EXPECT_EQ(s.win_y, 90);
  EXPECT_FALSE(s.win_max);
  xtest::App again(x_, dir_);
  const std::string win = xtest::wait_window(x_, again.pid());
  ASSERT_FALSE(win.empty());
  const std::string geometry = x_.tool({"/usr/bin/xdotool", "getwindowgeometry", win}).out;
  EXPECT_NE(geometry.find("Position: 120,90"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Geometry: 1000x700"), std::string::npos) << geometry;
  EXPECT_EQ(again.stop(), 0);
}

TEST_F(ShellProgram, AWindowThatCannotStartStillSavesAndLogsQuit) {
  const testutil::Result r =
      testutil::run_program({ORVL_TEST_BINARY}, {"DISPLAY=:9999", "SDL_VIDEODRIVER=x11",
                                                 "XDG_CONFIG_HOME=" + dir_.path() + "/config",
                                                 "XDG_CACHE_HOME=" + dir_.path() + "/cache",
                                                 "HOME=" + dir_.path() + "/home"});
  EXPECT_EQ(r.status, 1);
  const std::string log = log_of(dir_);
  EXPECT_NE(at(log, "ERROR SDL_Init: "), std::string::npos) << log;
  EXPECT_EQ(log.substr(log.size() - 5), "Quit\n");
  EXPECT_TRUE(fs::exists(config(dir_) + "/settings.dat"));
}

// The X server going away ends the program at once and cleanly: no crash report.
TEST_F(ShellProgram, LosingTheXConnectionEndsWithoutACrashReport) {
  xtest::App app(x_, dir_);
  ASSERT_FALSE(xtest::wait_window(x_, app.pid()).empty());
  ASSERT_TRUE(xtest::eventually([&] { return at(log_of(dir_), "First frame after") != std::string::npos; }));
  x_.stop();
  EXPECT_EQ(app.wait(), 1);
  EXPECT_NE(at(log_of(dir_), "X connection lost - shutting down"), std::string::npos);
  EXPECT_FALSE(fs::exists(config(dir_) + "/crash_report.txt"));
}

// Every Latin-1 keysym (also with Shift and Ctrl) and the dead keys under German and French
// layouts, in a UTF-8 and in the plain C locale: the program takes them all without a sanitizer
// report, and a name typed with the layout's own letters and dead keys reaches the save
// browser's name field as UTF-8, as the saved file's name shows.
TEST_F(ShellProgram, LatinAndDeadKeysArriveAsUtf8Text) {
  if (!xtest::have("/usr/bin/setxkbmap") || !xtest::have("/usr/bin/sox")) GTEST_SKIP() << "no setxkbmap or sox";
  std::vector<std::string> sweep = {"/usr/bin/xdotool", "key", "--delay", "15"};
  for (int k = 0xa0; k <= 0xff; ++k) {
    char name[8];
    std::snprintf(name, sizeof name, "0x%02x", k);
    sweep.push_back(name);
    if (k % 8 == 4) sweep.push_back(std::string("shift+") + name);
    if (k % 8 == 3) sweep.push_back(std::string("ctrl+") + name);
  }
  for (const char* dead : {"dead_acute", "dead_grave", "dead_circumflex", "dead_diaeresis", "dead_tilde"})
    for (const char* then : {"e", "space", "0xfc"}) {
      sweep.push_back(dead);
      sweep.push_back(then);
    }
  struct Case {
    const char *layout, *lang;
    std::vector<std::string> keys;
    std::string name;
  };
  const std::vector<std::string> de = {"udiaeresis", "odiaeresis", "ssharp", "dead_circumflex", "e", "dead_acute", "e"};
  const std::vector<std::string> fr = {"eacute", "egrave", "ccedilla", "agrave", "ugrave",
                                       "dead_circumflex", "o", "dead_diaeresis", "i"};
  const Case cases[] = {{"de", "C.UTF-8", de, "\u00fc\u00f6\u00df\u00ea\u00e9"},
                        {"fr", "C.UTF-8", fr, "\u00e9\u00e8\u00e7\u00e0\u00f9\u00f4\u00ef"},
                        {"de", "C", de, "\u00fc\u00f6\u00df\u00ea\u00e9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " in " + c.lang);
    ASSERT_EQ(x_.tool({"/usr/bin/setxkbmap", c.layout}).status, 0);
    testutil::TempDir dir;
    const std::string music = dir.path() + "/home/music", wav = music + "/tone.wav", out = dir.path() + "/out.txt";
    fs::create_directories(music);
    ASSERT_EQ(testutil::run_program({"/usr/bin/sox", "-n", "-r", "48000", "-c", "2", "-b", "16", wav, "synth", "1",
                                     "sine", "440"}).status, 0);
    xtest::App app(x_, dir, {wav}, {std::string("LANG=") + c.lang, "LC_ALL", "LC_CTYPE"}, out);
    const std::string win = xtest::wait_window(x_, app.pid());
    ASSERT_FALSE(win.empty());
    ASSERT_TRUE(xtest::eventually([&] { return at(log_of(dir), "Loaded: " + wav) != std::string::npos; }));
    x_.tool({"/usr/bin/xdotool", "windowfocus", "--sync", win});
    x_.tool(sweep);
    // A sanitizer build on a busy machine may still be working through the sweep: Escape closes
    // whatever it opened, and Save as is asked for again until its browser is up.
    ASSERT_TRUE(xtest::eventually([&] {
      x_.tool({"/usr/bin/xdotool", "key", "Escape", "Escape", "ctrl+shift+s"});
      return xtest::eventually([&] { return at(log_of(dir), "ORVL_NO_PORTAL set") != std::string::npos; }, 3);
    })) << log_of(dir) << testutil::read_text(out);
    std::vector<std::string> typing = {"/usr/bin/xdotool", "key", "--delay", "60"};
    for (int i = 0; i < 24; ++i) typing.push_back("BackSpace");  // the suggested name, and spare ones
    typing.insert(typing.end(), c.keys.begin(), c.keys.end());
    for (const char* k : {"period", "w", "a", "v", "Return"}) typing.push_back(k);
    x_.tool(typing);
    const std::string saved = music + "/" + c.name + ".wav";
    const auto log_has = [&](const std::string& line) { return at(log_of(dir), line) != std::string::npos; };
    // The export options follow the browser; Enter saves.
    ASSERT_TRUE(xtest::eventually([&] {
      x_.tool({"/usr/bin/xdotool", "key", "Return"});
      return log_has("Saved: ");
    }, 30)) << log_of(dir);
    EXPECT_TRUE(xtest::eventually([&] { return fs::exists(saved); })) << log_of(dir);
    EXPECT_EQ(::kill(app.pid(), 0), 0) << "the program ended";
    EXPECT_EQ(app.stop(), 0);
    const std::string report = testutil::read_text(out);
    EXPECT_EQ(at(report, "ERROR: AddressSanitizer"), std::string::npos) << report;
    EXPECT_EQ(at(report, "runtime error"), std::string::npos) << report;
  }
}

// A recording left by a crashed run is rescued at start and announced in a message; the queued
// file waits until the message is answered with real keyboard input.
TEST_F(ShellProgram, RescuedRecordingIsAnnouncedBeforeItOpens) {
  const std::string cache = dir_.path() + "/cache/Orvantel";
  fs::create_directories(cache);
  testutil::write_text(cache + "/rec-999999_deadbeef-48000-2-1.raw", std::string(48000 * 8, '\0'));
  xtest::App app(x_, dir_);
  const std::string win = xtest::wait_window(x_, app.pid());
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(xtest::eventually([&] { return at(log_of(dir_), "First frame after") != std::string::npos; }));
  const std::string log = log_of(dir_);
  const size_t rescued = at(log, "Recording rescued after a crash: " + dir_.path() + "/home/recording-");
  ASSERT_NE(rescued, std::string::npos) << log;
  const std::string shot = shot_path("shell_rescue_message.png");
  x_.tool({"/usr/bin/import", "-window", "root", shot});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(at(log_of(dir_), "Loaded: " + dir_.path() + "/home/recording-"), std::string::npos)
      << "the file waits for the message";
  x_.tool({"/usr/bin/xdotool", "windowfocus", "--sync", win, "key", "Return"});
  EXPECT_TRUE(xtest::eventually(
      [&] { return at(log_of(dir_), "Loaded: " + dir_.path() + "/home/recording-") != std::string::npos; }));
  EXPECT_EQ(app.stop(), 0);
}

// A start and quit of the real program without a window: every start-up and shut-down stage
// runs, and the display that cannot be opened ends it right after them.
testutil::Result run_without_window(const testutil::TempDir& d) {
  fs::create_directories(d.path() + "/home");
  return testutil::run_program({ORVL_TEST_BINARY}, {"DISPLAY=:9999", "SDL_VIDEODRIVER=x11", "ORVL_NO_BROWSER=1",
                                                    "XDG_CONFIG_HOME=" + d.path() + "/config",
                                                    "XDG_CACHE_HOME=" + d.path() + "/cache",
                                                    "XDG_RUNTIME_DIR=" + d.path() + "/run", "HOME=" + d.path() + "/home"});
}

// Every file below folder and its content, links not followed.
std::map<std::string, std::string> contents(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file() && !e.is_symlink()) out[e.path().string()] = testutil::read_text(e.path());
  return out;
}

// Links planted where the program keeps its own files, each pointing at a folder of files that
// must come through a start and quit untouched, and unread.
TEST(ShellProgramFiles, LinksInTheProgramsFoldersAreNeverFollowed) {
  testutil::TempDir d;
  const std::string victim = d.path() + "/victim";
  fs::create_directories(victim + "/inner");
  for (const char* name : {"a", "b", "inner/c"}) testutil::write_text(victim + "/" + name, std::string("private ") + name);
  const std::map<std::string, std::string> before = contents(victim);
  const std::string cfg = config(d), cache = d.path() + "/cache/Orvantel", run = d.path() + "/run";
  for (const std::string& folder : {cfg, cache, run, d.path() + "/home", cache + "/undo-999998_0badf00d"})
    fs::create_directories(folder);
  enum class Left { gone, link, file, any };
  struct Place {
    std::string path;
    std::string target;
    Left left;
  };
  const Place places[] = {
      {cache + "/undo-999999_0badf00d", victim, Left::gone},  // a dead instance's spill folder
      {cache + "/undo-999998_0badf00d/step1.raw", victim + "/a", Left::gone},
      {cache + "/rec-999997_0badf00d-48000-2-1.raw", victim + "/a", Left::link},  // reported, left
      {cache + "/inst-999996_0badf00d.lock", victim + "/a", Left::gone},
      {cfg + "/instance-1.lock", victim + "/a", Left::file},
      {cfg + "/Orvantel.log", victim + "/a", Left::file},
      {cfg + "/crash_log.txt", victim + "/b", Left::any},
      {cfg + "/settings.dat", victim + "/a", Left::file},
      {cfg + "/settings.dat.tmp.999995", victim + "/a", Left::gone},
      {run + "/Orvantel_crash.txt", victim + "/b", Left::link},  // the early report path
      {d.path() + "/home/out.wav.orvl-tmp", victim + "/a", Left::gone},  // a save's temporary file
  };
  for (const Place& p : places) fs::create_symlink(p.target, p.path);
  // A report of the last run: the log it left is copied beside it at start.
  testutil::write_text(cfg + "/crash_report.txt", "=== Orvantel crash report ===\n");

  const testutil::Result r = run_without_window(d);
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string in = d.path() + "/in.wav", out = d.path() + "/home/out.wav";
  ASSERT_EQ(testutil::run_program({"/usr/bin/sox", "-n", "-r", "48000", "-c", "1", in, "synth", "0.1", "sine", "440"}).status, 0);
  const testutil::Result converted = testutil::run_program({ORVL_TEST_BINARY, "--convert", in, out});
  EXPECT_EQ(converted.status, 0) << converted.err;
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out)));
  EXPECT_EQ(contents(victim), before);
  for (const Place& p : places) {
    const fs::file_status st = fs::symlink_status(p.path);
    switch (p.left) {
      case Left::gone: EXPECT_FALSE(fs::exists(st)) << p.path; break;
      case Left::link: EXPECT_TRUE(fs::is_symlink(st)) << p.path; break;
      case Left::file: EXPECT_TRUE(fs::is_regular_file(st)) << p.path; break;
      case Left::any: break;
    }
  }
  // Nothing of the linked files was copied into the program's files or a rescued recording.
  for (const std::string& folder : {cfg, cache, d.path() + "/home"})
    for (const auto& [path, text] : contents(folder)) EXPECT_EQ(text.find("private "), std::string::npos) << path;
  const std::string log = log_of(d);
  EXPECT_NE(at(log, "Recording spool left, not a file of this user: " + cache + "/rec-999997_0badf00d-48000-2-1.raw"),
            std::string::npos)
      << log;
  EXPECT_NE(at(log, "Removed a link in place of an undo spill: " + cache + "/undo-999999_0badf00d"), std::string::npos);
}

// The program's folders and files are the user's alone whatever the umask; a rescued recording
// is a saved file like any other and follows it. Folders made by the program and folders found
// open to everyone alike.
TEST(ShellProgramFiles, OwnFilesArePrivateAndRescuedRecordingsFollowTheUmask) {
  for (const bool existing : {false, true}) {
    testutil::TempDir d;
    const std::string cfg = config(d), cache = d.path() + "/cache/Orvantel";
    if (existing) {
      // What an earlier run left: a crash report with its log, and a recording of a dead owner.
      for (const std::string& f : {cfg, cache}) {
        fs::create_directories(f);
        fs::permissions(f, fs::perms::all);
      }
      testutil::write_text(cfg + "/crash_report.txt", "=== Orvantel crash report ===\n");
      testutil::write_text(cfg + "/Orvantel.log", "the crashed run\n");
      testutil::write_text(cache + "/rec-999999_deadbeef-48000-2-1.raw", std::string(4800 * 8, '\0'));
    }
    const mode_t old = ::umask(022);
    const testutil::Result r = run_without_window(d);
    ::umask(old);
    EXPECT_EQ(r.status, 1) << r.err;
    auto mode = [](const std::string& path) {
      struct stat st {};
      return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    };
    const std::string why = existing ? "existing 0777 folders" : "folders made by the program";
    EXPECT_EQ(mode(cfg), 0700) << why;
    EXPECT_EQ(mode(cache), 0700) << why;
    for (const char* name : {"Orvantel.log", "settings.dat", "instance-1.lock"})
      EXPECT_EQ(mode(cfg + "/" + name), 0600) << name << ", " << why;
    if (existing) {
      EXPECT_EQ(mode(cfg + "/crash_log.txt"), 0600);
    }
    int wavs = 0;
    for (const auto& e : fs::directory_iterator(d.path() + "/home")) {
      if (e.path().extension() != ".wav") continue;
      ++wavs;
      EXPECT_EQ(mode(e.path()), 0644) << e.path();
    }
    EXPECT_EQ(wavs, existing ? 1 : 0) << why;
  }
}

}  // namespace
