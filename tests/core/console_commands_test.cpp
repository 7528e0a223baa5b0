// The console file commands on real files made by sox and lame, through the real executable.
#include <gtest/gtest.h>

#include <regex>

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
  codec::Audio audio;
  audio.rate = 8000;
  audio.channels = {std::vector<float>(8000, 0.25f)};
  audio.markers = {{100, "Anfang"}, {4000, "evil\x1b[2J\x7f"}};
  std::string error;
  codec::ExportOptions options;
  options.bits = 16;
  ASSERT_EQ(codec::save(dir / "m.wav", audio, options, &error), codec::ok) << error;
  const auto r = orvl({"--info", dir / "m.wav"});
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

}  // namespace
