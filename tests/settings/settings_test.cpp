// Settings text rules, the sealed container, and the settings file's fallback chain and saves.
#include "settings/settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/logger.h"
#include "core/paths.h"
#include "settings/save_crypt.h"
#include "settings/theme.h"
#include "tests/support/process_util.h"

namespace fs = std::filesystem;

namespace {

// Starts from default settings, so a line that is ignored shows up as the default value in the
// result.
Settings read_text(const std::string& text) {
  Settings s;
  settings::deserialize(text, &s);
  return s;
}

// A private configuration folder for one test.
struct ConfigDir {
  testutil::TempDir tmp;
  // Declared after tmp because it copies the path from it during initialisation.
  std::string dir = tmp.path();
  ConfigDir() {
    ::chmod(dir.c_str(), 0755);  // reachable by the unprivileged child of the permission test
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  ~ConfigDir() { ::unsetenv("XDG_CONFIG_HOME"); }
  // Asks for the path on every call, so it follows the XDG_CONFIG_HOME set by the constructor.
  std::string file() const { return settings::file_path(); }
};

// Looks only at the last 50 lines, so the check has to come soon after the action that logs.
bool log_has(const std::string& needle) {
  for (const std::string& line : logger::tail(50))
    if (line.find(needle) != std::string::npos) return true;
  return false;
}

TEST(SettingsText, KeyRules) {
  // Without a language line the field stays empty; a refused value, such as the nine characters
  // further down, becomes "auto" instead.
  EXPECT_EQ(read_text("").language, "");
  EXPECT_EQ(read_text("theme=Dark").theme, "dark");
  EXPECT_EQ(read_text("theme=light").theme, "light");
  // Fractions are cut off, not rounded.
  EXPECT_EQ(read_text("rec_channels=1.9").rec_channels, 1);
  // A rate out of range is not moved to the nearest limit but replaced by 48000.
  EXPECT_EQ(read_text("rec_rate=7999").rec_rate, 48000);
  EXPECT_EQ(read_text("rec_rate=abc").rec_rate, 48000);
  EXPECT_EQ(read_text("rec_rate=48000Hz").rec_rate, 48000);
  // Hexadecimal is accepted: 0x5622 is 22050.
  EXPECT_EQ(read_text("rec_rate=0x5622").rec_rate, 22050);
  // Unlike the rate, the gain is clamped: 60 becomes 48. Numbers too large for a float behave
  // differently, and both 1e39 and -1e39 end at -48. The words "nan" and "inf" are refused and
  // leave the default of 3.
  EXPECT_EQ(read_text("gain_db=60").gain_db, 48);
  EXPECT_EQ(read_text("gain_db=-1e39").gain_db, -48);
  EXPECT_EQ(read_text("gain_db=1e39").gain_db, -48);
  EXPECT_EQ(read_text("gain_db=nan").gain_db, 3);
  EXPECT_EQ(read_text("gain_db=inf").gain_db, 3);
  EXPECT_EQ(read_text("exp_bits=20").exp.bits, 24);
  EXPECT_EQ(read_text("exp_bits=33").exp.bits, 24);
  EXPECT_EQ(read_text("exp_bits=16").exp.bits, 16);
  EXPECT_FALSE(read_text("win_max=true").win_max);
  EXPECT_TRUE(read_text("win_max=1").win_max);
  EXPECT_EQ(read_text("language=zh_TW").language, "zh_TW");
  EXPECT_EQ(read_text("language=123456789").language, "auto");
  // When a key appears twice, the later line wins.
  EXPECT_EQ(read_text("snap=2\nsnap=5").snap, 5);
  // One control byte rejects the whole value instead of being cut out; 0x7f counts as one, while
  // UTF-8 bytes above it are kept.
  EXPECT_EQ(read_text("output=a\rb").output, "");
  EXPECT_EQ(read_text("output=Ger\xc3\xa4t").output, "Ger\xc3\xa4t");
  EXPECT_EQ(read_text("open_dir=/a\x7f").open_dir, "");
  EXPECT_EQ(read_text("no equals sign\nfollow=0").follow, false);
  // 33 digits are refused as too long and leave the default; a value that was read and clamped
  // would give 48.
  EXPECT_EQ(read_text("gain_db=" + std::string(33, '1')).gain_db, 3);
  EXPECT_EQ(read_text("exp_fmt=3").exp.format, codec::Format::flac);
  EXPECT_EQ(read_text("exp_fmt=7").exp.format, codec::Format::wav);
}

TEST(SettingsText, ListsAndSessions) {
  EXPECT_EQ(read_text("recent=2\nrecent0=/a\nrecent1=/a").recent, std::vector<std::string>{"/a"});
  // A count above the limit discards the whole list, even though recent0 is valid.
  EXPECT_TRUE(read_text("recent=11\nrecent0=/a").recent.empty());
  // The missing recent1 is skipped and the entries after it move up.
  EXPECT_EQ(read_text("recent=3\nrecent0=/a\nrecent2=/c").recent, (std::vector<std::string>{"/a", "/c"}));

  // Five sessions are announced, but the one with an empty path is dropped, so session2, session3
  // and session4 land at indexes 1, 2 and 3. The view of session2 has three numbers instead of
  // four, and its zoom stays 0.
  const Settings s = read_text(
      "session=5\nsession0=/p0\nsession1=\nsession2=/p2\nsession2_v=1,2,3\n"
      "session3=/p3\nsession3_v=5,100,900,800\nsession4=/p4\nsession4_v=1,2,-3,4\nsession_cur=3");
  ASSERT_EQ(s.sessions.size(), 4u);
  EXPECT_EQ(s.sessions[0].path, "/p0");
  EXPECT_EQ(s.sessions[1].path, "/p2");
  EXPECT_EQ(s.sessions[1].samples_per_px, 0);
  EXPECT_EQ(s.sessions[2].view_start, 5);
  EXPECT_EQ(s.sessions[2].samples_per_px, 100);
  EXPECT_EQ(s.sessions[2].sel_start, 900);
  // The stored end of 800 lies before the start of 900 and is raised to it, so a selection cannot
  // run backwards.
  EXPECT_EQ(s.sessions[2].sel_end, 900);
  EXPECT_EQ(s.sessions[3].view_start, 0);  // a negative piece stops the reading
  EXPECT_EQ(s.session_cur, 3);
  EXPECT_EQ(read_text("session_cur=3").session_cur, 0);  // only with a session count
  EXPECT_TRUE(read_text("session=41\nsession0=/x").sessions.empty());
}

TEST(SettingsText, WriteReadWriteIsIdentical) {
  Settings s;
  s.language = "de";
  s.theme = "light";
  s.win_x = 12;
  s.win_max = true;
  s.recent = {"/home/u/a.wav", "/home/u/\xc3\xa4 b.flac"};
  s.open_dir = "/home/u";
  s.output = "alsa_output.pci";
  s.snap = 4;
  s.exp.format = codec::Format::opus;
  s.exp.quality = 2.5f;
  s.exp.kbps = 96;
  s.gain_db = -0.001f;
  s.gen_seconds = 36000;
  s.gen_freq = 1e-3f + 1;
  s.sessions = {{"/x.wav", 1234567, 0.25, 10, 20}, {"/y.wav", 0, 512, 0, 0}};
  s.session_cur = 1;
  s.last_fx = 2;
  const std::string text = settings::serialize(s);
  // 36000 must appear as plain digits. Numbers keep six significant digits, so 1234567 is written
  // as 1.23457e+06 and comes back as 1234570. The text is therefore stable from the first write
  // on, even where a value loses precision.
  EXPECT_NE(text.find("gen_seconds=36000\n"), std::string::npos);
  EXPECT_NE(text.find("session0_v=1.23457e+06,0.25,10,20\n"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  const Settings back = read_text(text);
  EXPECT_EQ(settings::serialize(back), text);
  EXPECT_EQ(back.recent, s.recent);
  EXPECT_EQ(back.sessions[0].view_start, 1234570);
  // Covers the empty default language as well, which comes back as "auto" after a write and a
  // read.
  EXPECT_EQ(settings::serialize(Settings{}), settings::serialize(read_text(settings::serialize(Settings{}))));
}

TEST(SettingsText, ValuesWithControlBytesAreNeverWritten) {
  Settings s;
  // Written as it is, the line break would turn the rest of the path into a setting of its own,
  // here language=xx. Entries like this are left out, and their valid neighbours stay.
  s.recent = {"/evil\nlanguage=xx", "/good.wav"};
  s.sessions = {{"/tab\nsnap=6", 0, 0, 0, 0}, {"/ok.wav", 0, 0, 0, 0}};
  s.output = "dev\r";
  const Settings back = read_text(settings::serialize(s));
  EXPECT_EQ(back.recent, std::vector<std::string>{"/good.wav"});
  ASSERT_EQ(back.sessions.size(), 1u);
  EXPECT_EQ(back.sessions[0].path, "/ok.wav");
  EXPECT_EQ(back.language, "auto");
  EXPECT_EQ(back.snap, 0);
  EXPECT_EQ(back.output, "");
  EXPECT_TRUE(log_has("control characters"));
}

TEST(SealedContainer, RoundTripAndDamage) {
  const std::string empty = savecrypt::seal("");
  // Sealing adds 45 bytes even to an empty text, so anything shorter cannot be a complete
  // container.
  EXPECT_EQ(empty.size(), 45u);
  // Filled beforehand so that the check below proves open() really replaced it.
  std::string plain = "x";
  EXPECT_EQ(savecrypt::open(empty, &plain), 0);
  EXPECT_EQ(plain, "");
  // The results differ: 1 stands for empty input, 2 for data that is present but does not open.
  EXPECT_EQ(savecrypt::open("", &plain), 1);
  EXPECT_EQ(savecrypt::open(empty.substr(0, 44), &plain), 2);

  const std::string text = "recent=1\nrecent0=/home/u/a.wav\n";
  const std::string a = savecrypt::seal(text), b = savecrypt::seal(text);
  // Two seals of the same text differ, so sealed files cannot be compared to find out whether the
  // settings changed.
  EXPECT_NE(a, b);
  EXPECT_EQ(savecrypt::open(b, &plain), 0);
  EXPECT_EQ(plain, text);
  EXPECT_TRUE(savecrypt::looks_sealed(a));
  EXPECT_EQ(a.find("recent"), std::string::npos);
  EXPECT_EQ(savecrypt::open(a.substr(0, a.size() - 1), nullptr), 2);
  // Flips each bit in turn, header included. Every flip must be noticed, and no part of the text
  // may be left in the output.
  for (size_t i = 0; i < a.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string damaged = a;
      damaged[i] = static_cast<char>(damaged[i] ^ (1 << bit));
      ASSERT_EQ(savecrypt::open(damaged, &plain), 2) << "byte " << i << " bit " << bit;
      ASSERT_TRUE(plain.empty());
    }
  }
}

TEST(SealedContainer, KnownAnswer) {
  // Sealed once under the built-in key; a change of key or layout makes every user's file unreadable.
  const char* kHex =
      "4f52565101b5290c9b5f461bb5b36191f5fdb1c90d4f8c6f6bfc4628cd4ba6574f5ff7cf01efc6480080c30375"
      "429977aa63ba1ba115ca41ba";
  std::string sealed;
  for (const char* p = kHex; p[0] && p[1]; p += 2) sealed.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
  std::string plain;
  ASSERT_EQ(savecrypt::open(sealed, &plain), 0);
  EXPECT_EQ(plain, "theme=light\n");
}

TEST(SettingsFile, FallbackChain) {
  ConfigDir cfg;
  const std::string f = cfg.file();
  EXPECT_EQ(settings::load().theme, "dark");  // nothing at all: defaults

  // The second save turns the first file into the backup, so from here on /b.wav means the main
  // file was read and /a.wav the backup.
  Settings s;
  s.recent = {"/a.wav"};
  ASSERT_TRUE(settings::save(s));
  s.recent = {"/b.wav"};
  ASSERT_TRUE(settings::save(s));
  EXPECT_EQ(settings::load().recent, std::vector<std::string>{"/b.wav"});
  EXPECT_FALSE(fs::exists(f + ".tmp." + std::to_string(::getpid())));
  // Kept because the steps below overwrite the file and need a valid container to damage.
  const std::string sealed_b = testutil::read_text(f);

  testutil::write_text(f, "");  // empty: the backup, without moving the empty file aside
  EXPECT_EQ(settings::load().recent, std::vector<std::string>{"/a.wav"});
  EXPECT_TRUE(log_has("Settings loaded from the backup"));
  EXPECT_FALSE(fs::exists(f + ".manipuliert"));

  std::string damaged = sealed_b;
  // Flips one bit, so the file keeps its size and only its content gives the damage away.
  damaged[40] = static_cast<char>(damaged[40] ^ 0x10);
  testutil::write_text(f, damaged);
  EXPECT_EQ(settings::load().recent, std::vector<std::string>{"/a.wav"});
  EXPECT_TRUE(fs::exists(f + ".manipuliert"));
  EXPECT_FALSE(fs::exists(f));
  EXPECT_TRUE(log_has("Settings damaged - moved aside as " + f + ".manipuliert"));

  // Pads the file to one byte over 1 MiB. It is moved aside with its full size and replaces the
  // damaged copy from the step before.
  testutil::write_text(f, sealed_b + std::string(1048577 - sealed_b.size(), 'x'));
  settings::load();
  EXPECT_EQ(fs::file_size(f + ".manipuliert"), 1048577u);

  testutil::write_text(f + ".bak",
                       "garbage");  // damaged backup too: defaults, backup left in place
  testutil::write_text(f, "garbage");
  EXPECT_TRUE(settings::load().recent.empty());
  EXPECT_TRUE(fs::exists(f + ".bak"));
  EXPECT_EQ((fs::status(f + ".bak").permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(SettingsFile, AddRecent) {
  Settings s;
  for (const char* p : {"/c", "/b", "/a"}) settings::add_recent(&s, p);
  // Adding a known path moves it to the front instead of listing it twice: /a, /b, /c becomes /c,
  // /a, /b.
  settings::add_recent(&s, "/c");
  EXPECT_EQ(s.recent, (std::vector<std::string>{"/c", "/a", "/b"}));
  settings::add_recent(&s, "");
  EXPECT_EQ(s.recent.size(), 3u);
  // Ten new paths push out the three old ones, because the list stops at ten.
  for (int i = 0; i < 10; ++i) settings::add_recent(&s, "/n" + std::to_string(i));
  EXPECT_EQ(s.recent.size(), 10u);
  EXPECT_EQ(s.recent.front(), "/n9");
}

// A saver killed at any moment never leaves a state in which load falls back to the defaults,
// and two processes saving at once both leave readable settings.
TEST(SettingsFile, KilledAndConcurrentSavers) {
  ConfigDir cfg;
  Settings s;
  s.recent = {"/keep.wav"};
  ASSERT_TRUE(settings::save(s));
  // The wait grows from 2 ms to 30.5 ms, so the kill lands at different points of a save. SIGKILL
  // cannot be caught, so the child gets no chance to clean up.
  for (int round = 0; round < 20; ++round) {
    const pid_t child = ::fork();
    if (child == 0) {
      Settings c;
      c.recent = {"/keep.wav"};
      for (;;) settings::save(c);
    }
    ::usleep(2000 + 1500 * round);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Parent and child save the same list, so either the new or the previous file is a valid
    // result; an empty list would mean the defaults.
    ASSERT_EQ(settings::load().recent, std::vector<std::string>{"/keep.wav"}) << "round " << round;
  }
  pid_t kids[2];
  for (pid_t& k : kids) {
    k = ::fork();
    if (k == 0) {
      Settings c;
      c.recent = {"/keep.wav"};
      bool all = true;
      // save comes first in the expression, so it runs in every round even after one has failed.
      for (int i = 0; i < 200; ++i) all = settings::save(c) && all;
      ::_exit(all ? 0 : 1);
    }
  }
  for (pid_t k : kids) {
    int status = 0;
    ::waitpid(k, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(settings::load().recent, std::vector<std::string>{"/keep.wav"});
  settings::save(s);  // sweeps the killed children's temporary files
  for (const auto& e : fs::directory_iterator(fs::path(cfg.file()).parent_path()))
    EXPECT_EQ(e.path().filename().string().find("settings.dat.tmp"), std::string::npos) << e.path();
}

// Runs as an unprivileged user even under CI's root, through a forked child that drops to nobody.
TEST(SettingsFile, UnwritableFolderLeavesOldFiles) {
  ConfigDir cfg;
  Settings s;
  s.recent = {"/old.wav"};
  ASSERT_TRUE(settings::save(s));
  const std::string folder = fs::path(cfg.file()).parent_path();
  const std::string before = testutil::read_text(cfg.file());
  ::chmod(folder.c_str(), 0555);
  // The child is needed because dropping to another user cannot be undone in the test process.
  const pid_t child = ::fork();
  if (child == 0) {
    // The group goes first, since after setuid the process would no longer be allowed to change
    // it. Exit status 3 means the drop failed, 1 that the save succeeded against expectation and 2
    // that the log line is missing.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    Settings c;
    c.recent = {"/new.wav"};
    const bool saved = settings::save(c);
    ::_exit(saved ? 1 : (log_has("Settings not writable: " + folder + "/settings.dat.tmp.") ? 0 : 2));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::chmod(folder.c_str(), 0700);
  // Comes after the folder is writable again, because a failed assertion leaves the test at once.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testutil::read_text(cfg.file()), before);
}

TEST(Theme, PalettesAndBlending) {
  EXPECT_TRUE(theme::dark());
  EXPECT_EQ(theme::colors()->bg_top, 0xff0e1117u);
  EXPECT_EQ(theme::colors()->scrim, 0xb0000000u);
  EXPECT_EQ(theme::left_color(), 0xff46d2ffu);
  theme::set_dark(false);
  EXPECT_EQ(theme::colors()->accent, 0xffc8661au);
  EXPECT_EQ(theme::colors()->scrim, 0x80000000u);
  EXPECT_EQ(theme::right_color(), 0xffc46a12u);
  // The palette is shared by the whole process, so the dark default is put back.
  theme::set_dark(true);
  // Halfway from 0 to 255 is 127.5, which rounds up to 0x80. Positions outside 0 to 1 are clamped
  // to the nearer colour.
  EXPECT_EQ(theme::mix(0xff000000, 0xffffffff, 0.5f), 0xff808080u);
  EXPECT_EQ(theme::mix(0xff000000, 0xffffffff, -1), 0xff000000u);
  EXPECT_EQ(theme::mix(0xff000000, 0xffffffff, 2), 0xffffffffu);
  // Alpha is mixed like the colour channels: a quarter of 255 is 63.75, rounded to 0x40.
  EXPECT_EQ(theme::mix(0x00ff0000, 0xffff0000, 0.25f), 0x40ff0000u);
  EXPECT_EQ(theme::with_alpha(0xff123456, 0.5f), 0x80123456u);
  EXPECT_EQ(theme::with_alpha(0xff123456, 1.5f), 0xff123456u);
  EXPECT_EQ(theme::with_alpha(0xff123456, -0.2f), 0x00123456u);
}

}  // namespace

namespace {

TEST(SettingsText, EffectLists) {
  const std::string standard = settings::serialize(Settings{});
  // Ten bands followed by the preamp, eleven numbers in all.
  EXPECT_NE(standard.find("\nfx_eq=3,2.5,1.5,0.5,0,0,0.5,1.5,2,2.5,-2\n"), std::string::npos);
  const Settings defaults;
  const std::string ten = "fx_eq=1,1,1,1,1,1,1,1,1,1";
  // Ten or twelve numbers, or an empty piece between commas, reject the whole list. A single comma
  // after the eleventh number is tolerated.
  EXPECT_EQ(read_text(ten).fx.eq.band, defaults.fx.eq.band);
  EXPECT_EQ(read_text(ten + ",1,1").fx.eq.band, defaults.fx.eq.band);
  EXPECT_EQ(read_text(ten + ",,1").fx.eq.band, defaults.fx.eq.band);
  EXPECT_EQ(read_text(ten + ",-30").fx.eq.preamp, -24);
  EXPECT_EQ(read_text(ten + ",-30").fx.eq.band[0], 1);
  EXPECT_EQ(read_text(ten + ",5,").fx.eq.preamp, 5);
  // A number out of range is clamped by itself, whereas an unreadable one such as nan discards the
  // list, including its valid zeros.
  EXPECT_EQ(read_text("fx_eq=99,-1e39,0,0,0,0,0,0,0,0,0").fx.eq.band[0], 12);
  EXPECT_EQ(read_text("fx_eq=99,-1e39,0,0,0,0,0,0,0,0,0").fx.eq.band[1], -12);
  EXPECT_EQ(read_text("fx_eq=nan,0,0,0,0,0,0,0,0,0,0").fx.eq.band, defaults.fx.eq.band);

  Settings s;
  // Inverted instead of set, so it differs from the default whatever that is.
  s.fx.tube.comp_on = !s.fx.tube.comp_on;
  // The fractions used here are exact in binary, so they can be compared for equality after the
  // trip through text.
  s.fx.tube.knob[3] = 0.125f;
  s.fx.lim.off[1] = true;
  s.fx.lim.knob[15] = 0.75f;
  s.fx.fxs.module[2].on = true;
  s.fx.fxs.output = -7.5f;
  s.fx.fxs.width = 1.5f;
  const Settings back = read_text(settings::serialize(s));
  EXPECT_EQ(back.fx.tube.comp_on, s.fx.tube.comp_on);
  EXPECT_EQ(back.fx.tube.knob[3], 0.125f);
  EXPECT_TRUE(back.fx.lim.off[1]);
  EXPECT_EQ(back.fx.lim.knob[15], 0.75f);
  EXPECT_TRUE(back.fx.fxs.module[2].on);
  EXPECT_EQ(back.fx.fxs.output, -7.5f);
  EXPECT_EQ(back.fx.fxs.width, 1.5f);
  EXPECT_EQ(settings::serialize(back), settings::serialize(s));
  // Element counts of the other lists: one short is ignored whole.
  std::string tube_line = settings::serialize(s);
  tube_line = tube_line.substr(tube_line.find("fx_tube="));
  tube_line = tube_line.substr(0, tube_line.find('\n'));
  // 18 commas mean 19 values. Cutting at the last comma leaves 18, and knob[3] then keeps its
  // default although its own number was intact.
  EXPECT_EQ(std::count(tube_line.begin(), tube_line.end(), ','), 18);
  EXPECT_EQ(read_text(tube_line.substr(0, tube_line.rfind(','))).fx.tube.knob[3], defaults.fx.tube.knob[3]);
}

}  // namespace
