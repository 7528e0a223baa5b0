#include "editor/app_sdl.h"

#include "core/console_commands.h"

// Until the window exists the editor's path shows what the program can do.
int run_editor(const std::vector<std::string>&) {
  print_usage();
  return 0;
}
