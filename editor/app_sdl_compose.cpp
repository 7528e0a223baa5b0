// The compositor: every frame the base layer, the live primitives from cached textures, the
// overlay and the top dialog's primitives, drawn by the renderer and presented. Cairo runs here
// only for cache misses.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "core/logger.h"
#include "editor/app_sdl_internal.h"
#include "editor/ui_dialog.h"
#include "editor/ui_live.h"
#include "settings/i18n.h"
#include "settings/theme.h"
#include "toolkit/gfx_canvas.h"
#include "toolkit/gfx_cairo.h"
#include "toolkit/ui_draw.h"

namespace shell {

namespace {

constexpr size_t kCacheLimit = 400;
constexpr int kPerfEvery = 120;

std::map<std::string, SDL_Texture*> g_cache;
int g_perf_n[2] = {0, 0};
double g_perf_sum[2] = {0, 0}, g_perf_max[2] = {0, 0};

int dev(float v) { return static_cast<int>(std::lround(v * window().k)); }
int dev_len(float v) { return std::max(1, dev(v)); }

double ms_since(uint64_t t0) {
  return static_cast<double>(SDL_GetPerformanceCounter() - t0) * 1000.0 /
         static_cast<double>(SDL_GetPerformanceFrequency());
}

// Under straight-alpha blending a premultiplied picture would darken its translucent edges.
void prepare_pixels(gfx::Canvas* c) {
  if (window().premul == SDL_BLENDMODE_BLEND)
    unpremultiply(gfx::canvas_pixels(c), gfx::canvas_width(c), gfx::canvas_height(c), gfx::canvas_stride(c));
}

// A cached texture painted by paint in logical w x h; null when the renderer refuses it (the
// primitive is then skipped and tried again next frame).
template <typename Painter>
SDL_Texture* cached(const std::string& key, float w, float h, Painter&& paint) {
  const Window& win = window();
  auto it = g_cache.find(key);
  if (it != g_cache.end()) return it->second;
  gfx::Canvas* c = gfx::canvas_new(dev_len(w), dev_len(h), win.k);
  if (!c) return nullptr;
  gfx::canvas_begin(c);
  paint();
  gfx::canvas_end(c);
  prepare_pixels(c);
  SDL_Texture* t = SDL_CreateTexture(win.ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                     gfx::canvas_width(c), gfx::canvas_height(c));
  if (t) {
    SDL_UpdateTexture(t, nullptr, gfx::canvas_pixels(c), gfx::canvas_stride(c));
    SDL_SetTextureBlendMode(t, win.premul);
    g_cache.emplace(key, t);
  }
  gfx::canvas_free(c);
  return t;
}

// Alpha modulation that also dims under premultiplied blending, where alpha alone would only
// thin out what lies beneath and leave the texture's own colour at full strength.
void set_alpha(SDL_Texture* t, uint8_t alpha, uint8_t r, uint8_t g, uint8_t b) {
  SDL_SetTextureAlphaMod(t, alpha);
  if (window().premul != SDL_BLENDMODE_BLEND) {
    r = static_cast<uint8_t>(r * alpha / 255);
    g = static_cast<uint8_t>(g * alpha / 255);
    b = static_cast<uint8_t>(b * alpha / 255);
  }
  SDL_SetTextureColorMod(t, r, g, b);
}

void draw_column_lane(const ui::WaveLane& lane, uint8_t alpha) {
  const Window& win = window();
  const float lh = lane.rect.h;
  SDL_Texture* wave = cached(cache_key("wave", 0, 1.0f, lh, lane.color), 1.0f, lh,
                             [&] { paint_wave_tex(lane.color, false, lh); });
  SDL_Texture* rms = cached(cache_key("rms", 0, 1.0f, lh, lane.color), 1.0f, lh,
                            [&] { paint_wave_tex(lane.color, true, lh); });
  if (!wave || !rms) return;
  set_alpha(wave, alpha, 255, 255, 255);
  set_alpha(rms, alpha, 255, 255, 255);
  const int px0 = dev(lane.x0), ty = dev(lane.rect.y);
  int tw = 0, th = 0;
  SDL_QueryTexture(wave, nullptr, nullptr, &tw, &th);
  const size_t n = std::min({lane.top.size(), lane.bottom.size(), lane.rms_top.size(), lane.rms_bottom.size()});
  // Every peak column first, then every RMS band: the columns of a lane never overlap, so the
  // picture is the one drawn column by column, but the renderer changes texture twice per lane
  // instead of twice per column (on a software GL each change cost ~20 us, a whole frame's worth).
  for (size_t i = 0; i < n; ++i) {
    const int x = px0 + static_cast<int>(i);
    const int a = dev(lane.top[i]), b = dev(lane.bottom[i]);
    const int hgt = a < b ? b - a : 1;
    SDL_Rect src{0, std::clamp(a - ty, 0, th - 1), tw, std::clamp(hgt, 1, th)};
    SDL_Rect dst{x, a, 1, hgt};
    SDL_RenderCopy(win.ren, wave, &src, &dst);
  }
  for (size_t i = 0; i < n; ++i) {
    const int x = px0 + static_cast<int>(i);
    const int r0 = dev(lane.rms_top[i]), r1 = dev(lane.rms_bottom[i]);
    if (r0 < r1) {
      SDL_Rect rs{0, std::clamp(r0 - ty, 0, th - 1), tw, std::clamp(r1 - r0, 1, th)};
      SDL_Rect rd{x, r0, 1, r1 - r0};
      SDL_RenderCopy(win.ren, rms, &rs, &rd);
    }
  }
  set_alpha(wave, 255, 255, 255, 255);
  set_alpha(rms, 255, 255, 255, 255);
}

void draw_polyline_lane(const ui::WaveLane& lane, uint8_t alpha) {
  const Window& win = window();
  const size_t n = lane.points.size() / 2;
  if (n == 0) return;
  std::vector<SDL_FPoint> pts(n);
  for (size_t i = 0; i < n; ++i)
    pts[i] = {static_cast<float>(lane.points[2 * i] * win.k), static_cast<float>(lane.points[2 * i + 1] * win.k)};
  SDL_SetRenderDrawBlendMode(win.ren, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(win.ren, static_cast<uint8_t>(lane.color >> 16), static_cast<uint8_t>(lane.color >> 8),
                         static_cast<uint8_t>(lane.color), alpha);
  SDL_RenderDrawLinesF(win.ren, pts.data(), static_cast<int>(n));
  if (n >= 2 && pts[1].x - pts[0].x > 6.0 * win.scale) {
    for (const SDL_FPoint& p : pts) {
      SDL_FRect r{p.x - 2.5f, p.y - 2.5f, 5, 5};
      SDL_RenderFillRectF(win.ren, &r);
    }
  }
}

void draw_lanes(const ui::LiveView& v) {
  const Window& win = window();
  const gfx::Rect& c = v.clip;
  const int x0 = dev(c.x), y0 = dev(c.y);
  SDL_Rect clip{x0, y0, std::max(1, dev(c.x + c.w) - x0), std::max(1, dev(c.y + c.h) - y0)};
  SDL_RenderSetClipRect(win.ren, &clip);
  for (const ui::WaveLane& lane : v.lanes) {
    const uint8_t alpha = lane.dim ? 90 : 255;
    if (lane.points.empty())
      draw_column_lane(lane, alpha);
    else
      draw_polyline_lane(lane, alpha);
  }
  SDL_RenderSetClipRect(win.ren, nullptr);
}

void set_draw_colour(uint32_t c) {
  SDL_SetRenderDrawColor(window().ren, static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                         static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 24));
}

void draw_columns(const ui::LiveView& v) {
  for (const ui::Column& col : v.columns) {
    const float w = col.rect.w, h = col.rect.h;
    if (!(w > 0) || !(h > 0)) continue;
    const ui::ColumnGeom g = ui::column_geom(w, h);
    const float total = static_cast<float>(g.count) * g.pitch;
    SDL_Texture* tex[3];
    for (int kind = 0; kind < 3; ++kind)
      tex[kind] = cached(cache_key("col", kind, w, h, 0), w, h,
                         [&] { ui::paint_column(static_cast<ui::ColumnKind>(kind), w, h); });
    if (tex[0]) copy_part(tex[0], 0, 0, w, h, col.rect.x, col.rect.y);
    const int n = std::min(col.lit, g.count);
    const float lit_h = static_cast<float>(n) * g.pitch;
    if (n > 0 && tex[1] && g.width > 0 && lit_h > 0)
      copy_part(tex[1], 0, total - lit_h, g.width, lit_h, col.rect.x, col.rect.y);
    if (col.peak >= 0 && tex[2] && g.width > 0 && g.pitch > 0)
      copy_part(tex[2], 0, total - static_cast<float>(col.peak + 1) * g.pitch, g.width, g.pitch, col.rect.x,
                col.rect.y);
  }
}

void draw_texts(const ui::LiveView& v) {
  const std::string lang_prefix = "g-" + i18n::effective_language() + "-";
  for (const ui::TextRun& run : v.texts) {
    const size_t n = std::min({run.glyphs.size(), run.offsets.size(), run.widths.size()});
    for (size_t i = 0; i < n; ++i) {
      const std::string& glyph = run.glyphs[i];
      if (glyph == " ") continue;
      const float gw = run.widths[i] + 6, gh = run.h;
      const unsigned size10 = static_cast<unsigned>(10.0f * run.size);
      SDL_Texture* t = cached(cache_key((lang_prefix + glyph).c_str(), run.bold ? 1 : 0, gw, gh, size10), gw, gh,
                              [&] { ui::paint_glyph(glyph, run.size, run.widths[i], gh, run.bold); });
      if (!t) continue;
      SDL_SetTextureColorMod(t, static_cast<uint8_t>(run.color >> 16), static_cast<uint8_t>(run.color >> 8),
                             static_cast<uint8_t>(run.color));
      if (gw > 0 && gh > 0) copy_part(t, 0, 0, gw, gh, run.x + run.offsets[i], run.y);
    }
  }
}

}  // namespace

std::string cache_key(const char* name, int integer, float w, float h, unsigned value) {
  char tail[96];
  std::snprintf(tail, sizeof tail, "-%d-%.1fx%.1f-%d-%.4f-%u", integer, static_cast<double>(w),
                static_cast<double>(h), theme::dark() ? 1 : 0, window().k, value);
  return name + std::string(tail);
}

size_t cache_size() { return g_cache.size(); }

void clear_cache() {
  for (auto& [key, texture] : g_cache) SDL_DestroyTexture(texture);
  g_cache.clear();
}

void unpremultiply(uint32_t* pixels, int w, int h, int stride_bytes) {
  if (!pixels) return;
  for (int y = 0; y < h; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(pixels) +
                                                static_cast<ptrdiff_t>(y) * stride_bytes);
    for (int x = 0; x < w; ++x) {
      const uint32_t p = row[x];
      const uint32_t a = p >> 24;
      if (a == 0 || a == 255) continue;
      auto ch = [&](int shift) { return std::min<uint32_t>(255, (((p >> shift) & 0xff) * 255 + a / 2) / a); };
      row[x] = (a << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
    }
  }
}

void layer_size(Layer& layer, int w, int h, bool opaque) {
  const Window& win = window();
  if (layer.canvas && layer.w == w && layer.h == h) return;
  layer_free(layer);
  layer.canvas = gfx::canvas_new(w, h, win.k);
  layer.texture = SDL_CreateTexture(win.ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
  if (layer.texture) SDL_SetTextureBlendMode(layer.texture, opaque ? SDL_BLENDMODE_NONE : win.premul);
  layer.w = w;
  layer.h = h;
}

void layer_free(Layer& layer) {
  if (layer.texture) SDL_DestroyTexture(layer.texture);
  gfx::canvas_free(layer.canvas);
  layer.texture = nullptr;
  layer.canvas = nullptr;
  layer.w = layer.h = 0;
  layer.valid = false;
}

void layer_upload(Layer& layer) {
  if (!layer.texture || !layer.canvas) return;
  if (&layer != &compositor().base) prepare_pixels(layer.canvas);
  SDL_UpdateTexture(layer.texture, nullptr, gfx::canvas_pixels(layer.canvas), gfx::canvas_stride(layer.canvas));
}

void copy_part(SDL_Texture* t, float sx, float sy, float w, float h, float x, float y) {
  SDL_Rect src{dev(sx), dev(sy), dev_len(w), dev_len(h)};
  SDL_Rect dst{dev(x + sx), dev(y + sy), src.w, src.h};
  SDL_RenderCopy(window().ren, t, &src, &dst);
}

void paint_wave_tex(uint32_t colour, bool rms, float h) {
  const float half = h / 2;
  uint32_t edge, centre;
  if (!rms) {
    edge = theme::mix(colour, 0xFFFFFFFF, 0.25f);
    centre = theme::mix(colour, 0xFF000000, 0.25f);
  } else {
    const uint32_t c = theme::mix(colour, 0xFFFFFFFF, 0.55f);
    edge = theme::with_alpha(c, 0.85f);
    centre = theme::with_alpha(c, 0.95f);
  }
  gfx::fill_rect_vgrad({0, 0, 1, half}, edge, centre);
  gfx::fill_rect_vgrad({0, half, 1, half}, centre, edge);
}

void draw_fills_lines(const ui::LiveView& v) {
  const Window& win = window();
  SDL_SetRenderDrawBlendMode(win.ren, SDL_BLENDMODE_BLEND);
  for (const ui::Fill& f : v.fills) {
    if (!gfx::has_area(f.rect)) continue;  // SDL would draw it mirrored, over the areas beside it
    set_draw_colour(f.color);
    SDL_FRect r{static_cast<float>(f.rect.x * win.k), static_cast<float>(f.rect.y * win.k),
                static_cast<float>(f.rect.w * win.k), static_cast<float>(f.rect.h * win.k)};
    SDL_RenderFillRectF(win.ren, &r);
  }
  for (const ui::Line& l : v.lines) {
    set_draw_colour(l.color);
    if (std::fabs(l.x1 - l.x2) < 0.01f) {
      if (!(l.y2 > l.y1)) continue;
      const float px = std::max(1.0f, static_cast<float>(l.width * win.scale));
      SDL_FRect r{static_cast<float>(l.x1 * win.k) - px / 2, static_cast<float>(l.y1 * win.k), px,
                  static_cast<float>((l.y2 - l.y1) * win.k)};
      SDL_RenderFillRectF(win.ren, &r);
    } else {
      SDL_RenderDrawLineF(win.ren, static_cast<float>(l.x1 * win.k), static_cast<float>(l.y1 * win.k),
                          static_cast<float>(l.x2 * win.k), static_cast<float>(l.y2 * win.k));
    }
  }
}

void draw_columns_texts(const ui::LiveView& v) {
  draw_columns(v);
  draw_texts(v);
}

void draw_live(const ui::LiveView& v, bool lanes) {
  if (lanes) draw_lanes(v);
  draw_fills_lines(v);
  draw_columns_texts(v);
}

void compose() {
  const Window& win = window();
  if (g_cache.size() > kCacheLimit) clear_cache();
  SDL_SetRenderDrawColor(win.ren, 0, 0, 0, 255);
  SDL_RenderClear(win.ren);
  const Layer& base = compositor().base;
  if (base.texture) SDL_RenderCopy(win.ren, base.texture, nullptr, nullptr);
  ui::LiveView lv;
  if (perf_on()) {
    static int n = 0;
    static double sum = 0, mx = 0;
    const uint64_t t0 = SDL_GetPerformanceCounter();
    lv = ui::live_view();
    const double t = ms_since(t0);
    ++n;
    sum += t;
    mx = std::max(mx, t);
    if (n % kPerfEvery == 0)
      logger::info("live_view: mean " + std::to_string(sum / n) + " ms, max " + std::to_string(mx) + " ms");
  } else {
    lv = ui::live_view();
  }
  draw_live(lv, true);
  draw_overlay_layer();
  SDL_RenderPresent(win.ren);
}

void draw_overlay_layer() {
  const Layer& over = compositor().over;
  if (!over.valid || !over.texture) return;
  SDL_RenderCopy(window().ren, over.texture, nullptr, nullptr);
  draw_live(ui::live_top(), false);
}

bool perf_on() {
  static const bool on = std::getenv("ORVL_PERF") != nullptr;
  return on;
}

void perf_note(bool repainted, uint64_t t0) {
  const int e = repainted ? 1 : 0;
  const double t = ms_since(repainted ? loop().paint_t0 : t0);
  const int n = ++g_perf_n[e];
  g_perf_sum[e] += t;
  g_perf_max[e] = std::max(g_perf_max[e], t);
  if (n % kPerfEvery == 0)
    logger::info(std::string("Frame time ") + (repainted ? "with Cairo" : "GPU only") + ": mean " +
                 std::to_string(g_perf_sum[e] / n) + " ms, max " + std::to_string(g_perf_max[e]) + " ms (" +
                 std::to_string(n) + " frames)");
}

}  // namespace shell
