// "--selftest" through the real program: its exact report lines, summary and exit status, with and
// without the MP3 encoder, with one check broken through the ORVL_SELFTEST_FAIL seam, and its
// private folder (under TMPDIR, never a shared fallback).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "build_info.h"
#include "core/codec.h"
#include "tests/support/process_util.h"

namespace fs = std::filesystem;

namespace {

struct Output {
  int status = -1;
  std::vector<std::string> lines;
};

// Runs the program with "--selftest" (and extra arguments) under env, a list of "NAME=value"
// assignments, in a clean environment apart from PATH and the sanitizer options.
Output run_selftest(const std::vector<std::string>& env, const std::string& cwd = "",
                    const std::string& extra_args = "") {
  std::string cmd = cwd.empty() ? "" : "cd '" + cwd + "' && ";
  cmd += "env -i PATH=\"$PATH\" ASAN_OPTIONS=\"$ASAN_OPTIONS\" UBSAN_OPTIONS=\"$UBSAN_OPTIONS\"";
  for (const std::string& e : env) cmd += " '" + e + "'";
  cmd += " '" ORVL_TEST_BINARY "' --selftest " + extra_args + " 2>/dev/null";
  Output run;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return run;
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  const int raw = ::pclose(p);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) run.lines.push_back(line);
  return run;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Whether line matches tmpl: fixed text, with {f} for "%f", {1}..{4} for "%.Nf", {e} for "%.1e",
// {d} for an integer and {*} (last only) for any rest.
bool matches(const std::string& line, const std::string& tmpl) {
  size_t at = 0;
  auto digits = [&](size_t min, size_t max) {
    size_t n = 0;
    while (at < line.size() && n < max && std::isdigit(static_cast<unsigned char>(line[at])))
      ++at, ++n;
    return n >= min;
  };
  auto take = [&](char c) { return at < line.size() && line[at] == c ? (++at, true) : false; };
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] != '{') {
      if (!take(tmpl[i])) return false;
      continue;
    }
    const size_t close = tmpl.find('}', i);
    const std::string tag = tmpl.substr(i + 1, close - i - 1);
    i = close;
    bool ok;
    if (tag == "*") return true;
    if (tag == "d")
      ok = digits(1, 99);
    else if (tag == "e")
      ok = digits(1, 1) && take('.') && digits(1, 1) && take('e') && (take('-') || take('+')) &&
           digits(1, 9);
    else {
      const size_t decimals = tag == "f" ? 6 : std::stoul(tag);
      take('-');
      ok = digits(1, 99) && take('.') && digits(decimals, decimals);
    }
    if (!ok) return false;
  }
  return at == line.size();
}

// Every line of a run in which every check passes (the fixture expected_run.txt, written with the
// MP3 encoder present); failing names the one check reported failed.
std::vector<std::string> expected_lines(bool mp3, const std::string& failing = "") {
  std::vector<std::string> lines;
  std::istringstream in(
      testutil::read_text(ORVL_TEST_SOURCE_DIR "/tests/selftest/expected_run.txt"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  for (std::string& line : lines) {
    replace_all(line, "@DISPLAY_NAME@", ORVL_DISPLAY_NAME);
    replace_all(line, "@VERSION@", ORVL_VERSION);
    replace_all(line, "@BUILD@", ORVL_BUILD);
    if (!mp3 && line == "  ok    mp3: schreiben + lesen, Pegel L/R, Laenge")
      line = "  —      MP3 schreiben: keine libmp3lame (uebersprungen)";
    if (!failing.empty() && line == "  ok    " + failing) line = "  FEHLER " + failing;
    if (!failing.empty() && line == "SELBSTTEST GRUEN (0 Fehler)")
      line = "SELBSTTEST FEHLGESCHLAGEN (1 Fehler)";
  }
  return lines;
}

void expect_lines(const Output& run, const std::vector<std::string>& expected) {
  EXPECT_EQ(run.lines.size(), expected.size());
  for (size_t i = 0; i < expected.size() && i < run.lines.size(); ++i)
    EXPECT_TRUE(matches(run.lines[i], expected[i]))
        << "line " << i + 1 << ": " << run.lines[i] << "\n  expected: " << expected[i];
}

// The folder the banner names.
std::string folder_of(const Output& run) {
  const std::string marker = "Selbsttest in ";
  if (run.lines.empty()) return "";
  const size_t at = run.lines[0].find(marker);
  return at == std::string::npos ? "" : run.lines[0].substr(at + marker.size());
}

// parent + "/orvl-selftest-" and the six characters mkdtemp chose.
bool is_selftest_folder(const std::string& folder, const std::string& parent) {
  const std::string prefix = parent + "/orvl-selftest-";
  return folder.rfind(prefix, 0) == 0 && folder.size() == prefix.size() + 6 &&
         folder.find('/', prefix.size()) == std::string::npos;
}

size_t count_with_prefix(const std::string& dir, const std::string& prefix) {
  size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename().string().rfind(prefix, 0) == 0) ++n;
  return n;
}

// Every check passes; the run stays inside its own folder under TMPDIR, made private, and leaves
// its files there; the user's folders are not touched; a file name after the option is ignored.
TEST(SelftestRun, AllChecksPassInAPrivateFolder) {
  const testutil::TempDir s;
  const std::string home = s.path() + "/home", config = s.path() + "/config",
                    cache = s.path() + "/cache";
  for (const std::string& d : {home, config, cache}) fs::create_directories(d);
  fs::create_directories(s.path() + "/tmp");
  const Output run = run_selftest({"TMPDIR=" + s.path() + "/tmp/", "HOME=" + home,
                                   "XDG_CONFIG_HOME=" + config, "XDG_CACHE_HOME=" + cache},
                                  "", "kein-solches-file.wav");
  EXPECT_EQ(run.status, 0);
  expect_lines(run, expected_lines(codec::mp3_encoder_available()));

  const std::string folder = folder_of(run);
  ASSERT_TRUE(is_selftest_folder(folder, s.path() + "/tmp")) << folder;
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const char* name : {"selftest.log", "t.wav", "t2.flac", "falsch.mp3", "muell.wav",
                           "settings.dat.bak", "settings.dat.manipuliert", "spool.wav"})
    EXPECT_TRUE(fs::exists(folder + "/" + name)) << name;
  EXPECT_EQ(count_with_prefix(folder, "recording-"), 1u);
  EXPECT_EQ(count_with_prefix(folder + "/cache", "rec-"), 0u);
  for (const std::string& d : {home, config, cache}) EXPECT_TRUE(fs::is_empty(d)) << d;
}

// Without the MP3 encoder the MP3 row prints its skip line instead, which is no failure. A relative
// TMPDIR is made absolute, so that the folders of the run do not depend on the working directory.
TEST(SelftestRun, WithoutMp3EncoderTheRowIsSkipped) {
  const testutil::TempDir s;
  fs::create_directories(s.path() + "/rel");
  const Output run = run_selftest({"TMPDIR=rel", "ORVL_NO_LAME=1", "HOME=" + s.path()}, s.path());
  EXPECT_EQ(run.status, 0);
  expect_lines(run, expected_lines(false));
  EXPECT_TRUE(is_selftest_folder(folder_of(run), s.path() + "/rel")) << folder_of(run);
}

// One failed check: its line carries the failure mark, the summary counts it, the status is 1.
TEST(SelftestRun, OneBrokenCheckFailsTheRun) {
  const testutil::TempDir s;
  const Output run =
      run_selftest({"TMPDIR=" + s.path(), "HOME=" + s.path(), "ORVL_SELFTEST_FAIL=Wellenform"});
  EXPECT_EQ(run.status, 1);
  expect_lines(run, expected_lines(codec::mp3_encoder_available(),
                                   "Zusammenfassung deckt die echten Spitzen"));
}

// No private folder, no run: one clear line and status 1, no banner naming some other folder, and
// nothing left beside the unusable one.
TEST(SelftestRun, UnusableTmpdirFailsWithoutFallingBack) {
  const testutil::TempDir s;
  const std::string file = s.path() + "/a-file";
  std::fclose(std::fopen(file.c_str(), "w"));
  struct Case {
    std::string tmpdir, reason;
  };
  for (const Case& c :
       {Case{s.path() + "/missing", "No such file or directory"}, Case{file, "Not a directory"}}) {
    const Output run = run_selftest({"TMPDIR=" + c.tmpdir, "HOME=" + s.path()});
    EXPECT_EQ(run.status, 1) << c.tmpdir;
    ASSERT_EQ(run.lines.size(), 1u) << c.tmpdir;
    EXPECT_EQ(run.lines[0], "Selbsttest abgebrochen: kein privater Ordner in " + c.tmpdir +
                                " anlegbar (" + c.reason + ")");
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(s.path()), fs::directory_iterator()), 1);
}

}  // namespace
