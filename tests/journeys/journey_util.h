// Journeys through the real program as a user meets it: the program started under its own X
// server (Xvfb by -displayfd), on the private sound server of the test run (PULSE_SERVER, from
// .ci/services.sh; none reachable without it), with the test portal on a private D-Bus session
// answering its file choosers from a script, pinned fonts, private folders and its output and log
// captured. Input is real: xdotool keys, clicks and drags on the window. Positions are logical
// window units (the program's layout units), turned into window pixels by the window's scale.
// Every wait is bounded by the clock; a step that does not happen fails its test, never hangs it.
// Screenshots of each step go to <build>/journeys/<journey>/. Test thread only.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/codec.h"
#include "settings/i18n.h"
#include "tests/support/pinned_fonts.h"
#include "tests/support/portal_peer.h"
#include "tests/support/process_util.h"
#include "tests/support/x_session.h"

namespace journey {

constexpr int kPatience = xtest::kPatience;

inline std::string build_dir() { return std::filesystem::path(ORVL_TEST_BINARY).parent_path().string(); }

// A file as our own reader sees it, with its source description in *info when asked; a file it
// cannot read fails the test (not at once) and gives no audio.
inline codec::Audio load(const std::string& path, codec::SourceInfo* info = nullptr) {
  codec::Audio a;
  codec::SourceInfo ignored;
  std::string error;
  EXPECT_EQ(codec::load(path, &a, info ? info : &ignored, &error), codec::ok) << path << ": " << error;
  return a;
}

// A rectangle in logical window units.
struct Box {
  float x = 0, y = 0, w = 0, h = 0;
  float cx() const { return x + w / 2; }
  float cy() const { return y + h / 2; }
};

// The editor's window layout for a logical window of w x h, as the program lays it out
// (editor/ui_layout_fill.cpp): kept here by hand so that a moved area shows as a failed journey.
struct Layout {
  float w = 0, h = 0;
  Box menubar() const { return {0, 0, w, 30}; }
  Box wave() const { return {54, 218, w - 162, h - 308}; }
  Box statusbar() const { return {0, h - 28, w, 28}; }
  // The two lanes of a stereo document, 6 apart.
  Box lane(int i) const {
    const Box v = wave();
    const float lh = (v.h - 6) / 2;
    return {v.x, v.y + static_cast<float>(i) * (lh + 6), v.w, lh};
  }
  // The welcome page's card and its Open button.
  Box welcome_card() const {
    const Box v = wave();
    const float cw = std::min(v.w - 40, 560.0f), ch = std::min(v.h - 30, 380.0f);
    return {v.x + (v.w - cw) / 2, v.y + (v.h - ch) / 2, cw, ch};
  }
  Box welcome_open() const {
    const Box c = welcome_card();
    return {c.x + 26, c.y + 98, (c.w - 72) / 3, 40};
  }
  // A dialog's card of want_w x want_h, centred and at most the window less margin each way.
  Box card(float want_w, float want_h, float margin) const {
    const float cw = std::min(want_w, w - margin), ch = std::min(want_h, h - margin);
    return {std::round((w - cw) / 2), std::round((h - ch) / 2), cw, ch};
  }
  // Button i (0 = the primary, rightmost) of a question with one line of text whose buttons are
  // all of the smallest width, as "Save", "Discard" and "Cancel" are (dialogs/dlg_card.cpp).
  Box question_button(int i) const {
    const float text_h = 17, card_w = std::min(580.0f, w - 30), card_h = text_h + 150;
    const float right = std::round((w - card_w) / 2) + card_w - 26 - static_cast<float>(i) * 120;
    return {right - 110, std::round((h - card_h) / 2) + card_h - 58, 110, 36};
  }
  // A card of a dialog, centred: the middle third of the window.
  Box centre() const { return {w / 3, h / 3, w / 3, h / 3}; }
  // The x of a time in a document of length_s seconds shown whole (the view keeps 0.01 % slack).
  float x_at(double t, double length_s) const {
    const Box v = wave();
    return v.x + static_cast<float>(t / (1.0001 * length_s) * v.w);
  }
};

// One screenshot, read back for pixel counts.
class Picture {
 public:
  explicit Picture(const std::string& path) : s_(cairo_image_surface_create_from_png(path.c_str())) {}
  ~Picture() { cairo_surface_destroy(s_); }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  bool ok() const { return cairo_surface_status(s_) == CAIRO_STATUS_SUCCESS; }
  int width() const { return ok() ? cairo_image_surface_get_width(s_) : 0; }
  int height() const { return ok() ? cairo_image_surface_get_height(s_) : 0; }
  uint32_t at(int x, int y) const {
    const unsigned char* p = cairo_image_surface_get_data(s_);
    return *reinterpret_cast<const uint32_t*>(p + y * cairo_image_surface_get_stride(s_) + x * 4) & 0xffffffu;
  }
  // Pixels of the box (window pixels from logical ones by scale) where this and other differ.
  int differ(const Picture& other, const Box& b, float scale) const {
    if (!ok() || !other.ok() || width() != other.width() || height() != other.height()) return -1;
    int n = 0;
    for_each(b, scale, [&](int x, int y) { n += at(x, y) != other.at(x, y); });
    return n;
  }
  // Pixels of the box whose colour is not the box's most common one (how much is drawn on it).
  int drawn(const Box& b, float scale) const {
    if (!ok()) return -1;
    std::vector<uint32_t> all;
    for_each(b, scale, [&](int x, int y) { all.push_back(at(x, y)); });
    if (all.empty()) return 0;
    std::sort(all.begin(), all.end());
    size_t best = 0, run = 0;
    for (size_t i = 0; i < all.size(); ++i) {
      run = i > 0 && all[i] == all[i - 1] ? run + 1 : 1;
      best = std::max(best, run);
    }
    return static_cast<int>(all.size() - best);
  }

 private:
  template <typename F>
  void for_each(const Box& b, float scale, F f) const {
    const int w = width(), h = height();
    const int x0 = std::max(0, static_cast<int>(b.x * scale)), y0 = std::max(0, static_cast<int>(b.y * scale));
    const int x1 = std::min(w, static_cast<int>((b.x + b.w) * scale));
    const int y1 = std::min(h, static_cast<int>((b.y + b.h) * scale));
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) f(x, y);
  }
  cairo_surface_t* s_;
};

// The English text of a translation key with {1}, {2}, ... filled in: what the program says.
// A name from a file as the program fills it into a text: between first-strong and pop isolates.
inline std::string isolated(const std::string& name) { return "\u2068" + name + "\u2069"; }

inline std::string said(const char* key, const std::vector<std::string>& fill = {}) {
  i18n::set_language("en");
  std::string text = i18n::T(key);
  for (size_t i = 0; i < fill.size(); ++i) {
    std::string mark = std::to_string(i + 1);
    mark.insert(mark.begin(), '{');
    mark.push_back('}');
    const size_t at = text.find(mark);
    if (at != std::string::npos) text.replace(at, mark.size(), fill[i]);
  }
  return text;
}

// The log's lines that start (after the time and level) with prefix, in order, without it.
inline std::vector<std::string> log_lines(const std::string& log, const std::string& prefix) {
  std::vector<std::string> found;
  size_t at = 0;
  while ((at = log.find(prefix, at)) != std::string::npos) {
    const size_t end = log.find('\n', at);
    found.push_back(log.substr(at + prefix.size(), end == std::string::npos ? std::string::npos : end - at - prefix.size()));
    at += prefix.size();
  }
  return found;
}

// What a journey starts the program with.
struct Start {
  std::vector<std::string> args = {};
  std::vector<std::string> env = {};  // "NAME=value" set, "NAME" removed
  bool portal = true;  // the test portal on a private bus answers the choosers
  std::vector<portal_test::Script> answers = {};  // one per chooser call, in order
  std::vector<std::string> read_only = {};  // folders the program can read but not write
};

// Whether folders can be made read-only for the program: as root (who may write anywhere) by a
// read-only bind mount in a mount namespace of the program's own, else by their permissions.
inline bool read_only_possible() {
  if (::geteuid() != 0) return true;
  testutil::TempDir tmp;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const char* folder = tmp.path().c_str();
    const bool ok =
        ::unshare(CLONE_NEWNS) == 0 &&
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        ::mount(folder, folder, nullptr, MS_BIND, nullptr) == 0 &&
        ::mount(nullptr, folder, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0 &&
        ::mkdir((std::string(folder) + "/x").c_str(), 0700) != 0;
    ::umount(folder);
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Journey {
 public:
  // screen: the private X server's screen, as Xvfb takes it (WxHxDepth).
  explicit Journey(const std::string& name, const std::string& screen = "1920x1080x24")
      : x_(screen), shots_(build_dir() + "/journeys/" + name) {
    std::error_code ignored;
    std::filesystem::remove_all(shots_, ignored);
    std::filesystem::create_directories(shots_, ignored);
  }
  ~Journey() {
    app_.reset();
    portal_.reset();
    bus_.stop();
    for (const std::string& f : locked_) ::chmod(f.c_str(), 0755);
  }
  Journey(const Journey&) = delete;
  Journey& operator=(const Journey&) = delete;

  // Empty when everything a journey needs is here, else what is missing.
  std::string missing() const {
    if (!x_.ok()) return "no Xvfb";
    for (const char* tool : {"/usr/bin/xdotool", "/usr/bin/import", "/usr/bin/dbus-daemon"})
      if (!xtest::have(tool)) return std::string("no ") + tool;
    return "";
  }

  const testutil::TempDir& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ / name; }
  std::string config() const { return dir_.path() + "/config/Orvantel"; }
  std::string log() const { return testutil::read_text(config() + "/Orvantel.log"); }
  std::string output() const { return testutil::read_text(dir_ / "output.txt"); }
  std::string cache() const { return dir_.path() + "/cache/Orvantel"; }
  std::string home() const { return dir_.path() + "/home"; }
  std::vector<portal_test::Seen> portal_calls() { return portal_ ? portal_->seen() : std::vector<portal_test::Seen>{}; }
  const Layout& layout() const { return layout_; }
  pid_t pid() const { return app_ ? app_->pid() : -1; }
  const std::string& window() const { return win_; }

  // Starts the program and waits for its window and first frame; false (with a test failure)
  // when either does not come. A later start runs the program again in the same folders (with a
  // new portal script), as the user's next start would; a program still running is killed first.
  bool start(Start how = {}) {
    app_.reset();
    portal_.reset();
    bus_.stop();
    std::vector<std::string> env = {"FONTCONFIG_FILE=" + testutil::write_fonts_conf(dir_ / "fonts"),
                                    "ORVL_PARENT_WINDOW"};
    const char* pulse = std::getenv("PULSE_SERVER");
    if (!pulse || !*pulse) env.push_back("PULSE_SERVER=unix:" + (dir_ / "no-sound-server"));
    if (how.portal) {
      std::filesystem::create_directories(dir_ / "bus");
      if (!bus_.start(dir_ / "bus")) {
        ADD_FAILURE() << "no private session bus";
        return false;
      }
      portal_ = std::make_unique<portal_test::Peer>();
      portal_->start(bus_.address(), how.answers);
      env.push_back("ORVL_NO_PORTAL");
      env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_.address());
    } else {
      env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir_ / "no-bus"));
    }
    env.insert(env.end(), how.env.begin(), how.env.end());
    app_ = std::make_unique<xtest::App>(x_, dir_, how.args, env, dir_ / "output.txt", read_only(how.read_only));
    win_ = xtest::wait_window(x_, app_->pid());
    if (win_.empty()) {
      ADD_FAILURE() << "no window; output:\n" << output() << "\nlog:\n" << log();
      return false;
    }
    if (!wait_log("First frame after")) return false;
    read_geometry();
    // The mouse starts over the wave area's empty corner, away from menus and buttons.
    move(layout_.wave().x + 5, layout_.wave().y + 5);
    // The menu bar once drawn and still over two pictures: the reference without a dialog.
    base_ = next_shot("start");
    const std::string before = dir_ / "start-before.png";
    return wait_picture_at(base_, "start", [&](const Picture& now) {
      bool still = false;
      {
        Picture prev(before);
        still = now.drawn(layout_.menubar(), scale_) > 500 && now.differ(prev, layout_.menubar(), scale_) == 0;
      }
      std::filesystem::copy_file(base_, before, std::filesystem::copy_options::overwrite_existing);
      return still;
    });
  }

  // Waits until the log holds text after byte offset from (see mark()).
  bool wait_log(const std::string& text, size_t from = 0, int timeout_s = kPatience) {
    const bool ok = xtest::eventually([&] { return log().find(text, from) != std::string::npos; }, timeout_s);
    if (!ok) ADD_FAILURE() << "no \"" << text << "\" in the log:\n" << log() << "\noutput:\n" << output();
    return ok;
  }
  size_t mark() const { return log().size(); }

  // --- input (real X events through xdotool) ---
  void key(const std::string& k) {
    x_.tool({"/usr/bin/xdotool", "windowfocus", "--sync", win_});
    x_.tool({"/usr/bin/xdotool", "key", "--window", win_, "--delay", "40", k});
  }
  void keys(const std::vector<std::string>& ks) {
    for (const std::string& k : ks) key(k);
  }
  void type(const std::string& text) {
    x_.tool({"/usr/bin/xdotool", "windowfocus", "--sync", win_});
    x_.tool({"/usr/bin/xdotool", "type", "--window", win_, "--delay", "40", text});
  }
  void move(float x, float y) {
    x_.tool({"/usr/bin/xdotool", "mousemove", "--window", win_, px(x), px(y)});
  }
  void click(float x, float y) {
    x_.tool({"/usr/bin/xdotool", "mousemove", "--window", win_, px(x), px(y), "click", "1"});
  }
  void click(const Box& b) { click(b.cx(), b.cy()); }
  // A left-button drag from x0 to x1 at height y, in steps of moves as a hand makes them.
  void drag(float x0, float x1, float y, int steps = 8) {
    x_.tool({"/usr/bin/xdotool", "mousemove", "--window", win_, px(x0), px(y), "mousedown", "1"});
    for (int i = 1; i <= steps; ++i) {
      const float f = static_cast<float>(i) / static_cast<float>(steps);
      x_.tool({"/usr/bin/xdotool", "mousemove", "--window", win_, px(x0 + (x1 - x0) * f), px(y)});
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    x_.tool({"/usr/bin/xdotool", "mouseup", "1"});
  }
  // A left-button drag from (x0, y0) to (x1, y1), in steps of moves: knobs and faders.
  void drag_between(float x0, float y0, float x1, float y1, int steps = 8) {
    x_.tool({"/usr/bin/xdotool", "mousemove", "--window", win_, px(x0), px(y0), "mousedown", "1"});
    for (int i = 1; i <= steps; ++i) {
      const float f = static_cast<float>(i) / static_cast<float>(steps);
      x_.tool({"/usr/bin/xdotool", "mousemove", "--window", win_, px(x0 + (x1 - x0) * f), px(y0 + (y1 - y0) * f)});
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    x_.tool({"/usr/bin/xdotool", "mouseup", "1"});
  }
  // A drag in the waveform of a document of length_s seconds shown whole, from t0 to t1 seconds,
  // over both lanes (the middle of the upper lane selects both channels).
  void drag_seconds(double t0, double t1, double length_s) {
    const Box lane = layout_.lane(0);
    drag(layout_.x_at(t0, length_s), layout_.x_at(t1, length_s), lane.y + lane.h * 0.6f);
  }
  // A command from the menu bar by keyboard: F10 opens the first menu, Right moves to menu
  // number top (0 = File), each Down moves to the next entry that can run; Return runs it.
  void menu(int top, int downs) {
    key("F10");
    for (int i = 0; i < top; ++i) key("Right");
    for (int i = 0; i < downs; ++i) key("Down");
    key("Return");
  }

  // --- pictures ---
  // The window's picture as <build>/journeys/<journey>/NN-step.png; its path.
  std::string shot(const std::string& step) {
    const std::string p = next_shot(step);
    take(p);
    return p;
  }
  // The window's picture once it stopped changing (two screenshots in a row alike in the box, by
  // default the whole window): what a step drew, not a frame of the one before it. Its path.
  std::string steady(const std::string& step, Box box = {}, int timeout_s = kPatience) {
    if (box.w <= 0) box = {0, 0, layout_.w, layout_.h};
    const std::string p = next_shot(step), last = p + ".last.png";
    take(last);
    const bool ok = xtest::eventually(
        [&] {
          take(p);
          const bool still = Picture(p).differ(Picture(last), box, scale_) == 0;
          if (!still) std::filesystem::copy_file(p, last, std::filesystem::copy_options::overwrite_existing);
          return still;
        },
        timeout_s);
    std::error_code ignored;
    std::filesystem::remove(last, ignored);
    if (!ok) ADD_FAILURE() << "the window never held still at step \"" << step << "\"";
    return p;
  }
  // The picture of a step that changes at least min_pixels of the box from the picture before,
  // once it is complete: on a loaded machine the screen may lag behind the title and the log.
  std::string after_change(const std::string& step, const std::string& before, const Box& b, int min_pixels,
                           int timeout_s = kPatience) {
    wait_change(step, before, b, min_pixels, timeout_s);
    return steady(step + "-still", b, timeout_s);
  }
  // Takes screenshots until pred(picture) holds; the last one stays as the step's picture.
  template <typename Pred>
  bool wait_picture(const std::string& step, Pred pred, int timeout_s = kPatience) {
    return wait_picture_at(next_shot(step), step, pred, timeout_s);
  }
  // The path of the latest screenshot (after wait_picture, the one that passed).
  const std::string& last_shot() const { return last_; }
  // As wait_picture, into the picture file p.
  template <typename Pred>
  bool wait_picture_at(const std::string& p, const std::string& step, Pred pred, int timeout_s = kPatience) {
    const bool ok = xtest::eventually(
        [&] {
          take(p);
          Picture now(p);
          return now.ok() && pred(now);
        },
        timeout_s);
    if (!ok) ADD_FAILURE() << "the picture of step \"" << step << "\" never came: " << p;
    return ok;
  }
  // Waits until at least min_pixels of the box differ from the picture before.
  bool wait_change(const std::string& step, const std::string& before, const Box& b, int min_pixels,
                   int timeout_s = kPatience) {
    Picture old(before);
    return wait_picture(step, [&](const Picture& now) { return now.differ(old, b, scale_) >= min_pixels; }, timeout_s);
  }
  // A dialog (or the job box) dims the whole window; the menu bar shows it best, as nothing else
  // changes there while the mouse stays away from it.
  bool wait_dialog(const std::string& step, int timeout_s = kPatience) {
    Picture base(base_);
    return wait_picture(step, [&](const Picture& now) { return dimmed(base, now) > 0.33; }, timeout_s);
  }
  // Waits until no dialog and no job box is showing: the menu bar as at the start.
  bool wait_no_dialog(const std::string& step, int timeout_s = kPatience) {
    Picture base(base_);
    return wait_picture(step, [&](const Picture& now) { return undimmed(base, now); }, timeout_s);
  }
  // Waits until an edit has landed: no dialog or job box and at least min_pixels of the box
  // changed from the picture before, in one picture.
  bool wait_settled(const std::string& step, const std::string& before, const Box& b, int min_pixels,
                    int timeout_s = kPatience) {
    Picture base(base_), old(before);
    return wait_picture(step, [&](const Picture& now) {
      return undimmed(base, now) && now.differ(old, b, scale_) >= min_pixels;
    }, timeout_s);
  }
  float scale() const { return scale_; }
  std::string title() const { return x_.tool({"/usr/bin/xdotool", "getwindowname", win_}).out; }

  // Ends the program at once with SIGKILL, as a crash or a killed session would; true once gone.
  bool kill() {
    if (!app_ || app_->pid() <= 0) return false;
    app_->stop(SIGKILL);
    return app_->pid() <= 0;
  }
  // Ends the program with SIGTERM, as a session ending does; its exit status, -1 when it did not
  // end (a frame loop that no longer turns never sees the signal).
  int terminate(int timeout_s = kPatience) { return app_ ? app_->stop(SIGTERM, timeout_s) : -1; }
  // The program is still running (not ended, not crashed).
  bool running() {
    if (!app_ || app_->pid() <= 0) return false;
    app_->wait(0);  // reaps a program that ended
    return app_->pid() > 0;
  }
  // An X tool (absolute path) against the journey's display.
  testutil::Result tool(std::vector<std::string> argv) const { return x_.tool(std::move(argv)); }
  // Waits for the program to end by itself; its exit status, -1 when it did not end.
  int wait_exit(int timeout_s = kPatience) { return app_ ? app_->wait(timeout_s) : -1; }

  // Quits with the quit shortcut and waits for the exit; the exit status, -1 when it did not end.
  int quit(int timeout_s = kPatience) {
    key("ctrl+q");
    const int status = app_ ? app_->wait(timeout_s) : -1;
    if (status != 0) ADD_FAILURE() << "exit status " << status << "; output:\n" << output() << "\nlog:\n" << log();
    return status;
  }

 private:
  std::string next_shot(const std::string& step) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%02d-", ++shot_count_);
    return shots_ + "/" + prefix + step + ".png";
  }
  void take(const std::string& p) {
    last_ = p;
    const testutil::Result r = x_.tool({"/usr/bin/import", "-window", win_, p});
    if (r.status != 0) ADD_FAILURE() << "import failed: " << r.err;
  }
  // The share of the menu bar's pixels that differ from the start.
  double dimmed(const Picture& base, const Picture& now) const {
    const Box bar = layout_.menubar();
    const double all = std::floor(bar.w * scale_) * std::floor(bar.h * scale_);
    const int d = now.differ(base, bar, scale_);
    return d < 0 ? 1.0 : d / all;
  }
  bool undimmed(const Picture& base, const Picture& now) const { return dimmed(base, now) < 0.005; }
  // The program's view of the folders: read-only (see read_only_possible()).
  std::function<void()> read_only(const std::vector<std::string>& folders) {
    if (folders.empty()) return {};
    if (::geteuid() != 0) {
      for (const std::string& f : folders)
        if (::chmod(f.c_str(), 0555) == 0) locked_.push_back(f);
      return {};
    }
    return [folders] {
      if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(125);
      for (const std::string& f : folders)
        if (::mount(f.c_str(), f.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, f.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
          ::_exit(125);
    };
  }
  std::string px(float logical) const { return std::to_string(static_cast<int>(std::lround(logical * scale_))); }
  void read_geometry() {
    const std::string out = x_.tool({"/usr/bin/xdotool", "getwindowgeometry", win_}).out;
    int w = 0, h = 0;
    const size_t g = out.find("Geometry: ");
    if (g == std::string::npos || std::sscanf(out.c_str() + g, "Geometry: %dx%d", &w, &h) != 2) {
      ADD_FAILURE() << "no window geometry: " << out;
      return;
    }
    scale_ = std::clamp(std::min(static_cast<float>(h) / 840.0f, static_cast<float>(w) / 1360.0f), 0.9f, 1.6f);
    layout_ = {static_cast<float>(w) / scale_, static_cast<float>(h) / scale_};
  }

  xtest::XServer x_;
  testutil::TempDir dir_;
  portal_test::Bus bus_;
  std::unique_ptr<portal_test::Peer> portal_;
  std::unique_ptr<xtest::App> app_;
  std::string win_;
  std::string shots_;
  int shot_count_ = 0;
  std::string base_;  // the window at the start, with no dialog
  std::string last_;
  float scale_ = 1;
  Layout layout_;
  std::vector<std::string> locked_;  // folders whose permissions were taken away
};

}  // namespace journey
