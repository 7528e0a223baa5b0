// The file commands need the readers, the measurements and the tempo detection; until those exist
// each command says so and fails.
#include "core/console_commands.h"

#include "core/con.h"

int run_info(const std::vector<std::string>& args, size_t index) {
  con::printf("--info %s: noch nicht verfuegbar\n", args[index + 1].c_str());
  return 1;
}

int run_bpm(const std::vector<std::string>& args, size_t index) {
  con::printf("--bpm %s: noch nicht verfuegbar\n", args[index + 1].c_str());
  return 1;
}

int run_convert(const std::vector<std::string>& args, size_t index) {
  con::printf("--convert %s %s: noch nicht verfuegbar\n", args[index + 1].c_str(),
              args[index + 2].c_str());
  return 1;
}
