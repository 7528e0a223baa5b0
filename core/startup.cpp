// The editor's start-up and shut-down around the window: settings, language and palette, the
// instance slot, the log, the editor with its session and queued files, the window, and the
// settings saved and "Quit" logged however the window ended.
#include "core/startup.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "core/codec.h"
#include "core/logger.h"
#include "core/paths.h"
#include "crash/crash_handler.h"
#include "editor/app_sdl.h"
#include "editor/ui_core.h"
#include "editor/ui_core_text.h"
#include "editor/ui_session.h"
#include "settings/i18n.h"
#include "settings/settings.h"
#include "settings/theme.h"
#include "sound/audio_pulse.h"
#include "sound/rec_spool.h"

namespace {

void stop_sound_at_exit() { audio::shutdown(); }

// The window system converts the window title and typed text through the C library's character
// set, and every text of the program is UTF-8: in the plain "C" set the title reaches the desktop
// garbled. The user's character set when it is UTF-8, else C.UTF-8; set before any thread runs.
void use_utf8_characters() {
  if (!std::setlocale(LC_CTYPE, "") || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

std::string fill_first(std::string text, const std::string& value) {
  const size_t at = text.find("{1}");
  if (at != std::string::npos) text.replace(at, 3, value);
  return text;
}

// Log and crash reporter under this instance's name; the program and the machine described.
void start_log(const std::string& config, const std::string& name) {
  crash_handler::rotate_log(config + "/" + name + ".log");
  logger::init(config, name);
  crash_handler::set_log_path(logger::file_path());
  crash_handler::set_report_path(config + "/crash_report.txt");
  logger::info(startup::banner());
  crash_handler::record_system();
  logger::info("Formats: " + codec::library_versions());
}

// What the editor shows first: the last crash report, the session or the secondary mark, the
// files of the command line, and recordings rescued from crashed runs.
void start_editor(Settings* settings, bool primary, const std::vector<std::string>& files) {
  ui::init(settings);
  std::string report;
  if (crash_handler::pending_report(&report)) {
    logger::warn("Crash report from the last run found: " + crash_handler::report_path());
    ui::set_crash_report(report);
  }
  if (primary)
    ui::restore_session();
  else
    ui::set_secondary_instance();
  for (const std::string& path : files) ui::open_path(path);
  for (const std::string& wav : rec_spool::rescue_orphans()) {
    ui::open_path(wav);
    ui::show_message(i18n::T("cmd.record"), fill_first(i18n::T("rec.rescued"), ui::name_text(wav)));
  }
}

}  // namespace

int run_editor(const std::vector<std::string>& args) {
  use_utf8_characters();
  Settings settings = settings::load();
  i18n::set_language(settings.language);
  theme::set_dark(settings.theme != "light");

  const std::string config = paths::config_dir();
  int slot_fd = -1;
  const int slot = startup::take_instance_slot(config, &slot_fd);
  start_log(config, startup::instance_name(slot));
  startup::sweep_cache(paths::cache_dir());

  start_editor(&settings, slot == 1, args);
  std::atexit(stop_sound_at_exit);

  const int status = run_gui(&settings);
  settings::save(settings);
  logger::info("Quit");
  logger::shutdown();
  return status;
}
