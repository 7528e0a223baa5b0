// Glyph runs for the live layer, their glyph textures and width cache, and meter columns.
#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "settings/i18n.h"
#include "toolkit/icon_data.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_host.h"
#include "toolkit/ui_internal.h"

namespace ui {

namespace {

constexpr size_t kGlyphCacheMax = 4000;

// Keys are whole strings: glyph, weight, size in tenths, language.
std::unordered_map<std::string, float> g_glyph_widths;
std::unordered_set<std::string> g_reported_runs;

std::string glyph_key(const std::string& glyph, float size, bool bold) {
  std::string key = glyph;
  key += bold ? "|b" : "|r";
  key += std::to_string(static_cast<long long>(size * 10));
  key += i18n::effective_language();
  return key;
}

uint32_t decode_at(const std::string& s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i++]);
  int more = 0;
  uint32_t cp = b;
  if (b > 0xEF) {
    cp = b & 0x07u;
    more = 3;
  } else if (b >= 0xE0) {
    cp = b & 0x0Fu;
    more = 2;
  } else if (b >= 0xC0) {
    cp = b & 0x1Fu;
    more = 1;
  }
  for (; more > 0 && i < s.size(); --more) cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3Fu);
  return cp;
}

bool shaped_code_point(uint32_t cp) {
  return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x0590 && cp <= 0x109F) ||
         (cp >= 0x1780 && cp <= 0x17FF) || (cp >= 0x2066 && cp <= 0x2069) || (cp >= 0xFB1D && cp <= 0xFDFF) ||
         (cp >= 0xFE70 && cp <= 0xFEFF);
}

}  // namespace

size_t utf8_char_len(const std::string& s, size_t i) {
  size_t j = i + 1;
  while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) ++j;
  return j - i;
}

bool needs_shaping(const std::string& text) {
  for (size_t i = 0; i < text.size();)
    if (shaped_code_point(decode_at(text, i))) return true;
  return false;
}

float glyph_width(const std::string& glyph, float size, bool bold) {
  std::string key = glyph_key(glyph, size, bold);
  auto it = g_glyph_widths.find(key);
  if (it != g_glyph_widths.end()) return it->second;
  if (g_glyph_widths.size() > kGlyphCacheMax) g_glyph_widths.clear();
  const float w = gfx::text_width(glyph, size, bold);
  g_glyph_widths.emplace(std::move(key), w);
  return w;
}

size_t glyph_cache_size() { return g_glyph_widths.size(); }

float run_width(const std::string& text, float size, bool bold) {
  if (text.empty()) return 0;
  if (needs_shaping(text)) return glyph_width(text, size, bold);
  float total = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8_char_len(text, i);
    total += glyph_width(text.substr(i, n), size, bold);
    i += n;
  }
  return total;
}

TextRun make_run(const std::string& text, float size, float x, float y, float h, uint32_t colour,
                 gfx::Align align, float box_w, bool bold) {
  TextRun run;
  run.y = y;
  run.h = h;
  run.size = size;
  run.color = colour;
  run.bold = bold;
  float total = 0;
  if (!text.empty() && needs_shaping(text)) {
    total = glyph_width(text, size, bold);
    run.glyphs.push_back(text);
    run.offsets.push_back(0);
    run.widths.push_back(total);
  } else {
    for (size_t i = 0; i < text.size();) {
      const size_t n = utf8_char_len(text, i);
      std::string glyph = text.substr(i, n);
      const float w = glyph_width(glyph, size, bold);
      run.glyphs.push_back(std::move(glyph));
      run.offsets.push_back(total);
      run.widths.push_back(w);
      total += w;
      i += n;
    }
  }
  run.x = x;
  if (box_w <= 0) return run;
  if (align == gfx::Align::right) run.x = x + box_w - total;
  else if (align == gfx::Align::center) run.x = x + (box_w - total) / 2;
  if (total > box_w + 1 && gfx::check_on() && g_reported_runs.insert(text).second)
    gfx::check_line("CLIP\tlauf " + text);
  return run;
}

void paint_glyph(const std::string& glyph, float size, float w, float h, bool bold) {
  gfx::text({0, 0, w + 8, h}, glyph, size, 0xFFFFFFFF, gfx::Align::left, bold, true);
}

ColumnGeom column_geom(float w, float h) {
  const float k = host().pixel_scale > 0 ? host().pixel_scale : 1.0f;
  ColumnGeom g;
  g.width = std::max(std::floor(w * k) / k, 1 / k);
  g.seg = std::max(1.0f, std::round(6 * k)) / k;
  const float gap = std::max(1.0f, std::round(2 * k)) / k;
  g.pitch = g.seg + gap;
  g.count = std::max(4, static_cast<int>((h + g.pitch - g.seg) / g.pitch));
  return g;
}

void paint_column(ColumnKind kind, float w, float h) {
  const ColumnGeom g = column_geom(w, h);
  const int r = std::max(g.count - 1, 1);
  for (int i = 0; i < g.count; ++i) {
    const float level = -60.0f * static_cast<float>(i) / static_cast<float>(r);
    uint32_t base = 0;
    if (level > -3) base = 0xFFFF4A3A;
    else if (level > -12) base = 0xFFF2C94C;
    else base = theme::mix(0xFF1FAE6E, 0xFF2BE38B, 1.0f - static_cast<float>(i) / static_cast<float>(r));
    uint32_t paint = base;
    if (kind == ColumnKind::peak) paint = theme::mix(base, 0xFFFFFFFF, 0.5f);
    else if (kind == ColumnKind::unlit) paint = theme::mix(0xFF141922, base, 0.1f);
    gfx::fill_rect({0, static_cast<float>(i) * g.pitch, g.width, g.seg}, paint);
  }
}

void paint_logo(float size) { gfx::image_png(icon_data::kPng, icon_data::kPngSize, {0, 0, size, size}); }

}  // namespace ui
