// Text layout check: appends a line for every overflowing, cut, ellipsized or overlapping text of
// the checked layers to the file ORVL_TEXTCHECK names. Off, and one look-up, without it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/logger.h"
#include "toolkit/gfx_cairo.h"
#include "toolkit/gfx_internal.h"

namespace gfx {

namespace {

struct Ink {
  double x0, y0, x1, y1;
  std::string text;
};

bool g_check_tried = false;
FILE* g_check = nullptr;
bool g_check_layer = false;
std::vector<Ink> g_inks;

// The report is appended to, created private, and never followed through a symbolic link.
void open_once() {
  if (g_check_tried) return;
  g_check_tried = true;
  const char* path = std::getenv("ORVL_TEXTCHECK");
  if (!path || !*path) return;
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    logger::warn(std::string("Text check off: cannot open ") + path + ": " + std::strerror(errno));
    return;
  }
  g_check = ::fdopen(fd, "a");
  if (!g_check) {
    logger::warn(std::string("Text check off: cannot open ") + path + ": " + std::strerror(errno));
    ::close(fd);
  }
}

void write_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), g_check);
  std::fputc('\n', g_check);
}

}  // namespace

bool check_on() {
  open_once();
  return g_check != nullptr;
}

void check_line(const std::string& line) {
  if (!check_on()) return;
  write_line(line);
  std::fflush(g_check);
}

void check_layer(bool on) { g_check_layer = on; }

void occlude(const Rect& r) {
  std::erase_if(g_inks, [&](const Ink& k) {
    return r.x + r.w > k.x0 && k.x1 > r.x && r.y + r.h > k.y0 && k.y1 > r.y;
  });
}

bool check_recording() { return check_on() && g_check_layer && cr(); }

void check_forget_inks() { g_inks.clear(); }

void check_record(double x0, double y0, double x1, double y1, const Rect& r, const std::string& text) {
  if (x0 >= x1 || y0 >= y1) return;
  const double left = r.x, right = static_cast<double>(r.x) + r.w;
  if (x0 < left - 2.5 || x1 > right + 2.5) {
    char head[128];
    std::snprintf(head, sizeof head, "CLIP\t%.0f..%.0f in %.0f..%.0f\t", x0, x1, left, right);
    write_line(head + text);
  }
  x0 = std::max(x0, left);
  x1 = std::min(x1, right);
  if (x1 - x0 > 0) {
    for (const Ink& k : g_inks) {
      if (std::min(x1, k.x1) - std::max(x0, k.x0) > 1 && std::min(y1, k.y1) - std::max(y0, k.y0) > 1)
        write_line("OVERLAP\t" + text + "\t<->\t" + k.text);
    }
    g_inks.push_back({x0, y0, x1, y1, text});
  }
  std::fflush(g_check);
}

}  // namespace gfx
