// Event translation: SDL events become the editor's key codes, modifier bits, mouse buttons and
// logical coordinates; the window's size and scale follow every resize.
#include <cmath>
#include <cstdlib>

#include "core/logger.h"
#include "editor/app_sdl_internal.h"
#include "editor/platform.h"
#include "editor/ui_frame.h"
#include "editor/ui_input.h"
#include "editor/ui_session.h"
#include "toolkit/ui_widgets.h"

namespace shell {

namespace {

// Each further move or resize event pushes the due time out again, so a drag whose events come
// less than 600 ms apart ends in one save, made by the frame loop once the time has passed.
constexpr uint64_t kGeometrySettleMs = 600;

// The environment is read on the first call only. The variable counts as set even when its value
// is empty.
bool debug_keys() {
  static const bool on = std::getenv("ORVL_DEBUG_KEYS") != nullptr;
  return on;
}

// Modifiers at the moment of handling, for mouse events, which carry none of their own. Key events
// use the state stored in the event instead.
int mods_now() { return key_mods(static_cast<uint16_t>(SDL_GetModState())); }

// Divides by the UI scale that update_scale stored last: at scale 1.5, window coordinate 300
// becomes logical 200.
float logical(int window_coordinate) { return static_cast<float>(window_coordinate) / window().view[0]; }

void on_window_event(const SDL_WindowEvent& w) {
  switch (w.event) {
    case SDL_WINDOWEVENT_LEAVE:
      ui::on_mouse_leave();
      break;
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
      window().geom_save_due = platform::ticks_ms() + kGeometrySettleMs;
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_EXPOSED:
      update_scale();
      // An invalid base makes the loop's next turn repaint and upload it even when the editor
      // reports nothing dirty.
      compositor().base.valid = false;
      break;
    default:
      break;
  }
}

void on_key_down(const SDL_KeyboardEvent& k) {
  const int code = key_code(k.keysym.sym);
  if (debug_keys()) logger::info("KEY " + std::to_string(code) + " rep " + std::to_string(k.repeat));
  // Stops keys without a code and unwanted repeats. Typed characters are not lost by this, as they
  // arrive separately as SDL_TEXTINPUT.
  if (!key_passes(code, k.repeat != 0)) return;
  ui::on_key(code, key_mods(k.keysym.mod));
}

void on_motion(const SDL_MouseMotionEvent& m) {
  Window& w = window();
  const float x = logical(m.x), y = logical(m.y);
  ui::on_mouse_move(x, y, mods_now());
  const int c = static_cast<int>(ui::cursor_at(x, y));
  // SDL is called only when the shape changes. An index outside 0 to 4 or a cursor that was not
  // created leaves the present one in place.
  if (c != w.cursor_current && c >= 0 && c < 5 && w.cursors[c]) {
    w.cursor_current = c;
    SDL_SetCursor(w.cursors[c]);
  }
}

void on_wheel(const SDL_MouseWheelEvent& w) {
  // The event's x and y are scroll amounts, not a position, so the pointer is asked for
  // separately.
  int mx = 0, my = 0;
  SDL_GetMouseState(&mx, &my);
  float dx = 0, dy = 0;
  wheel_steps(w, &dx, &dy);
  ui::on_wheel(logical(mx), logical(my), dx, dy, mods_now());
}

}  // namespace

int key_code(SDL_Keycode key) {
  // These keys keep their SDL code, which equals the ASCII character. Letters are lower case even
  // with Shift held; Shift shows only in the modifier bits.
  if (key == SDLK_SPACE || key == SDLK_PLUS || key == SDLK_MINUS || key == SDLK_EQUALS) return key;
  if ((key >= SDLK_0 && key <= SDLK_9) || (key >= SDLK_a && key <= SDLK_z)) return key;
  // Needs the function key codes in ui::Key to be consecutive: F5 gives f1 + 4.
  if (key >= SDLK_F1 && key <= SDLK_F12) return ui::Key::f1 + (key - SDLK_F1);
  switch (key) {
    case SDLK_ESCAPE: return ui::Key::escape;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return ui::Key::enter;
    case SDLK_BACKSPACE: return ui::Key::backspace;
    case SDLK_DELETE: return ui::Key::del;
    case SDLK_TAB: return ui::Key::tab;
    case SDLK_HOME: return ui::Key::home;
    case SDLK_END: return ui::Key::end;
    case SDLK_LEFT: return ui::Key::left;
    case SDLK_RIGHT: return ui::Key::right;
    case SDLK_UP: return ui::Key::up;
    case SDLK_DOWN: return ui::Key::down;
    case SDLK_PAGEUP: return ui::Key::page_up;
    case SDLK_PAGEDOWN: return ui::Key::page_down;
    case SDLK_INSERT: return ui::Key::insert;
    case SDLK_APPLICATION:
    case SDLK_MENU: return ui::Key::menu;
    case SDLK_KP_MINUS: return '-';
    case SDLK_KP_PLUS: return '+';
    // Zero means no key, and key_passes turns it away.
    default: return 0;
  }
}

int key_mods(uint16_t kmod) {
  int m = 0;
  if (kmod & KMOD_CTRL) m |= ui::Mod::ctrl;
  if (kmod & KMOD_SHIFT) m |= ui::Mod::shift;
  // Right Alt is AltGr on most layouts: a character key, not Alt.
  if (kmod & KMOD_LALT) m |= ui::Mod::alt;
  return m;
}

int mouse_button(uint8_t button) {
  if (button == SDL_BUTTON_LEFT) return ui::Button::left;
  if (button == SDL_BUTTON_RIGHT) return ui::Button::right;
  return ui::Button::other;
}

void wheel_steps(const SDL_MouseWheelEvent& w, float* dx, float* dy) {
  const float sign = w.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
  *dx = sign * static_cast<float>(w.x);
  *dy = sign * static_cast<float>(w.y);
}

bool key_passes(int code, bool repeat) {
  if (code == 0) return false;
  if (!repeat) return true;
  // Held editing and movement keys repeat; a held command key acts once.
  using ui::Key;
  // The range test depends on the numbering in ui::Key: a code placed between home and page_down
  // would start to repeat.
  return code == Key::backspace || code == Key::del ||
         (code >= Key::home && code <= Key::page_down) || code == '+' || code == '-' || code == '=';
}

void handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      ui::request_quit();
      break;
    case SDL_WINDOWEVENT:
      on_window_event(e.window);
      break;
    case SDL_KEYDOWN:
      on_key_down(e.key);
      break;
    case SDL_TEXTINPUT:
      if (debug_keys()) logger::info(std::string("TEXT ") + e.text.text);
      ui::on_text(e.text.text);
      break;
    case SDL_MOUSEMOTION:
      on_motion(e.motion);
      break;
    case SDL_MOUSEBUTTONDOWN:
      // The last argument is SDL's click count, 2 for a double click.
      ui::on_mouse_down(logical(e.button.x), logical(e.button.y), mouse_button(e.button.button), mods_now(),
                        e.button.clicks);
      break;
    case SDL_MOUSEBUTTONUP:
      ui::on_mouse_up(logical(e.button.x), logical(e.button.y), mouse_button(e.button.button));
      break;
    case SDL_MOUSEWHEEL:
      on_wheel(e.wheel);
      break;
    case SDL_DROPFILE:
      if (e.drop.file) {
        ui::open_path(e.drop.file);
        // SDL hands over ownership of the dropped path, so it is freed here, after open_path has
        // returned.
        SDL_free(e.drop.file);
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
      compositor().base.valid = false;
      break;
    case SDL_RENDER_DEVICE_RESET:
      // Only a flag: the loop rebuilds the renderer after the queued events are drained, and ends
      // if that fails.
      window().gpu_lost = true;
      break;
    default:
      break;
  }
}

void update_scale() {
  Window& w = window();
  int ww = 0, wh = 0, ow = 0, oh = 0;
  SDL_GetWindowSize(w.win, &ww, &wh);
  if (w.ren) SDL_GetRendererOutputSize(w.ren, &ow, &oh);
  // A 1600 wide window with 3200 pixels of output gives 2. Zero width falls back to 1 rather than
  // dividing by zero.
  w.scale = ww > 0 ? static_cast<double>(ow) / ww : 1.0;
  const ui::ViewScale v = ui::view_for(ww, wh);
  w.view[0] = v.scale;
  w.view[1] = v.w;
  w.view[2] = v.h;
  const double k = v.scale * w.scale;
  // This runs on every visible turn, so the cache is dropped only on a real change of scale, with
  // a tolerance for rounding. UI scale 1.5 on a display scale of 2 gives k = 3.
  if (std::fabs(k - w.k) > 1e-4) {
    w.k = k;
    clear_cache();
  }
  ui::set_pixel_scale(static_cast<float>(w.k));
}

}  // namespace shell
