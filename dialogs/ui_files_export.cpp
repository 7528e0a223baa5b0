// The export options dialog: the chosen format's settings (bit depth and dither, FLAC level,
// Vorbis quality, bit rate and VBR), hints about what the format loses, and Save.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core/doc.h"
#include "dialogs/ui_dialogs.h"
#include "dialogs/ui_files.h"
#include "editor/ui_core.h"
#include "editor/ui_core_text.h"
#include "editor/ui_dialog.h"
#include "settings/i18n.h"
#include "settings/settings.h"
#include "settings/theme.h"
#include "toolkit/gfx_cairo.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_widgets.h"

namespace ui::files {

namespace {

using codec::Format;

bool lossless(Format f) { return f == Format::wav || f == Format::aiff || f == Format::flac; }
bool lossy(Format f) { return f == Format::vorbis || f == Format::opus || f == Format::mp3; }
float kbps_lo(Format f) { return f == Format::opus ? 32.f : 64.f; }
float kbps_hi(Format f) { return f == Format::opus ? 256.f : 320.f; }
int kbps_step8(float v) { return static_cast<int>(std::lround(v / 8.f)) * 8; }

struct Hint {
  const char* key;
  uint32_t colour;
  float height;
};

class ExportDlg : public Dialog {
 public:
  ExportDlg(const std::string& target, Format format, bool selection) : path(target), selection_only(selection) {
    options = st().settings->exp;
    options.format = format;
    depth_index = options.bits == 16 ? 0 : (options.bits == 32 && format == Format::wav ? 2 : 1);
    flac_value = static_cast<float>(options.flac_level);
    quality_value = options.quality;
    kbps_value = static_cast<float>(format == Format::opus && options.kbps > 256 ? 160 : options.kbps);
  }
  bool draw(float w, float h) override;

  std::string path;
  codec::ExportOptions options;
  bool selection_only = false;
  int depth_index = 1;
  float flac_value = 5, quality_value = 6, kbps_value = 192;

 private:
  std::vector<Hint> hints() const;
  float rows_height() const;
  float draw_rows(float x, float y, float W);
  void write_back();
};

std::vector<Hint> ExportDlg::hints() const {
  const theme::Colors& c = *theme::colors();
  const doc::Document& d = *D();
  const Format f = options.format;
  std::vector<Hint> out;
  if (!d.markers.empty() && f != Format::wav) out.push_back({"dlg.markers_lost", c.warning, 40});
  if (f == Format::mp3 && d.rate > 48000) out.push_back({"dlg.mp3_rate", c.text_dim, 40});
  if (f == Format::opus && d.rate != 48000) out.push_back({"dlg.opus_rate", c.text_dim, 40});
  if (lossy(f)) out.push_back({"dlg.lossy_hint", c.text_dim, 44});
  return out;
}

float ExportDlg::rows_height() const {
  const Format f = options.format;
  if (lossless(f)) return 48.f + (depth_index < 2 ? 42.f : 0.f) + (f == Format::flac ? 48.f : 0.f);
  if (f == Format::mp3) return 90.f;
  return lossy(f) ? 48.f : 0.f;
}

void row_label(float x, float y, const char* key) {
  label({x + kCardPad, y, 230, 34}, i18n::T(key));
}

float ExportDlg::draw_rows(float x, float y, float W) {
  const Format f = options.format;
  const gfx::Rect control{x + 266, y, W - 292, 34};
  if (lossless(f)) {
    row_label(x, y, "dlg.bit_depth");
    std::vector<std::string> items = {"16 Bit", "24 Bit"};
    if (f == Format::wav) items.push_back("32 Bit float");
    depth_index = std::min(depth_index, static_cast<int>(items.size()) - 1);
    w_combo("#ex.bits", {x + 266, y, 200, 34}, items, &depth_index);
    y += 48;
    if (depth_index < 2) {
      w_check("#ex.dither", {x + kCardPad, y, W - 2 * kCardPad, 30}, i18n::T("dlg.dither"),
              &options.dither);
      y += 42;
    }
    if (f == Format::flac) {
      row_label(x, y, "dlg.flac_level");
      w_slider("#ex.flac", {control.x, y, control.w, 34}, &flac_value, 0, 8, 5,
               [](float v) { return std::to_string(std::lround(v)); }, false);
      y += 48;
    }
  } else if (f == Format::vorbis) {
    row_label(x, y, "dlg.quality");
    w_slider("#ex.vq", control, &quality_value, -1, 10, 6,
             [](float v) {
               char buf[32];
               std::snprintf(buf, sizeof buf, "q %.1f", static_cast<double>(v));
               return std::string(buf);
             },
             false);
    y += 48;
  } else if (f == Format::opus || f == Format::mp3) {
    row_label(x, y, "dlg.bitrate");
    kbps_value = std::clamp(kbps_value, kbps_lo(f), kbps_hi(f));
    w_slider("#ex.kbps", control, &kbps_value, kbps_lo(f), kbps_hi(f), f == Format::opus ? 160.f : 192.f,
             [](float v) { return std::to_string(kbps_step8(v)) + " kbit/s"; }, false);
    y += 48;
    if (f == Format::mp3) {
      w_check("#ex.vbr", {x + kCardPad, y, W - 2 * kCardPad, 30}, i18n::T("dlg.vbr"),
              &options.mp3_vbr);
      y += 42;
    }
  }
  return y;
}

void ExportDlg::write_back() {
  options.bits = depth_index == 0 ? 16 : depth_index == 1 ? 24 : 32;
  options.flac_level = static_cast<int>(std::lround(flac_value));
  options.quality = quality_value;
  options.kbps = kbps_step8(kbps_value);
}

bool ExportDlg::draw(float w, float h) {
  const theme::Colors& c = *theme::colors();
  const std::vector<Hint> hint_list = hints();
  float hints_h = 0;
  for (const Hint& hint : hint_list) hints_h += hint.height;
  const float H = 82 + rows_height() + hints_h + 84;
  const float W = std::min(w - 30, 620.f);
  const float x = std::round((w - W) / 2), y = std::round((h - H) / 2);
  gfx::fill_rect({0, 0, w, h}, c.scrim);
  card({x, y, W, H});
  const codec::FormatInfo* info = codec::info(options.format);
  const float tx = x + kCardPad, tw = W - 2 * kCardPad;
  gfx::text({tx, y + 18, tw, 28}, fmt("dlg.export_title", info ? info->name : "?"), 17,
            c.text_strong, gfx::Align::left, true, true);
  gfx::text({tx, y + 46, tw, 20}, ellipsize_left(name_text(path), 12, tw), 12, c.text_dim,
            gfx::Align::left, false, true);
  float row = draw_rows(x, y + 82, W);
  for (const Hint& hint : hint_list) {
    gfx::text_wrapped({tx, row, tw, 40}, i18n::T(hint.key), 12, hint.colour, gfx::Align::left);
    row += 40;
  }
  const gfx::Rect card_r{x, y, W, H};
  const bool save_clicked =
      w_button("#ex.ok", fixed_button_rect(card_r, 0), i18n::T("save"), true, true);
  const bool cancel_clicked =
      w_button("#ex.cancel", fixed_button_rect(card_r, 1), i18n::T("cancel"), false, true);
  // With the depth list open, Enter and Escape are the list's.
  const bool list_open = w_popup_open();
  const bool save_asked = save_clicked || (in()->key == Key::enter && !list_open);
  if (cancel_clicked || (in()->key == Key::escape && !list_open)) {
    forget_after_save();
    return false;
  }
  if (save_asked) {
    write_back();
    save(path, options, selection_only);
    return false;
  }
  return true;
}

}  // namespace

void open_export_options(const std::string& path, codec::Format format, bool selection_only) {
  push_dialog(std::make_unique<ExportDlg>(path, format, selection_only));
}

}  // namespace ui::files
