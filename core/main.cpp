// Program entry: installs the crash handler, then runs one console command or starts the editor.
// Options are whole strings; "--version", "--help"/"-h", "--selftest" and "--formats" win by
// presence in that order, the file commands by position.
#include <string>
#include <vector>

#include "build_info.h"
#include "core/codec.h"
#include "core/con.h"
#include "core/console_commands.h"
#include "crash/crash_handler.h"
#include "selftest/selftest.h"

namespace {

constexpr size_t kDescriptionColumn = 41;

std::string option_line(const std::string& left, const std::string& description) {
  std::string line = left;
  if (!description.empty()) {
    line.resize(kDescriptionColumn, ' ');
    line += description;
  }
  return line + "\n";
}

void usage() {
  con::print(std::string(ORVL_DISPLAY_NAME " \xE2\x80\x94 Audio-Editor\n\n") +
             option_line("  " ORVL_APP_ID " [Datei]", "Editor starten (optional mit Datei)") +
             option_line("  --info <Datei>", "Format, Laenge, Pegel ausgeben") +
             option_line("  --convert <ein> <aus> [--bits N] [--kbps N] [--quality Q]", "") +
             option_line("", "umwandeln (Format aus der Endung)") +
             option_line("  --formats", "Formate und Bibliotheken") +
             option_line("  --bpm <Datei>", "Tempo ermitteln") +
             option_line("  --selftest", "Selbsttest (ohne Fenster)") +
             option_line("  --version, --help", ""));
}

void print_formats() {
  for (const codec::FormatInfo& row : codec::formats()) {
    const char* save = "ja";
    if (row.format == codec::Format::mp3)
      save = codec::mp3_encoder_available() ? "ja (LAME)" : "nein (libmp3lame fehlt)";
    con::printf("%-11s laden: ja   speichern: %s\n", row.name, save);
  }
  con::printf("\n%s\n", codec::library_versions().c_str());
}

bool has(const std::vector<std::string>& args, const char* option) {
  for (const std::string& a : args)
    if (a == option) return true;
  return false;
}

// The editor arrives with the window; until then its path shows what the program can do.
int run_editor(const std::vector<std::string>&) {
  usage();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  crash_handler::install();
  const std::vector<std::string> args(argv + 1, argv + argc);

  if (has(args, "--version")) {
    con::printf(ORVL_DISPLAY_NAME " %s (Build %s)\n", ORVL_VERSION, ORVL_BUILD);
    return 0;
  }
  if (has(args, "--help") || has(args, "-h")) {
    usage();
    return 0;
  }
  if (has(args, "--selftest")) return run_selftest();
  if (has(args, "--formats")) {
    print_formats();
    return 0;
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const size_t following = args.size() - i - 1;
    if (args[i] == "--info") return following < 1 ? 2 : run_info(args, i);
    if (args[i] == "--bpm") return following < 1 ? 2 : run_bpm(args, i);
    if (args[i] == "--convert") return following < 2 ? 2 : run_convert(args, i);
  }
  for (const std::string& a : args) {
    if (a.rfind("--", 0) == 0) {
      con::printf("Unbekannter Schalter: %s\n\n", con::printable(a).c_str());
      usage();
      return 2;
    }
  }
  return run_editor(args);
}
