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

#include "core/codec.h"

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

// A private folder for one test, removed afterwards.
struct Scratch {
  std::string dir;
  Scratch() {
    char tmpl[] = "/tmp/orvl-selftest-test-XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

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

// Every line of a run in which every check passes; failing names the one check reported failed.
std::vector<std::string> expected_lines(bool mp3, const std::string& failing = "") {
  std::vector<std::string> lines = {
      "Orvantel 1.0.1 (Build 1072) — Selbsttest in {*}",
      "Bibliotheken: {*}",
      "Formate:",
      "  ok    wav: schreiben + lesen, Pegel L/R, Laenge",
      "  ok    wav: Marken (cue + labl)",
      "  ok    wav: unveraendert wieder gespeichert = bitgleich",
      "  ok    24.wav: schreiben + lesen, Pegel L/R, Laenge",
      "  ok    24.wav: Marken (cue + labl)",
      "  ok    24.wav: verlustfrei auf 1 LSB",
      "  ok    24.wav: unveraendert wieder gespeichert = bitgleich",
      "  ok    f.wav: schreiben + lesen, Pegel L/R, Laenge",
      "  ok    f.wav: Marken (cue + labl)",
      "  ok    aiff: schreiben + lesen, Pegel L/R, Laenge",
      "  ok    aiff: verlustfrei auf 1 LSB",
      "  ok    aiff: unveraendert wieder gespeichert = bitgleich",
      "  ok    flac: schreiben + lesen, Pegel L/R, Laenge",
      "  ok    flac: verlustfrei auf 1 LSB",
      "  ok    flac: unveraendert wieder gespeichert = bitgleich",
      "  ok    ogg: schreiben + lesen, Pegel L/R, Laenge",
      "  ok    opus: schreiben + lesen, Pegel L/R, Laenge",
      mp3 ? "  ok    mp3: schreiben + lesen, Pegel L/R, Laenge"
          : "  —      MP3 schreiben: keine libmp3lame (uebersprungen)",
      "  ok    Format am Inhalt erkannt, nicht an der Endung",
      "  ok    kaputte Datei: sauber abgelehnt",
      "Bearbeiten und Rueckgaengig:",
      "  ok    Loeschen verkuerzt und schliesst die Luecke",
      "  ok    Marke hinter dem Schnitt rueckt nach",
      "  ok    veraendert",
      "  ok    Rueckgaengig stellt Ton und Marken her",
      "  ok    nach Rueckgaengig wieder unveraendert",
      "  ok    Wiederholen",
      "  ok    Einfuegen am Anfang",
      "  ok    Nur der gewaehlte Kanal wird ueberschrieben",
      "  ok    Rueckgaengig-Schritte ausgelagert (RAM knapp)",
      "  ok    ausgelagerte Schritte rueckgaengig gemacht",
      "  ok    Auslagerungsdateien nach dem Zuruecknehmen geloescht",
      "  ok    zwei Dokumente ausgelagert",
      "  ok    jedes Dokument bekommt seinen eigenen Ton zurueck",
      "  ok    Wiederholen-Stapel wird mitgezaehlt",
      "Bearbeitungen:",
      "  ok    Lautheit 1 kHz −23 dBFS stereo = {f} LUFS (Soll −23)",
      "  ok    Lautheit auf −14 LUFS angeglichen",
      "  ok    Lautheit auch bei 44,1 kHz",
      "  ok    Normalisieren gekoppelt: Spitze −1 dBFS, Verhaeltnis bleibt",
      "  ok    Abtastrate 44,1 → 48 kHz: Laenge, Frequenz und Pegel",
      "  ok    Abtastrate 48 → 32 kHz: 20 kHz gesperrt (Rest {f} dB)",
      "  ok    Einblenden: von 0 auf voll",
      "Effekte:",
      "  ok    Geraet 0 stabil bei 8/11/16 kHz (Spitze {f}, bei 48 kHz {f})",
      "  ok    Geraet 1 stabil bei 8/11/16 kHz (Spitze {f}, bei 48 kHz {f})",
      "  ok    Geraet 2 stabil bei 8/11/16 kHz (Spitze {f}, bei 48 kHz {f})",
      "  ok    Geraet 3 stabil bei 8/11/16 kHz (Spitze {f}, bei 48 kHz {f})",
      "  ok    Limiter: Laufzeit ausgeglichen (Impuls bei 10000, Soll 10000)",
      "  ok    fx.eq: Rauschen 0 dBFS → endlich, Spitze {f}",
      "  ok    fx.tube: Rauschen 0 dBFS → endlich, Spitze {f}",
      "  ok    fx.limiter: Rauschen 0 dBFS → endlich, Spitze {f}",
      "  ok    fx.studio: Rauschen 0 dBFS → endlich, Spitze {f}",
      "  ok    RE-Zizevi Helium: 440 → 659 Hz",
      "  ok    EQ +6 dB bei 62 Hz: {f} / {f} dB",
      "Rauschentferner:",
      "  ok    Ohne Profil unveraendert (groesste Abweichung {e})",
      "  ok    Rauschprofil aus 2 s Rauschen",
      "  ok    Rauschen {1} dB → {1} dB (Soll mindestens 15 dB weniger)",
      "  ok    Ton 440 Hz bleibt: Pegel {3} (Soll 0,3), Abweichung zum sauberen Ton {4} (Rauschen "
      "war 0,03)",
      "  ok    Nur Entferntes: Ton 440 Hz fast weg ({3})",
      "Tempo:",
      "  ok    Klickspur 72 BPM erkannt als {1} BPM (Sicherheit {2})",
      "  ok    Klickspur 98 BPM erkannt als {1} BPM (Sicherheit {2})",
      "  ok    Klickspur 120 BPM erkannt als {1} BPM (Sicherheit {2})",
      "  ok    Klickspur 128 BPM erkannt als {1} BPM (Sicherheit {2})",
      "  ok    Klickspur 140 BPM erkannt als {1} BPM (Sicherheit {2})",
      "  ok    Klickspur 174 BPM erkannt als {1} BPM (Sicherheit {2})",
      "  ok    Stille: kein Tempo",
      "  ok    Hip-Hop 90 BPM erkannt als {1} BPM (oder {1}, Sicherheit {2})",
      "  ok    Hip-Hop 75 BPM erkannt als {1} BPM (oder {1}, Sicherheit {2})",
      "  ok    Hip-Hop 95 BPM erkannt als {1} BPM (oder {1}, Sicherheit {2})",
      "  ok    House 124 BPM erkannt als {1} BPM (oder {1}, Sicherheit {2})",
      "  ok    Techno 128 BPM erkannt als {1} BPM (oder {1}, Sicherheit {2})",
      "  ok    Techno 140 BPM erkannt als {1} BPM (oder {1}, Sicherheit {2})",
      "  ok    Drum'n'Bass 174 BPM erkannt als {1} BPM (oder {1}, Sicherheit {2})",
      "  ok    Bassdrum: {d} Schlaege erkannt (Soll 39–40), groesste Abweichung {1} ms (≤ 5)",
      "  ok    Tempo 120 → 128 (Tonhoehe bleibt): {1} BPM, Laenge {3} s, 220 Hz Pegel {3} (Soll "
      "0,1)",
      "  ok    Tempo 120 → 128 (Plattenspieler): {1} BPM, Ton 234,7 Hz {3}, 220 Hz {3}",
      "Wellenform:",
      "  ok    Zusammenfassung deckt die echten Spitzen",
      "  ok    Nachgezogen nach Bearbeitung",
      "Einstellungen:",
      "  ok    speichern",
      "  ok    Datei ist verschluesselt (kein Klartext)",
      "  ok    laden: alles wieder da",
      "  ok    Manipulation erkannt, beiseitegelegt, Sicherung geladen",
      "Aufnahme-Zwischendatei:",
      "  ok    Zwischendatei einlesen: Laenge und Werte stimmen",
      "  ok    Als WAV (float32) geschrieben und mit dem Ladecode gelesen: bitgleich",
      "  ok    Nach Absturz: Rest eines toten Prozesses als WAV gerettet, Zwischendatei entfernt",
      "",
      failing.empty() ? "SELBSTTEST GRUEN (0 Fehler)" : "SELBSTTEST FEHLGESCHLAGEN (1 Fehler)",
  };
  for (std::string& line : lines)
    if (!failing.empty() && line == "  ok    " + failing) line = "  FEHLER " + failing;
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
  Scratch s;
  const std::string home = s.dir + "/home", config = s.dir + "/config", cache = s.dir + "/cache";
  for (const std::string& d : {home, config, cache}) fs::create_directories(d);
  fs::create_directories(s.dir + "/tmp");
  const Output run = run_selftest({"TMPDIR=" + s.dir + "/tmp/", "HOME=" + home,
                                   "XDG_CONFIG_HOME=" + config, "XDG_CACHE_HOME=" + cache},
                                  "", "kein-solches-file.wav");
  EXPECT_EQ(run.status, 0);
  expect_lines(run, expected_lines(codec::mp3_encoder_available()));

  const std::string folder = folder_of(run);
  ASSERT_TRUE(is_selftest_folder(folder, s.dir + "/tmp")) << folder;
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
  Scratch s;
  fs::create_directories(s.dir + "/rel");
  const Output run = run_selftest({"TMPDIR=rel", "ORVL_NO_LAME=1", "HOME=" + s.dir}, s.dir);
  EXPECT_EQ(run.status, 0);
  expect_lines(run, expected_lines(false));
  EXPECT_TRUE(is_selftest_folder(folder_of(run), s.dir + "/rel")) << folder_of(run);
}

// One failed check: its line carries the failure mark, the summary counts it, the status is 1.
TEST(SelftestRun, OneBrokenCheckFailsTheRun) {
  Scratch s;
  const Output run =
      run_selftest({"TMPDIR=" + s.dir, "HOME=" + s.dir, "ORVL_SELFTEST_FAIL=Wellenform"});
  EXPECT_EQ(run.status, 1);
  expect_lines(run, expected_lines(codec::mp3_encoder_available(),
                                   "Zusammenfassung deckt die echten Spitzen"));
}

// No private folder, no run: one clear line and status 1, no banner naming some other folder, and
// nothing left beside the unusable one.
TEST(SelftestRun, UnusableTmpdirFailsWithoutFallingBack) {
  Scratch s;
  const std::string file = s.dir + "/a-file";
  std::fclose(std::fopen(file.c_str(), "w"));
  struct Case {
    std::string tmpdir, reason;
  };
  for (const Case& c :
       {Case{s.dir + "/missing", "No such file or directory"}, Case{file, "Not a directory"}}) {
    const Output run = run_selftest({"TMPDIR=" + c.tmpdir, "HOME=" + s.dir});
    EXPECT_EQ(run.status, 1) << c.tmpdir;
    ASSERT_EQ(run.lines.size(), 1u) << c.tmpdir;
    EXPECT_EQ(run.lines[0], "Selbsttest abgebrochen: kein privater Ordner in " + c.tmpdir +
                                " anlegbar (" + c.reason + ")");
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(s.dir), fs::directory_iterator()), 1);
}

}  // namespace
