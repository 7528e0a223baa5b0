#include <stdlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "build_info.h"
#include "core/codec.h"
#include "core/con.h"
#include "core/logger.h"
#include "core/paths.h"
#include "selftest/sections.h"
#include "selftest/selftest.h"

namespace selftest {
namespace {

int g_fail = 0;
bool g_seam_armed = false;  // the next check fails on purpose (ORVL_SELFTEST_FAIL)

// A fresh private folder under TMPDIR (else /tmp), absolute; "" with *why set when none can be
// made.
std::string make_folder(std::string* base, std::string* why) {
  const char* tmp = std::getenv("TMPDIR");
  *base = tmp && *tmp ? tmp : "/tmp";
  while (base->size() > 1 && base->back() == '/') base->pop_back();
  std::string pattern = (*base == "/" ? "" : *base) + "/orvl-selftest-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) {
    *why = std::strerror(errno);
    return "";
  }
  std::string folder = buffer.data();
  if (folder[0] != '/') {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(folder, ec);
    if (ec) {
      *why = ec.message();
      return "";
    }
    folder = absolute.string();
  }
  return folder;
}

}  // namespace

void heading(const char* text) {
  con::print(text);
  const char* seam = std::getenv("ORVL_SELFTEST_FAIL");
  const char* colon = std::strchr(text, ':');
  const size_t n = colon ? static_cast<size_t>(colon - text) : std::strlen(text);
  g_seam_armed = seam && std::strlen(seam) == n && std::strncmp(seam, text, n) == 0;
}

void check(bool ok, const std::string& text) {
  if (g_seam_armed) {
    ok = false;
    g_seam_armed = false;
  }
  con::printf("%s %s\n", ok ? "  ok   " : "  FEHLER", text.c_str());
  if (!ok) ++g_fail;
}

std::string strf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, again);
  va_end(again);
  return out;
}

}  // namespace selftest

int run_selftest() {
  using namespace selftest;
  std::string base, why;
  const std::string folder = make_folder(&base, &why);
  if (folder.empty()) {
    // Falling back to a fixed name in a shared folder would let another user plant files there.
    con::printf("Selbsttest abgebrochen: kein privater Ordner in %s anlegbar (%s)\n", base.c_str(),
                why.c_str());
    return 1;
  }
  paths::set_config_dir_for_selftest(folder);
  logger::init(folder, "selftest");
  con::printf("%s %s (Build %s) — Selbsttest in %s\n", ORVL_DISPLAY_NAME, ORVL_VERSION, ORVL_BUILD,
              folder.c_str());
  con::printf("Bibliotheken: %s\n", codec::library_versions().c_str());

  test_codecs(folder);
  test_doc();
  test_ops();
  test_fx();
  test_denoise();
  test_bpm();
  test_summary();
  test_settings(folder);
  test_rec_spool(folder);

  con::printf("\n%s (%d Fehler)\n", g_fail ? "SELBSTTEST FEHLGESCHLAGEN" : "SELBSTTEST GRUEN",
              g_fail);
  return g_fail ? 1 : 0;
}
