// Program entry: installs the crash handler and hands its calls to the libraries that report to it
// (the sound engine's device lists, the window's graphics, the crash notice's buttons), then runs
// one console command or starts the editor.
#include <optional>
#include <string>
#include <vector>

#include "core/main_console.h"
#include "core/startup.h"
#include "crash/crash_handler.h"
#include "dialogs/ui_dialogs.h"
#include "dialogs/ui_dialogs_info.h"
#include "dialogs/ui_files.h"
#include "dialogs/ui_fx.h"
#include "editor/app_sdl.h"
#include "editor/platform.h"
#include "sound/audio_pulse.h"

int main(int argc, char** argv) {
  crash_handler::install(&platform::open_uri);
  audio::set_device_report(&crash_handler::record_audio);
  set_graphics_report(&crash_handler::record_graphics);
  ui::set_crash_report_actions(&crash_handler::send_report, &crash_handler::clear_report);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const std::optional<int> status = run_console(args)) return *status;
  ui::install_dialogs();
  ui::install_file_flows();
  ui::install_fx_dialogs();
  return run_editor(args);
}
