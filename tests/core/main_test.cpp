// The executable's dispatch, version line, usage text and format list, run as a real process.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "core/codec.h"
#include "tests/support/process_util.h"

namespace {

const std::string kUsage =
    "Orvantel \xE2\x80\x94 Audio-Editor\n"
    "\n"
    "  orvantel [Datei]                       Editor starten (optional mit Datei)\n"
    "  --info <Datei>                         Format, Laenge, Pegel ausgeben\n"
    "  --convert <ein> <aus> [--bits N] [--kbps N] [--quality Q]\n"
    "                                         umwandeln (Format aus der Endung)\n"
    "  --formats                              Formate und Bibliotheken\n"
    "  --bpm <Datei>                          Tempo ermitteln\n"
    "  --selftest                             Selbsttest (ohne Fenster)\n"
    "  --version, --help\n";

const std::string kVersion = "Orvantel 1.0.1 (Build 1072)\n";

const std::string kFormatRows =
    "WAV         laden: ja   speichern: ja\n"
    "AIFF        laden: ja   speichern: ja\n"
    "FLAC        laden: ja   speichern: ja\n"
    "Ogg Vorbis  laden: ja   speichern: ja\n"
    "Opus        laden: ja   speichern: ja\n";

testutil::Result run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv = {ORVL_TEST_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return testutil::run_program(argv, env);
}

bool lame_installed() {
  void* handle = ::dlopen("libmp3lame.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (!handle) handle = ::dlopen("libmp3lame.so.0", RTLD_NOW);
  return handle != nullptr;
}

struct DispatchCase {
  std::vector<std::string> args;
  std::string out;
  int status;
};

TEST(Dispatch, CommandsWinByPresenceAndPosition) {
  const std::string unknown = "Unbekannter Schalter: --bogus\n\n" + kUsage;
  const std::vector<DispatchCase> cases = {
      {{"--version"}, kVersion, 0},
      {{"--help", "--version"}, kVersion, 0},
      {{"a.wav", "--bogus", "--version"}, kVersion, 0},
      {{"--help"}, kUsage, 0},
      {{"-h"}, kUsage, 0},
      {{"--selftest", "-h"}, kUsage, 0},
      // The editor path, here without a video driver: the window cannot start.
      {{}, "", 1},
      {{"a.wav", "-x"}, "", 1},  // single-dash arguments are file paths
      {{"--info"}, "", 2},
      {{"x.wav", "--bpm"}, "", 2},
      {{"--convert", "a.wav"}, "", 2},
      {{"a.wav", "--bogus"}, unknown, 2},
      {{"--bogus", "--bpm"}, "", 2},  // a file command is looked for before unknown switches
      {{"--"}, "Unbekannter Schalter: --\n\n" + kUsage, 2},
      {{"--version=1"}, "Unbekannter Schalter: --version=1\n\n" + kUsage, 2},
      {{"--HELP"}, "Unbekannter Schalter: --HELP\n\n" + kUsage, 2},
  };
  testutil::TempDir home;
  const std::vector<std::string> env = {"SDL_VIDEODRIVER=orvl-none", "XDG_CONFIG_HOME=" + home.path(),
                                        "XDG_CACHE_HOME=" + home.path(), "HOME=" + home.path()};
  for (const DispatchCase& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += "[" + a + "]";
    const testutil::Result r = run(c.args, env);
    EXPECT_EQ(r.out, c.out) << joined;
    EXPECT_EQ(r.status, c.status) << joined;
    EXPECT_EQ(r.err, "") << joined;
  }
}

// The dispatch picks the first file command and hands it the arguments right after it; which one
// ran shows in its output (the files differ in rate).
TEST(Dispatch, FirstFileCommandTakesTheArgumentsAfterIt) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox missing";
  testutil::TempDir dir;
  for (auto [name, rate] : {std::pair{"a.wav", 44100}, std::pair{"b.wav", 22050}, std::pair{"c.wav", 8000}}) {
    const std::string cmd = "sox -n -r " + std::to_string(rate) + " '" + (dir / name) + "' synth 0.5 sine 440";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  struct Case {
    std::vector<std::string> args;
    std::string out_start;
  };
  const std::string a = dir / "a.wav", b = dir / "b.wav", c = dir / "c.wav";
  const std::vector<Case> cases = {
      {{a, "--info", b, "--bpm", c}, "Format:   WAV, 22050 Hz"},
      {{"--bpm", a, "--info", b}, "0.0 BPM"},
      {{"--info", a, "--bogus", "--more"}, "Format:   WAV, 44100 Hz"},
      {{"--kbps", "128", "--convert", a, dir / "b.flac", "--bits"}, "OK: " + dir / "b.flac"},
      {{"--convert", "--info", "x"}, "FEHLER beim Laden: "},
  };
  for (const Case& k : cases) {
    const testutil::Result r = run(k.args);
    EXPECT_EQ(r.out.rfind(k.out_start, 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("Unbekannter Schalter"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

// An unusable TMPDIR makes the self-test stop at once, which is enough to see that it won.
TEST(Dispatch, SelftestWinsOverFormats) {
  const testutil::Result r = run({"--formats", "--selftest"}, {"TMPDIR=/nonexistent-orvl-tmp"});
  EXPECT_EQ(r.out.rfind("Selbsttest abgebrochen", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("laden: ja"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
}

TEST(Formats, SixRowsAndTheLibraryLine) {
  if (!lame_installed()) GTEST_SKIP() << "libmp3lame.so.0 is not installed";
  ::unsetenv("ORVL_NO_LAME");  // for this process's own line below
  const testutil::Result r = run({"--formats", "ignored.wav"}, {"ORVL_NO_LAME"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The test process links the same codec libraries, so its line must be the program's.
  EXPECT_EQ(r.out, kFormatRows + "MP3         laden: ja   speichern: ja (LAME)\n\n" +
                       codec::library_versions() + "\n");
  for (const char* name : {"libsndfile ", ", libmpg123 ", ", libFLAC ", "libVorbis ", ", libopus ",
                           ", libopusenc ", ", LAME 3."})
    EXPECT_NE(r.out.find(name), std::string::npos) << name;
}

TEST(Formats, NoLameSwitchIsReadByItsFirstCharacter) {
  if (!lame_installed()) GTEST_SKIP() << "libmp3lame.so.0 is not installed";
  const std::string absent = "MP3         laden: ja   speichern: nein (libmp3lame fehlt)\n";
  const std::string present = "MP3         laden: ja   speichern: ja (LAME)\n";
  struct Case {
    const char* env;
    bool loaded;
  };
  for (const Case& c : {Case{"ORVL_NO_LAME=1", false}, Case{"ORVL_NO_LAME=1yes", false},
                        Case{"ORVL_NO_LAME=0", true}, Case{"ORVL_NO_LAME=", true},
                        Case{"ORVL_NO_LAME= 1", true}}) {
    const testutil::Result r = run({"--formats"}, {c.env});
    EXPECT_EQ(r.status, 0) << c.env;
    EXPECT_NE(r.out.find(kFormatRows + (c.loaded ? present : absent)), std::string::npos)
        << c.env << "\n" << r.out;
    const std::string tail = c.loaded ? ", LAME 3." : ", LAME \xE2\x80\x94\n";
    EXPECT_NE(r.out.find(tail), std::string::npos) << c.env << "\n" << r.out;
  }
}

// A stand-in encoder library, built here, shows how the loader judges missing symbols.
TEST(Formats, LoaderNeedsEveryRequiredSymbol) {
  testutil::TempDir dir;
  const char* kAll[] = {"lame_init",        "lame_set_num_channels",
                        "lame_set_in_samplerate", "lame_set_brate",
                        "lame_set_mode",    "lame_set_quality",
                        "lame_set_VBR",     "lame_set_VBR_q",
                        "lame_init_params", "lame_encode_buffer_ieee_float",
                        "lame_encode_flush", "lame_get_lametag_frame",
                        "lame_close"};
  struct Case {
    const char* omit;
    bool usable;
  };
  for (const Case& c : {Case{"lame_get_lametag_frame", true}, Case{"get_lame_version", false},
                        Case{"lame_close", false}, Case{"lame_init", false}}) {
    std::string source;
    for (const char* symbol : kAll)
      if (std::string(symbol) != c.omit) source += "int " + std::string(symbol) + "(void) { return 0; }\n";
    if (std::string(c.omit) != "get_lame_version")
      source += "const char* get_lame_version(void) { return \"9.99-test\"; }\n";
    const std::string folder = dir / c.omit;
    std::filesystem::create_directory(folder);
    testutil::write_text(folder + "/fake.c", source);
    const testutil::Result cc = testutil::run_program(
        {"/usr/bin/cc", "-shared", "-fPIC", "-o", folder + "/libmp3lame.so.0", folder + "/fake.c"});
    ASSERT_EQ(cc.status, 0) << cc.err;
    const testutil::Result r = run({"--formats"}, {"ORVL_NO_LAME", "LD_LIBRARY_PATH=" + folder});
    EXPECT_EQ(r.status, 0);
    if (c.usable) {
      EXPECT_NE(r.out.find("speichern: ja (LAME)\n"), std::string::npos) << c.omit;
      EXPECT_NE(r.out.find(", LAME 9.99-test\n"), std::string::npos) << c.omit;
    } else {
      EXPECT_NE(r.out.find("speichern: nein (libmp3lame fehlt)\n"), std::string::npos) << c.omit;
      EXPECT_NE(r.out.find(", LAME \xE2\x80\x94\n"), std::string::npos) << c.omit;
    }
  }
}

}  // namespace
