#include "crash/crash_handler.h"

#include "build_info.h"
#include "core/logger.h"
#include "core/paths.h"
#include "crash/ovcrash_posix.h"

namespace crash_handler {
namespace {

void log_line(const std::string& level, const std::string& message) {
  if (!level.empty() && level[0] == 'W')
    logger::warn(message);
  else
    logger::info(message);
}

}  // namespace

void install(void (*open_uri)(const std::string& uri)) {
  // Reports go where the about box sends the user with a bug: one address for both.
  const ovcrash::App app = {ORVL_DISPLAY_NAME, ORVL_VERSION, ORVL_BUILD, ORVL_CONTACT,
                            ORVL_APP_ID,       log_line,     open_uri};
  ovcrash::install(app);
}

void set_log_path(const std::string& path) { ovcrash::set_log_file(path); }

void set_report_path(const std::string& path) {
  const size_t slash = path.rfind('/');
  ovcrash::set_report_dir(slash == std::string::npos ? paths::config_dir() : path.substr(0, slash));
}

std::string report_path() { return ovcrash::report_path(); }

bool pending_report(std::string* text) { return ovcrash::pending(text); }

void clear_report() { ovcrash::discard(); }

void rotate_log(const std::string& path) { ovcrash::rotate_log(path); }

void record_system() { ovcrash::record_system(); }

void record_graphics(const std::vector<std::string>& lines) { ovcrash::record_graphics(lines); }

void record_audio(const std::vector<std::string>& lines) { ovcrash::record_audio(lines); }

void record_state(const std::string& name, const std::vector<std::string>& lines) {
  ovcrash::record_state(name, lines);
}

void send_report() { ovcrash::send(logger::file_path()); }

}  // namespace crash_handler
