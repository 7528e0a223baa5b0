// Drawing layer: fonts, layouts in the interface language, single-line and wrapped text and
// their measurement.
#include <fribidi.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "settings/i18n.h"
#include "toolkit/gfx_cairo.h"
#include "toolkit/gfx_internal.h"

namespace gfx {

namespace {

PangoContext* g_measure = nullptr;
std::string g_lang_code;
PangoLanguage* g_lang = nullptr;
std::map<uint64_t, PangoFontDescription*> g_fonts;

// The Pango language follows the interface language; converted only when that changes.
void sync_language() {
  const std::string& code = i18n::effective_language();
  if (g_lang && code == g_lang_code) return;
  g_lang_code = code;
  g_lang = pango_language_from_string(g_lang_code.c_str());
  if (g_measure) pango_context_set_language(g_measure, g_lang);
}

// Pango takes a paragraph's direction from its first strong character even inside an isolate,
// so a text that begins with an isolated right-to-left name would be laid out right to left and
// reorder everything around the name. A text holding an isolate therefore gets its direction
// from the first strong character outside every isolate, else from the interface language, as a
// leading zero-width mark that Pango follows.
std::string directed(const std::string& text) {
  if (text.find("\xE2\x81\xA6") == std::string::npos &&
      text.find("\xE2\x81\xA7") == std::string::npos &&
      text.find("\xE2\x81\xA8") == std::string::npos)
    return text;
  std::vector<FriBidiChar> chars(text.size());
  const FriBidiStrIndex n = fribidi_charset_to_unicode(
      FRIBIDI_CHAR_SET_UTF8, text.data(), static_cast<FriBidiStrIndex>(text.size()), chars.data());
  std::vector<FriBidiCharType> types(static_cast<size_t>(n));
  fribidi_get_bidi_types(chars.data(), n, types.data());
  bool rtl = i18n::rtl();
  int depth = 0;
  for (const FriBidiCharType t : types) {
    if (t == FRIBIDI_TYPE_PDI) {
      depth = depth > 0 ? depth - 1 : 0;
    } else if (FRIBIDI_IS_ISOLATE(t)) {
      ++depth;
    } else if (depth == 0 && FRIBIDI_IS_LETTER(t)) {
      rtl = FRIBIDI_IS_RTL(t);
      break;
    }
  }
  return (rtl ? "\xE2\x80\x8F" : "\xE2\x80\x8E") + text;  // RLM, LRM
}

PangoLayout* single_line(float size, bool bold, const std::string& text) {
  PangoLayout* layout = new_any_layout();
  if (!layout) return nullptr;
  pango_layout_set_font_description(layout, font_for(size, bold));
  const std::string shown = directed(text);
  pango_layout_set_text(layout, shown.data(), static_cast<int>(shown.size()));
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  pango_layout_set_wrap(layout, PANGO_WRAP_CHAR);
  pango_layout_set_width(layout, -1);
  return layout;
}

void wrapped(PangoLayout* layout, const std::string& text, float size, float width, Align align) {
  pango_layout_set_font_description(layout, font_for(size, false));
  const std::string shown = directed(text);
  pango_layout_set_text(layout, shown.data(), static_cast<int>(shown.size()));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
  pango_layout_set_alignment(layout, align == Align::center  ? PANGO_ALIGN_CENTER
                                     : align == Align::right ? PANGO_ALIGN_RIGHT
                                                             : PANGO_ALIGN_LEFT);
}

float aligned_x(const Rect& r, float pw, Align align) {
  if (align == Align::center) return r.x + (r.w - pw) / 2;
  if (align == Align::right) return r.x + r.w - pw;
  return r.x;
}

}  // namespace

PangoContext* measure_context() { return g_measure; }

void set_measure_context(PangoContext* context) {
  if (g_measure) g_object_unref(g_measure);
  g_measure = context;
  if (g_measure && g_lang) pango_context_set_language(g_measure, g_lang);
}

void free_fonts() {
  for (auto& [key, desc] : g_fonts) pango_font_description_free(desc);
  g_fonts.clear();
}

const PangoFontDescription* font_for(float size, bool bold) {
  const float hundred = size * 100.0f;
  const uint64_t key = (hundred > 0 ? static_cast<uint64_t>(hundred) : 0) * 2 + (bold ? 1 : 0);
  auto it = g_fonts.find(key);
  if (it != g_fonts.end()) return it->second;
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, "Sans");
  pango_font_description_set_weight(desc, bold ? static_cast<PangoWeight>(600) : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(desc, static_cast<double>(size) * PANGO_SCALE);
  g_fonts.emplace(key, desc);
  return desc;
}

PangoLayout* new_target_layout() {
  if (!cr()) return nullptr;
  sync_language();
  PangoLayout* layout = pango_cairo_create_layout(cr());
  if (g_lang) {
    pango_context_set_language(pango_layout_get_context(layout), g_lang);
    pango_layout_context_changed(layout);
  }
  return layout;
}

PangoLayout* new_measure_layout() {
  sync_language();
  return g_measure ? pango_layout_new(g_measure) : nullptr;
}

PangoLayout* new_any_layout() { return cr() ? new_target_layout() : new_measure_layout(); }

void text(const Rect& r, const std::string& s, float size, uint32_t colour, Align align, bool bold,
          bool vcenter) {
  const bool recording = check_recording();
  if (s.empty() || !cr() || !has_area(r)) return;
  PangoLayout* layout = single_line(size, bold, s);
  int pw = 0, ph = 0;
  pango_layout_get_pixel_size(layout, &pw, &ph);
  const float x = aligned_x(r, static_cast<float>(pw), align);
  const float y = vcenter ? r.y + (r.h - static_cast<float>(ph)) / 2 : r.y;
  if (recording) {
    PangoRectangle ink;
    pango_layout_get_pixel_extents(layout, &ink, nullptr);
    const double ix = static_cast<double>(x) + ink.x, iy = static_cast<double>(y) + ink.y;
    check_record(ix, iy, ix + ink.width, iy + ink.height, r, s);
  }
  cairo_t* c = cr();
  cairo_save(c);
  cairo_new_path(c);
  cairo_rectangle(c, r.x - 2, r.y - r.h, r.w + 4, 3 * r.h);
  cairo_clip(c);
  set_source(c, colour);
  cairo_move_to(c, x, y);
  pango_cairo_show_layout(c, layout);
  cairo_restore(c);
  g_object_unref(layout);
}

float text_wrapped(const Rect& r, const std::string& s, float size, uint32_t colour, Align align) {
  const bool recording = check_recording();
  if (s.empty() || !cr() || !has_area(r)) return 0;
  PangoLayout* layout = new_target_layout();
  wrapped(layout, s, size, r.w, align);
  int pw = 0, ph = 0;
  pango_layout_get_pixel_size(layout, &pw, &ph);
  if (recording) {
    PangoRectangle ink;
    pango_layout_get_pixel_extents(layout, &ink, nullptr);
    const double ix = static_cast<double>(r.x) + ink.x, iy = static_cast<double>(r.y) + ink.y;
    check_record(ix, iy, ix + ink.width, iy + ink.height, r, s);
    if (static_cast<float>(ph) > r.h + 1) {
      char head[64];
      std::snprintf(head, sizeof head, "CLIP\tumbruch %d > %.0f\t", ph, static_cast<double>(r.h));
      check_line(head + s);
    }
  }
  cairo_t* c = cr();
  cairo_save(c);
  cairo_new_path(c);
  cairo_rectangle(c, r.x, r.y, r.w, r.h);
  cairo_clip(c);
  set_source(c, colour);
  cairo_move_to(c, r.x, r.y);
  pango_cairo_show_layout(c, layout);
  cairo_restore(c);
  g_object_unref(layout);
  return static_cast<float>(ph);
}

float wrapped_height(const std::string& s, float size, float width) {
  if (s.empty()) return 0;
  PangoLayout* layout = new_measure_layout();
  if (!layout) return 0;
  wrapped(layout, s, size, width, Align::left);
  int pw = 0, ph = 0;
  pango_layout_get_pixel_size(layout, &pw, &ph);
  g_object_unref(layout);
  return static_cast<float>(ph);
}

float text_width(const std::string& s, float size, bool bold) {
  if (s.empty()) return 0;
  PangoLayout* layout = single_line(size, bold, s);
  if (!layout) return 0;
  int pw = 0, ph = 0;
  pango_layout_get_pixel_size(layout, &pw, &ph);
  g_object_unref(layout);
  return static_cast<float>(pw);
}

Rect text_ink(const Rect& r, const std::string& s, float size, bool bold) {
  const Rect none{r.x, r.y + r.h / 2, 0, 0};
  if (s.empty()) return none;
  PangoLayout* layout = single_line(size, bold, s);
  if (!layout) return none;
  int pw = 0, ph = 0;
  pango_layout_get_pixel_size(layout, &pw, &ph);
  PangoRectangle ink;
  pango_layout_get_pixel_extents(layout, &ink, nullptr);
  g_object_unref(layout);
  return {r.x + static_cast<float>(ink.x), r.y + (r.h - static_cast<float>(ph)) / 2 + static_cast<float>(ink.y),
          static_cast<float>(ink.width), static_cast<float>(ink.height)};
}

size_t fit_chars(const std::string& s, float size, float max_w) {
  size_t n = s.size();
  while (n > 0 && text_width(s.substr(0, n), size, false) > max_w) {
    if (n == 1) return 0;
    --n;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  }
  return n;
}

}  // namespace gfx
