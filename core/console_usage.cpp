// The usage text of the console commands, shown by "--help", after an unknown option and, until
// the window exists, on the editor's path.
#include <string>

#include "build_info.h"
#include "core/con.h"
#include "core/console_commands.h"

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

}  // namespace

void print_usage() {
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
