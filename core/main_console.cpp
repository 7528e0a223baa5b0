#include "core/main_console.h"

#include "build_info.h"
#include "core/codec.h"
#include "core/con.h"
#include "core/console_commands.h"
#include "core/untrusted.h"
#include "selftest/selftest.h"

namespace {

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

}  // namespace

std::optional<int> run_console(const std::vector<std::string>& args) {
  if (has(args, "--version")) {
    con::printf(ORVL_DISPLAY_NAME " %s (Build %s)\n", ORVL_VERSION, ORVL_BUILD);
    return 0;
  }
  if (has(args, "--help") || has(args, "-h")) {
    print_usage();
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
      con::printf("Unbekannter Schalter: %s\n\n", untrusted::printable(a).c_str());
      print_usage();
      return 2;
    }
  }
  return std::nullopt;
}
