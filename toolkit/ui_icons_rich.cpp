// Shaded toolbar icons: glossy objects with drop shadows, dark outlines and highlights. Every
// colour passes through the ink (normal, hot, disabled).
#include <algorithm>
#include <cmath>
#include <vector>

#include "toolkit/ui_draw.h"
#include "toolkit/ui_icons_internal.h"

namespace ui {

namespace {

constexpr uint32_t kShadow = 0x55000000, kOutline = 0xD0161B24, kWhite = 0xFFFFFFFF, kPaper = 0xFFD3DBE6;
constexpr float kDx = 0.6f, kDy = 1.2f;  // shadow offset
constexpr float kPi = 3.14159265f;

struct Rich {
  Pen p;
  Ink ink;
  bool dark;

  uint32_t tri_colour() const { return dark ? 0xFFC7D0DC : 0xFF8693A6; }
  uint32_t slab_top() const { return dark ? 0xFFF4F7FB : 0xFFDCE2EA; }
  uint32_t slab_bottom() const { return dark ? 0xFFA6B1C0 : 0xFF6F7C8F; }

  // Points in icon units to logical points, optionally shifted by the shadow offset.
  std::vector<float> pts(std::initializer_list<float> uv, bool shifted = false) const {
    std::vector<float> out;
    for (auto it = uv.begin(); it != uv.end(); it += 2) {
      out.push_back(p.x(it[0]) + (shifted ? kDx : 0));
      out.push_back(p.y(it[1]) + (shifted ? kDy : 0));
    }
    return out;
  }
  void fill(const std::vector<float>& v, uint32_t colour) const {
    gfx::fill_polygon(v.data(), static_cast<int>(v.size() / 2), ink(colour));
  }
  void outline(std::vector<float> v, float width = 1) const {
    v.push_back(v[0]);
    v.push_back(v[1]);
    gfx::polyline(v.data(), static_cast<int>(v.size() / 2), ink(kOutline), width);
  }
  void poly(std::initializer_list<float> uv, uint32_t colour, bool shadow) const {
    if (shadow) fill(pts(uv, true), kShadow);
    fill(pts(uv), colour);
    outline(pts(uv));
  }
  void line(float x0, float y0, float x1, float y1, uint32_t colour, float width) const {
    gfx::line(p.x(x0), p.y(y0), p.x(x1), p.y(y1), ink(colour), width);
  }
  void shadow_line(float x0, float y0, float x1, float y1, float width) const {
    gfx::line(p.x(x0) + kDx, p.y(y0) + kDy, p.x(x1) + kDx, p.y(y1) + kDy, ink(kShadow), width);
  }
  void slab(float x, float y, float w, float h, float radius, uint32_t top, uint32_t bottom) const {
    const gfx::Rect r = p.rect(x, y, w, h);
    gfx::fill_round_rect({r.x + kDx, r.y + kDy, r.w, r.h}, radius, ink(kShadow));
    gfx::fill_round_rect_vgrad(r, radius, ink(top), ink(bottom));
    gfx::stroke_round_rect(r, radius, ink(kOutline), 1);
    gfx::line(r.x + radius, r.y + 1, r.x + r.w - radius, r.y + 1, ink(0x70FFFFFF), 1);
  }
  // A gradient plate with a thin outline and no shadow.
  void plate(float x, float y, float w, float h, float radius, uint32_t top, uint32_t bottom, float width) const {
    const gfx::Rect r = p.rect(x, y, w, h);
    gfx::fill_round_rect_vgrad(r, radius, ink(top), ink(bottom));
    gfx::stroke_round_rect(r, radius, ink(kOutline), width);
  }
  void orb(float u, float v, float r, uint32_t inner, uint32_t outer) const {
    const float cx = p.x(u), cy = p.y(v);
    gfx::fill_circle(cx + kDx, cy + kDy, r, ink(kShadow));
    gfx::fill_ellipse_radial(cx, cy, r, r, ink(inner), ink(outer));
    gfx::stroke_circle(cx, cy, r, ink(kOutline), 1);
    gfx::fill_ellipse_radial(cx - 0.3f * r, cy - 0.42f * r, 0.42f * r, 0.26f * r, ink(0xC0FFFFFF), ink(0x00FFFFFF));
  }
  void arc_arrow(float u, float v, float radius, float a0, float a1, bool head_at_end, uint32_t colour,
                 float width) const {
    const float cx = p.x(u), cy = p.y(v);
    gfx::stroke_arc(cx + kDx, cy + kDy, radius, a0, a1, ink(kShadow), width + 1.5f);
    gfx::stroke_arc(cx, cy, radius, a0, a1, ink(kOutline), width + 2);
    gfx::stroke_arc(cx, cy, radius, a0, a1, ink(colour), width);
    gfx::stroke_arc(cx, cy - 0.18f * width, radius, a0 + 8, a1 - 8, ink(0xB0FFFFFF), std::max(0.8f, 0.3f * width));
    const float a = (head_at_end ? a1 : a0) * kPi / 180, su = std::sin(a), cu = std::cos(a);
    const float px = cx + radius * su, py = cy - radius * cu;
    const float ux = su, uy = -cu, vx = cu, vy = su;  // radial, clockwise tangent
    const float dir = head_at_end ? 1.0f : -1.0f, side = head_at_end ? 1.0f : -1.0f;
    std::vector<float> head = {px + dir * 2.1f * width * vx, py + dir * 2.1f * width * vy,
                               px - side * 1.6f * width * ux, py - side * 1.6f * width * uy,
                               px + side * 1.6f * width * ux, py + side * 1.6f * width * uy};
    fill(head, colour);
    outline(head);
  }
  void sheet(float x, float y, float w, float h, bool lines, uint32_t tint, uint32_t paper) const {
    const float c = 0.32f * w;
    auto pent = [&](bool shifted) {
      return pts({x, y, x + w - c, y, x + w, y + c, x + w, y + h, x, y + h}, shifted);
    };
    fill(pent(true), kShadow);
    fill(pent(false), paper);
    fill(pent(false), theme::with_alpha(tint, 0.55f));
    const auto fold = pts({x + w - c, y, x + w - c, y + c, x + w, y + c});
    fill(fold, 0xFFAEB9C8);
    outline(pent(false));
    outline(fold, 0.8f);
    if (!lines) return;
    for (int i = 0; i < 3; ++i) {
      const float ly = y + (0.45f + 0.17f * static_cast<float>(i)) * h;
      line(x + 0.2f * w, ly, x + (i < 2 ? 0.8f : 0.55f) * w, ly, 0xFF8996AA, 1);
    }
  }
  void wave(int n, float x0, float dx, float (*fy)(int), uint32_t colour, float width) const {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) {
      v.push_back(p.x(x0 + dx * static_cast<float>(i)));
      v.push_back(p.y(fy(i)));
    }
    gfx::polyline(v.data(), n, ink(colour), width);
  }
};

float fi(int i) { return static_cast<float>(i); }

void rich_transport_tri(const Rich& k, float m, float tip, float base) {
  k.poly({base * m, -0.66f, tip * m, 0, base * m, 0.66f}, k.tri_colour(), true);
  k.fill(k.pts({base * m, -0.66f, tip * m, 0, base * m, 0}), 0x70FFFFFF);
}

void rich_home_end(const Rich& k, float m) {
  rich_transport_tri(k, m, -0.42f, 0.55f);
  k.slab(m > 0 ? -0.75f : 0.49f, -0.7f, 0.26f, 1.4f, 1, k.slab_top(), k.slab_bottom());
}

void rich_wind(const Rich& k, float m) {
  rich_transport_tri(k, m, -0.05f, 0.85f);
  rich_transport_tri(k, m, -0.9f, 0);
}

void rich_magnifier(const Rich& k, bool plus) {
  const float s = k.p.s;
  k.shadow_line(0.212f, 0.212f, 0.86f, 0.86f, 0.34f * s);
  k.line(0.212f, 0.212f, 0.86f, 0.86f, kOutline, 0.34f * s + 1.6f);
  k.line(0.212f, 0.212f, 0.86f, 0.86f, 0xFF3C4654, 0.34f * s);
  k.line(0.24f, 0.167f, 0.86f, 0.78f, 0x60FFFFFF, 1);
  const float cx = k.p.x(-0.18f), cy = k.p.y(-0.18f), r = 0.56f * s;
  gfx::fill_circle(cx + kDx, cy + kDy, r, k.ink(kShadow));
  gfx::fill_ellipse_radial(cx, cy, r, r, k.ink(0xFFF2FBFF), k.ink(0xFF8CC8EE));
  gfx::stroke_circle(cx, cy, r, k.ink(0xFFB9C3CF), 2.2f);
  gfx::stroke_circle(cx, cy, r + 1.2f, k.ink(kOutline), 1);
  gfx::fill_ellipse_radial(k.p.x(-0.376f), k.p.y(-0.404f), 0.196f * s, 0.112f * s, k.ink(0xD0FFFFFF),
                           k.ink(0x00FFFFFF));
  k.line(-0.432f, -0.18f, 0.072f, -0.18f, 0xFF1D5F9E, 1.8f);
  if (plus) k.line(-0.18f, -0.432f, -0.18f, 0.072f, 0xFF1D5F9E, 1.8f);
}

float screen_wave(int i) { return 0.4f * std::sin(1.5f * fi(i)) * (0.35f + 0.65f * std::sin(3.14f * fi(i) / 12)); }

void rich_screen(const Rich& k) {
  k.slab(-0.9f, -0.66f, 1.8f, 1.32f, 2, 0xFF2B3442, 0xFF141A22);
}

void rich_clipboard(const Rich& k, bool lines) {
  k.slab(-0.75f, -0.72f, 1.5f, 1.62f, 2, 0xFFD9A15A, 0xFF9C6224);
  k.sheet(-0.55f, -0.42f, 1.1f, 1.18f, lines, kWhite, kPaper);
  k.plate(-0.36f, -0.92f, 0.72f, 0.42f, 2, 0xFFF2F5F9, 0xFF9AA6B5, 0.9f);
  gfx::fill_circle(k.p.x(0), k.p.y(-0.78f), 0.08f * k.p.s, k.ink(0xFF39424F));
}

void rich_scissors(const Rich& k) {
  const float s = k.p.s;
  k.poly({0.22f, 0.25f, -0.62f, -0.92f, -0.72f, -0.8f, -0.02f, 0.35f}, 0xFFC4CDD8, true);
  k.poly({-0.22f, 0.25f, 0.62f, -0.92f, 0.72f, -0.8f, 0.02f, 0.35f}, 0xFFE6EBF1, true);
  for (float sg : {-1.0f, 1.0f}) {
    const float cx = k.p.x(0.45f * sg), cy = k.p.y(0.55f);
    gfx::fill_circle(cx + kDx, cy + kDy, 0.36f * s, k.ink(kShadow));
    gfx::stroke_circle(cx, cy, 0.28f * s, k.ink(kOutline), 0.2f * s + 2);
    gfx::stroke_circle(cx, cy, 0.28f * s, k.ink(0xFFE8483A), 0.2f * s);
    gfx::stroke_arc(cx, cy, 0.28f * s, -60, 20, k.ink(0xA0FFFFFF), 1);
  }
  k.orb(0, 0.06f, 0.13f * s, kWhite, 0xFF7C8898);
}

void rich_folder(const Rich& k) {
  k.poly({-0.95f, 0.72f, -0.95f, -0.62f, -0.38f, -0.62f, -0.18f, -0.4f, 0.75f, -0.4f, 0.75f, 0.72f}, 0xFFC98A2E, true);
  k.sheet(-0.55f, -0.55f, 1.0f, 0.9f, false, kWhite, kPaper);
  const auto flap = k.pts({-0.95f, 0.72f, -0.6f, -0.1f, 1.0f, -0.1f, 0.72f, 0.72f});
  k.fill(flap, 0xFFF0A63A);
  k.fill(k.pts({-0.6f, -0.1f, 1.0f, -0.1f, 0.9f, 0.18f, -0.72f, 0.18f}), 0xFFFFD27A);
  k.outline(flap);
}

void rich_diskette(const Rich& k) {
  k.slab(-0.82f, -0.82f, 1.64f, 1.64f, 2.5f, 0xFF6C9BF2, 0xFF2953B8);
  k.plate(-0.42f, -0.815f, 0.84f, 0.6f, 1.2f, 0xFFE9EEF4, 0xFFA9B4C2, 0.8f);
  gfx::fill_rect(k.p.rect(0.08f, -0.72f, 0.2f, 0.38f), k.ink(0xFF39424F));
  k.plate(-0.58f, 0.05f, 1.16f, 0.72f, 1.2f, kWhite, 0xFFDCE3EC, 0.8f);
  k.line(-0.4f, 0.3f, 0.4f, 0.3f, 0xFFE8483A, 1);
  k.line(-0.4f, 0.52f, 0.2f, 0.52f, 0xFF8996AA, 1);
}

void rich_play(const Rich& k) {
  k.fill(k.pts({-0.52f, -0.82f, 0.85f, 0, -0.52f, 0.82f}, true), kShadow);
  k.fill(k.pts({-0.52f, -0.82f, 0.85f, 0, -0.52f, 0.82f}), 0xFF1FAE6E);
  k.fill(k.pts({-0.52f, -0.82f, 0.85f, 0, -0.52f, -0.05f}), 0xFF5BE38B);
  k.outline(k.pts({-0.52f, -0.82f, 0.85f, 0, -0.52f, 0.82f}));
  k.line(-0.38f, -0.56f, 0.35f, -0.13f, 0x90FFFFFF, 1);
}

void rich_bin(const Rich& k) {
  k.poly({-0.62f, -0.42f, 0.62f, -0.42f, 0.48f, 0.9f, -0.48f, 0.9f}, 0xFFB8C3D0, true);
  k.fill(k.pts({-0.62f, -0.42f, -0.1f, -0.42f, -0.12f, 0.9f, -0.48f, 0.9f}), 0x60FFFFFF);
  k.line(-0.26f, -0.2f, -0.221f, 0.72f, 0xFF6B7788, 1.1f);
  k.line(0, -0.2f, 0, 0.72f, 0xFF6B7788, 1.1f);
  k.line(0.26f, -0.2f, 0.221f, 0.72f, 0xFF6B7788, 1.1f);
  k.slab(-0.82f, -0.68f, 1.64f, 0.28f, 1.2f, 0xFFE3E9F0, 0xFF96A3B3);
  gfx::stroke_round_rect(k.p.rect(-0.22f, -0.92f, 0.44f, 0.3f), 1.5f, k.ink(kOutline), 1.6f);
}

float trim_wave(int i) { return 0.38f * std::sin(1.175f * fi(i)) * (0.4f + 0.6f * std::sin(3.14f * fi(i) / 8)); }

void rich_trim(const Rich& k) {
  gfx::fill_round_rect(k.p.rect(-0.5f, -0.75f, 1.0f, 1.5f), 1.5f, k.ink(0x50FFA53C));
  k.wave(9, -0.42f, 0.105f, trim_wave, 0xFF2AA9E8, 1.6f);
  for (float sg : {-1.0f, 1.0f}) {
    const auto v = k.pts({-0.4f * sg, -0.88f, -0.62f * sg, -0.88f, -0.62f * sg, 0.88f, -0.4f * sg, 0.88f});
    gfx::polyline(v.data(), 4, k.ink(kOutline), 3.6f);
    gfx::polyline(v.data(), 4, k.ink(0xFFFFB648), 2);
  }
}

void rich_follow(const Rich& k) {
  k.shadow_line(-0.35f, -0.7f, -0.35f, 0.9f, 2.6f);
  k.line(-0.35f, -0.7f, -0.35f, 0.9f, 0xFFFFB648, 2);
  k.poly({-0.62f, -0.92f, -0.08f, -0.92f, -0.35f, -0.58f}, 0xFFFFB648, true);
  k.poly({0.05f, -0.3f, 0.85f, 0.1f, 0.05f, 0.5f}, k.tri_colour(), true);
}

float mix_wave_a(int i) { return 0.2f * std::sin(3.1415f * fi(i) / 4); }
float mix_wave_b(int i) { return 0.38f + 0.16f * std::sin(3.1415f * fi(i) / 4 + 1.7f); }

}  // namespace

uint32_t Ink::operator()(uint32_t c) const {
  const uint32_t a = c >> 24;
  if (kind == InkKind::hot) return theme::mix(c, 0xFFFFFFFF, 0.14f) | (a << 24);
  if (kind == InkKind::disabled) {
    const uint32_t g = (3 * ((c >> 16) & 0xff) + 6 * ((c >> 8) & 0xff) + (c & 0xff)) / 10;
    const auto alpha = static_cast<uint32_t>(static_cast<float>(a) * 0.38f);
    return (alpha << 24) | (g << 16) | (g << 8) | g;
  }
  return c;
}

void icon_rich(int id, float cx, float cy, float size, InkKind kind) {
  const Rich k{{cx, cy, size}, Ink{kind}, theme::dark()};
  const float s = size;
  switch (id) {
    case IconId::new_file:
      k.sheet(-0.62f, -0.85f, 1.24f, 1.7f, false, kWhite, kPaper);
      k.orb(0.45f, 0.48f, 0.42f * s, 0xFF7CF2A6, 0xFF17985A);
      k.line(0.45f, 0.28f, 0.45f, 0.68f, kWhite, 1.6f);
      k.line(0.25f, 0.48f, 0.65f, 0.48f, kWhite, 1.6f);
      break;
    case IconId::open_file: rich_folder(k); break;
    case IconId::save_file: rich_diskette(k); break;
    case IconId::undo: k.arc_arrow(0.1f, 0.1f, 0.62f * s, -80, 150, false, 0xFF4FB8F7, std::max(2.2f, 0.24f * s)); break;
    case IconId::redo: k.arc_arrow(-0.1f, 0.1f, 0.62f * s, -150, 80, true, 0xFF4FB8F7, std::max(2.2f, 0.24f * s)); break;
    case IconId::cut: rich_scissors(k); break;
    case IconId::copy:
      k.sheet(-0.85f, -0.85f, 1.1f, 1.35f, true, 0xFFF0F3F7, 0xFFC2CBD8);
      k.sheet(-0.2f, -0.45f, 1.1f, 1.35f, true, kWhite, kPaper);
      break;
    case IconId::paste: rich_clipboard(k, true); break;
    case IconId::home: rich_home_end(k, 1); break;
    case IconId::back: rich_wind(k, 1); break;
    case IconId::play: rich_play(k); break;
    case IconId::pause:
      k.slab(-0.62f, -0.75f, 0.46f, 1.5f, 1.6f, k.slab_top(), k.slab_bottom());
      k.slab(0.16f, -0.75f, 0.46f, 1.5f, 1.6f, k.slab_top(), k.slab_bottom());
      break;
    case IconId::stop: k.slab(-0.66f, -0.66f, 1.32f, 1.32f, 2.2f, k.slab_top(), k.slab_bottom()); break;
    case IconId::forward: rich_wind(k, -1); break;
    case IconId::end: rich_home_end(k, -1); break;
    case IconId::loop: k.arc_arrow(0, 0, 0.66f * s, 40, 320, true, 0xFF4FD1C5, std::max(2.0f, 0.22f * s)); break;
    case IconId::record:
      gfx::fill_ellipse_radial(cx, cy, 1.05f * s, 1.05f * s, k.ink(0x50FF3B2A), k.ink(0x00FF3B2A));
      k.orb(0, 0, 0.62f * s, 0xFFFF8A78, 0xFFC0180E);
      break;
    case IconId::zoom_in: rich_magnifier(k, true); break;
    case IconId::zoom_out: rich_magnifier(k, false); break;
    case IconId::zoom_sel:
      rich_screen(k);
      gfx::fill_rect(k.p.rect(-0.32f, -0.65f, 0.64f, 1.3f), k.ink(0x60FFA53C));
      k.wave(13, -0.75f, 0.125f, screen_wave, 0xFF4FC3F7, 1.4f);
      k.line(-0.32f, -0.65f, -0.32f, 0.65f, 0xFFFFB648, 1.4f);
      k.line(0.32f, -0.65f, 0.32f, 0.65f, 0xFFFFB648, 1.4f);
      break;
    case IconId::zoom_all:
      rich_screen(k);
      k.wave(13, -0.75f, 0.125f, screen_wave, 0xFF4FC3F7, 1.4f);
      k.poly({-1.18f, 0, -0.85f, -0.3f, -0.85f, 0.3f}, 0xFFFFB648, false);
      k.poly({1.18f, 0, 0.85f, -0.3f, 0.85f, 0.3f}, 0xFFFFB648, false);
      break;
    case IconId::follow: rich_follow(k); break;
    case IconId::trash: rich_bin(k); break;
    case IconId::trim: rich_trim(k); break;
    case IconId::paste_mix:
      rich_clipboard(k, false);
      k.wave(9, -0.42f, 0.105f, mix_wave_a, 0xFF1FA7E0, 1.6f);
      k.wave(9, -0.42f, 0.105f, mix_wave_b, 0xFFF08A1C, 1.6f);
      break;
    default: icon(id, cx, cy, size, k.ink(0xFFD6DEE8)); break;
  }
}

}  // namespace ui
