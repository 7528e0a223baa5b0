// The console file commands on real files made by sox and lame, through the real executable.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "core/codec.h"
#include "tests/support/process_util.h"

namespace {

using testutil::run_program;
using testutil::TempDir;

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

void make(const std::string& command) { ASSERT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command; }

testutil::Result orvl(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv = {ORVL_TEST_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, env);
}

// "--info" of a second of a quiet tone saved as a 16-bit WAV with these markers.
testutil::Result info_with_markers(const std::string& path, const std::vector<codec::Marker>& markers) {
  codec::Audio audio;
  audio.rate = 8000;
  audio.channels = {std::vector<float>(8000, 0.25f)};
  audio.markers = markers;
  std::string error;
  codec::ExportOptions options;
  options.bits = 16;
  if (codec::save(path, audio, options, &error) != codec::ok) {
    ADD_FAILURE() << error;
    return {};
  }
  return orvl({"--info", path});
}

class ConsoleCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have("sox")) GTEST_SKIP() << "sox missing";
  }
  TempDir dir;
};

TEST_F(ConsoleCommands, InfoLines) {
  struct Case {
    const char* sox;
    int rate;
    const char* format_line;
    int channel_lines;
    bool plain_levels;  // false for the 5-channel file, whose downmix sums its inputs
  };
  const Case cases[] = {
      {"-r 44100 -b 16 -c 1", 44100, "Format:   WAV, 44100 Hz, 1 Kanaele (Datei: 1), 16 Bit\n", 1, true},
      {"-r 48000 -e floating-point -b 32 -c 2", 48000, "Format:   WAV, 48000 Hz, 2 Kanaele (Datei: 2), 32 Bit float\n", 2, true},
      {"-r 48000 -b 24 -c 5", 48000, "Format:   WAV, 48000 Hz, 2 Kanaele (Datei: 5), 24 Bit\n", 2, false},
  };
  for (const Case& c : cases) {
    const std::string f = dir / "t.wav";
    make(std::string("sox -n ") + c.sox + " '" + f + "' synth 1 sine 1000 vol 0.5");
    const auto r = orvl({"--info", f});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), c.format_line);
    EXPECT_NE(r.out.find("Laenge:   " + std::to_string(c.rate) + " Werte = 1.000 s\n"),
              std::string::npos)
        << r.out;
    if (c.plain_levels) {
      EXPECT_NE(r.out.find("Kanal 0:  Spitze -6.02 dBFS, RMS -9.03 dBFS, uebersteuert 0\n"), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.out.find("Kanal " + std::to_string(c.channel_lines) + ":"), std::string::npos) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nLautheit: -?[0-9]+\\.[0-9]{2} LUFS\n$"))) << r.out;
  }
}

TEST_F(ConsoleCommands, InfoOfMp3AndMarkers) {
  if (have("lame")) {
    const std::string mp3 = dir / "t.mp3";
    make("sox -n -r 44100 -c 2 -t wav - synth 2 sine 440 | lame --quiet - '" + mp3 + "'");
    const auto r = orvl({"--info", mp3});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Format:   MP3, 44100 Hz, 2 Kanaele (Datei: 2), 0 Bit\n", 0), 0u) << r.out;
  }
  // Marker names from a file are printed with control characters made harmless.
  const auto r = info_with_markers(dir / "m.wav", {{100, "Anfang"}, {4000, "evil\x1b[2J\x7f"}});
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("LUFS\nMarke 1:  100 \"Anfang\"\nMarke 2:  4000 \"evil?[2J?\"\n"), std::string::npos) << r.out;
}

TEST_F(ConsoleCommands, BpmAndFailures) {
  const std::string clicks = dir / "clicks.wav";
  // 30 s of clicks at 90 BPM: a short noise burst every 2/3 s (alternative: double the tempo).
  make("sox -n -r 44100 -c 1 '" + dir / "click.wav" + "' synth 0.03 whitenoise fade 0 0.03 0.03 pad 0 0.636667");
  make("sox '" + dir / "click.wav" + "' '" + clicks + "' repeat 44");
  auto r = orvl({"--bpm", clicks});
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(std::regex_match(r.out, std::regex("(89\\.[5-9]|90\\.[0-5]) BPM \\(Sicherheit [01]\\.[0-9]{2}, oder 1(79\\.[0-9]|80\\.[0-9])\\)\n"))) << r.out;

  make("sox -n -r 44100 -c 1 '" + dir / "silence.wav" + "' trim 0 10");
  r = orvl({"--bpm", dir / "silence.wav"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0.0 BPM (Sicherheit 0.00, oder 0.0)\n");

  testutil::write_text(dir / "junk.wav", "this is no audio file at all, just text");
  for (const char* cmd : {"--info", "--bpm"}) {
    r = orvl({cmd, dir / "junk.wav"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("FEHLER: err.", 0), 0u) << r.out;
  }
}

TEST_F(ConsoleCommands, ConvertToEveryFormatAndOptionRules) {
  const std::string in = dir / "in.wav";
  make("sox -n -r 48000 -b 16 -c 2 '" + in + "' synth 2 sine 440 vol 0.5");
  for (const char* ext : {"wav", "aiff", "flac", "ogg", "opus", "mp3"}) {
    const std::string out = dir / (std::string("out.") + ext);
    const auto r = orvl({"--convert", in, out});
    ASSERT_EQ(r.status, 0) << ext << ": " << r.out;
    EXPECT_EQ(r.out, "OK: " + out + "\n");
    codec::Audio back;
    codec::SourceInfo info;
    std::string error;
    ASSERT_EQ(codec::load(out, &back, &info, &error), codec::ok) << ext << " " << error;
    EXPECT_NEAR(static_cast<double>(back.channels[0].size()) / back.rate, 2.0, 0.06) << ext;
  }
  // Default 24 bits; "--bits" before the command counts; a trailing "--bits" has no value.
  auto bits_of = [&](const std::vector<std::string>& args) {
    const auto r = orvl(args);
    EXPECT_EQ(r.status, 0) << r.out;
    codec::Audio back;
    codec::SourceInfo info;
    std::string error;
    codec::load(dir / "o.wav", &back, &info, &error);
    return info.bits;
  };
  EXPECT_EQ(bits_of({"--convert", in, dir / "o.wav"}), 24);
  EXPECT_EQ(bits_of({"--bits", "16", "--convert", in, dir / "o.wav"}), 16);
  EXPECT_EQ(bits_of({"--convert", in, dir / "o.wav", "--bits", "32", "--bits"}), 32);
  EXPECT_EQ(bits_of({"--convert", in, dir / "o.wav", "--bits"}), 24);

  auto r = orvl({"--convert", in, dir / "out.xyz"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "FEHLER: Zielformat unbekannt (Endung)\n");
  r = orvl({"--convert", dir / "missing.wav", dir / "out.xyz"});  // the input is loaded first
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("FEHLER beim Laden: ", 0), 0u) << r.out;
  r = orvl({"--convert", in, dir / "no/such/dir/out.wav"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("FEHLER beim Schreiben: err.write", 0), 0u) << r.out;
  r = orvl({"--convert", in});
  EXPECT_EQ(r.status, 2);
  r = orvl({"--convert", in, dir / "x.mp3"}, {"ORVL_NO_LAME=1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("FEHLER beim Schreiben: err.no_lame", 0), 0u) << r.out;
}

// ---- Conversion never damages what it replaces ----

namespace fs = std::filesystem;

std::string mode_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "missing";
  char text[8];
  std::snprintf(text, sizeof text, "%03o", st.st_mode & 0777);
  return text;
}

// Every file in the folder whose name ends in the temporary suffix.
std::vector<std::string> leftovers(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name.size() > 9 && name.compare(name.size() - 9, 9, ".orvl-tmp") == 0) found.push_back(name);
  }
  return found;
}

TEST_F(ConsoleCommands, ConvertOverTheInputIsRefused) {
  const std::string in = dir / "song.wav";
  make("sox -n -r 44100 -b 16 -c 2 '" + in + "' synth 1 sine 440 vol 0.5");
  const std::string original = testutil::read_text(in);
  fs::create_directory(dir / "sub");
  fs::create_symlink(in, dir / "link.wav");
  fs::create_symlink("../song.wav", dir / "sub/rel.flac");
  fs::create_hard_link(in, dir / "hard.aiff");
  struct Case {
    std::string input, output;
  };
  const Case cases[] = {
      {in, in},
      {in, dir.path() + "/./sub/../song.wav"},
      {in, dir / "link.wav"},           // the output is a link to the input
      {dir / "link.wav", in},           // the input is a link to the output
      {in, dir / "sub/rel.flac"},       // a relative link, another format
      {in, dir / "hard.aiff"},          // a second name of the same file
  };
  for (const Case& c : cases) {
    const auto r = orvl({"--convert", c.input, c.output});
    EXPECT_EQ(r.status, 2) << c.output;
    EXPECT_EQ(r.out, "FEHLER: Ausgabe und Eingabe sind dieselbe Datei\n") << c.output;
    EXPECT_EQ(testutil::read_text(in), original) << c.output;
    EXPECT_TRUE(leftovers(dir.path()).empty() && leftovers(dir / "sub").empty()) << c.output;
  }
  EXPECT_TRUE(fs::is_symlink(dir / "link.wav"));
}

TEST_F(ConsoleCommands, ConvertThatFailsLeavesTheOldOutputAndNoPartialFile) {
  const std::string in = dir / "in.wav";
  make("sox -n -r 44100 -b 16 -c 2 '" + in + "' synth 10 whitenoise vol 0.5");
  const std::string old_text = "the previous content of the output";
  // A file size limit stands in for a full disk: every writer runs out of room after 64 KiB.
  for (const char* ext : {"wav", "aiff", "flac", "ogg", "opus", "mp3"}) {
    for (const bool existing : {true, false}) {
      const std::string out = dir / (std::string("out.") + ext);
      fs::remove(out);
      if (existing) testutil::write_text(out, old_text);
      const auto r = run_program({"/usr/bin/prlimit", "--fsize=65536", ORVL_TEST_BINARY, "--convert", in, out});
      EXPECT_EQ(r.status, 1) << ext << ": " << r.out << r.err;
      EXPECT_EQ(r.out.rfind("FEHLER beim Schreiben: err.", 0), 0u) << ext << ": " << r.out;
      if (existing)
        EXPECT_EQ(testutil::read_text(out), old_text) << ext;
      else
        EXPECT_FALSE(fs::exists(out)) << ext;
      EXPECT_TRUE(leftovers(dir.path()).empty()) << ext;
    }
  }
  // A writer that refuses before writing (no MP3 encoder) leaves nothing either.
  testutil::write_text(dir / "x.mp3", old_text);
  const auto r = orvl({"--convert", in, dir / "x.mp3"}, {"ORVL_NO_LAME=1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(testutil::read_text(dir / "x.mp3"), old_text);
  EXPECT_TRUE(leftovers(dir.path()).empty());
  // A folder of the output's name is not replaced.
  fs::create_directory(dir / "folder.wav");
  EXPECT_EQ(orvl({"--convert", in, dir / "folder.wav"}).status, 1);
  EXPECT_TRUE(fs::is_directory(dir / "folder.wav"));
  EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST_F(ConsoleCommands, ConvertKeepsPermissionsAndLinks) {
  const std::string in = dir / "in.wav";
  make("sox -n -r 44100 -b 16 -c 1 '" + in + "' synth 1 sine 440 vol 0.5");
  struct Case {
    const char* name;
    unsigned mode;  // 0: no file before
    const char* expected;
  };
  const Case cases[] = {{"a.flac", 0640, "640"}, {"b.wav", 0604, "604"}, {"c.ogg", 0444, "444"}, {"d.aiff", 0, "644"}};
  const mode_t old_mask = ::umask(022);
  for (const Case& c : cases) {
    const std::string out = dir / c.name;
    if (c.mode) {
      testutil::write_text(out, "old");
      fs::permissions(out, static_cast<fs::perms>(c.mode));
    }
    const auto r = orvl({"--convert", in, out});
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.out;
    EXPECT_EQ(mode_of(out), c.expected) << c.name;
    EXPECT_NE(testutil::read_text(out), "old") << c.name;
  }
  ::umask(old_mask);
  // Converting to a link replaces the file it points to; the link stays a link.
  fs::create_directory(dir / "real");
  testutil::write_text(dir / "real/target.flac", "old");
  fs::create_symlink("real/target.flac", dir / "link.flac");
  EXPECT_EQ(orvl({"--convert", in, dir / "link.flac"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir / "link.flac"));
  codec::Audio back;
  codec::SourceInfo info;
  std::string error;
  EXPECT_EQ(codec::load(dir / "real/target.flac", &back, &info, &error), codec::ok) << error;
  EXPECT_TRUE(leftovers(dir / "real").empty() && leftovers(dir.path()).empty());
}

pid_t start(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {ORVL_TEST_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> raw;
    for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    ::execv(raw[0], raw.data());
    ::_exit(127);
  }
  return pid;
}

TEST_F(ConsoleCommands, ConvertStoppedBySignalLeavesTheOldOutputAndNoPartialFile) {
  const std::string in = dir / "long.wav";
  make("sox -n -r 48000 -b 16 -c 2 '" + in + "' synth 300 whitenoise vol 0.3");
  const std::string old_text = "the previous content of the output";
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (const bool existing : {true, false}) {
      const std::string out = dir / "out.opus";
      fs::remove(out);
      if (existing) testutil::write_text(out, old_text);
      const pid_t pid = start({"--convert", in, out});
      // Stop it once encoding has begun: its output (temporary or not) has grown.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      std::error_code ec;
      while (std::chrono::steady_clock::now() < deadline) {
        const bool tmp_grew = fs::file_size(out + ".orvl-tmp", ec) > 0 && !ec;
        const bool out_changed = fs::exists(out) ? testutil::read_text(out) != (existing ? old_text : "") : false;
        if (tmp_grew || out_changed) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      ::kill(pid, sig);
      int status = 0;
      ::waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << " status " << status;
      if (existing)
        EXPECT_EQ(testutil::read_text(out), old_text) << sig;
      else
        EXPECT_FALSE(fs::exists(out)) << sig;
      EXPECT_TRUE(leftovers(dir.path()).empty()) << sig;
    }
  }
}

// ---- Inputs that are no files, memory, text from files, option values, the Opus encoder ----

TEST_F(ConsoleCommands, InputThatIsNoRegularFileIsRefusedAtOnce) {
  ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.flac");
  for (const std::string& input : {dir / "pipe.wav", dir / "folder.flac", std::string("/dev/zero")}) {
    struct Case {
      std::vector<std::string> args;
      const char* prefix;
    };
    const Case cases[] = {{{"--info", input}, "FEHLER: "},
                          {{"--bpm", input}, "FEHLER: "},
                          {{"--convert", input, dir / "out.wav"}, "FEHLER beim Laden: "}};
    for (const Case& c : cases) {
      std::vector<std::string> argv = {"/usr/bin/timeout", "20", ORVL_TEST_BINARY};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      const auto r = run_program(argv);
      EXPECT_EQ(r.status, 1) << input << " " << c.args[0];
      EXPECT_EQ(r.out, std::string(c.prefix) + "err.read|not a regular file\n") << input << " " << c.args[0];
    }
  }
  EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

TEST_F(ConsoleCommands, TempoOnTooLittleMemoryIsReported) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space limit does not work under the sanitizers";
#endif
  // 30 minutes of clicks: the tempo detection needs more than the file's audio once more.
  make("sox -n -r 8000 -b 16 -c 1 '" + dir / "click.wav" + "' synth 0.03 whitenoise fade 0 0.03 0.03 pad 0 0.47");
  make("sox '" + dir / "click.wav" + "' '" + dir / "clicks.wav" + "' repeat 3599");
  const std::vector<std::string> env = {"HOME=" + dir.path(), "XDG_CONFIG_HOME=" + dir / "config"};
  auto limited = [&](long mib, const char* command) {
    return run_program({"/usr/bin/prlimit", "--as=" + std::to_string(mib << 20), ORVL_TEST_BINARY, command, dir / "clicks.wav"}, env);
  };
  // The smallest address space (in steps of 8 MiB) in which the file loads and is measured.
  long mib = 24;
  while (mib < 2048 && limited(mib, "--info").status != 0) mib += 8;
  ASSERT_LT(mib, 2048);
  const auto r = limited(mib + 8, "--bpm");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out, "FEHLER: err.memory|bad_alloc\n");
  EXPECT_FALSE(fs::exists(dir / "config")) << "a crash report was written";
  EXPECT_EQ(limited(mib + 256, "--bpm").status, 0);
}

TEST_F(ConsoleCommands, TextFromFilesAndArgumentsCannotSteerTheTerminal) {
  struct Case {
    const char* name;
    const char* shown;
  };
  const Case cases[] = {
      {"csi\x9b" "2J", "csi?2J"},                      // a C1 control as a raw byte
      {"csi\xc2\x9b" "2J", "csi?2J"},                  // the same as UTF-8 (U+009B)
      {"nel\xc2\x85|\xc2\x80|\xc2\x9f", "nel?|?|?"},   // the ends of the C1 range
      {"txt.exe\xe2\x80\xaegpj", "txt.exe?gpj"},        // right-to-left override
      {"a\xe2\x80\xaa\xe2\x80\xac", "a??"},            // embedding and pop
      {"b\xe2\x81\xa6" "x\xe2\x81\xa9", "b?x?"},       // isolates
      {"bad\xff\xfe", "bad??"},                          // not UTF-8 at all
      {"over\xc0\xaf", "over??"},                        // an overlong "/"
      {"surrogate\xed\xa0\x80", "surrogate???"},
      {"cut\xe2\x82", "cut??"},                          // a sequence cut short
      {"esc\x1b[31m", "esc?[31m"},
      {"Gr\xc3\xb6\xc3\x9f" "e \xe2\x99\xaa \xf0\x9f\x8e\xb5 \xe2\x80\x8f", "Gr\xc3\xb6\xc3\x9f" "e \xe2\x99\xaa \xf0\x9f\x8e\xb5 \xe2\x80\x8f"},
  };
  std::vector<codec::Marker> markers;
  for (size_t i = 0; i < std::size(cases); ++i) markers.push_back({static_cast<int64_t>(i * 100), cases[i].name});
  const auto r = info_with_markers(dir / "m.wav", markers);
  ASSERT_EQ(r.status, 0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string line = "Marke " + std::to_string(i + 1) + ":  " + std::to_string(i * 100) + " \"" + cases[i].shown + "\"\n";
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  }
  // The output name of a conversion and an unknown option come from the command line.
  const auto ok = orvl({"--convert", dir / "m.wav", dir / "x\x1b]0;title\x07\xe2\x80\xae.wav"});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, "OK: " + dir / "x?]0;title??.wav" + "\n");
  const auto unknown = orvl({"--f\x1b[2Jx\xc2\x9b"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.out.rfind("Unbekannter Schalter: --f?[2Jx?\n", 0), 0u) << unknown.out;
}

TEST_F(ConsoleCommands, HugeOptionValuesSaturate) {
  const std::string in = dir / "noise.wav";
  make("sox -n -r 48000 -b 16 -c 2 '" + in + "' synth 2 whitenoise vol 0.5");
  auto converted = [&](const std::string& out, const std::vector<std::string>& options) {
    std::vector<std::string> args = {"--convert", in, out};
    args.insert(args.end(), options.begin(), options.end());
    const auto r = orvl(args);
    EXPECT_EQ(r.status, 0) << r.out;
    return r.status == 0;
  };
  // Opus bit rate from the file size: 2 s at the 510 kbit/s ceiling against the 6 kbit/s floor.
  struct Rate {
    const char* kbps;
    bool high;
  };
  for (const Rate& c : {Rate{"2147483648", true}, Rate{"99999999999999999999999", true}, Rate{"4294967302", true},
                        Rate{"-2147483649", false}, Rate{"-99999999999999999999999", false}}) {
    const std::string out = dir / "o.opus";
    if (!converted(out, {"--kbps", c.kbps})) continue;
    const auto bytes = fs::file_size(out);
    if (c.high)
      EXPECT_GT(bytes, 80000u) << c.kbps;
    else
      EXPECT_LT(bytes, 6000u) << c.kbps;
  }
  // A bit depth beyond int gives the 24-bit default of a value other than 16 and 32, not a wrap.
  for (const char* bits : {"4294967312", "4294967328", "-4294967280"}) {
    if (!converted(dir / "o.wav", {"--bits", bits})) continue;
    codec::Audio back;
    codec::SourceInfo info;
    std::string error;
    ASSERT_EQ(codec::load(dir / "o.wav", &back, &info, &error), codec::ok) << error;
    EXPECT_EQ(info.bits, 24) << bits;
    EXPECT_FALSE(info.is_float) << bits;
  }
  // A quality beyond float is the highest quality; "nan" counts as no number (0).
  for (const char* quality : {"1e39", "-1e39", "nan", "inf"}) EXPECT_TRUE(converted(dir / "o.ogg", {"--quality", quality})) << quality;
}

TEST_F(ConsoleCommands, OpusExportIsCleanUnderValgrind) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "valgrind cannot run a sanitizer build";
#endif
  if (!have("valgrind")) GTEST_SKIP() << "valgrind missing";
  // The encoder library resamples other rates itself: both of its paths.
  for (const char* format : {"-r 48000 -c 2", "-r 44100 -c 1"}) {
    const std::string in = dir / "short.wav";
    make(std::string("sox -n ") + format + " -b 16 '" + in + "' synth 0.5 sine 440 vol 0.5");
    const auto r = run_program({"/usr/bin/valgrind", "-q", "--error-exitcode=99", ORVL_TEST_BINARY, "--convert", in, dir / "out.opus"});
    EXPECT_EQ(r.status, 0) << format << "\n" << r.err;
    EXPECT_EQ(r.err, "") << format;
  }
}

}  // namespace
