// The effect dialog frame: opening, the live insert, preview, bypass, meters, footer, closing.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dialogs/fx_dialog.h"
#include "dialogs/ui_fx.h"
#include "editor/ui_core.h"
#include "editor/ui_core_cmd.h"
#include "editor/ui_core_edit.h"
#include "editor/ui_core_text.h"
#include "editor/ui_live.h"
#include "editor/ui_services.h"
#include "settings/i18n.h"
#include "settings/settings.h"
#include "sound/audio_pulse.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_widgets.h"

namespace ui {

namespace {

// Carries an effect dialog from opening to closing. The FxDialog constructor copies the stored
// parameters and puts a live chain into playback; in each pass a dialog's draw() calls frame()
// first, which also places the meters, and footer() last, which answers Cancel and Apply. live()
// moves the meters between those passes. Apply renders through process_selection(), apart from the
// live chain, and closing() removes the chain and saves the parameters. The fx_ functions are free
// functions, so the noise-reduction dialog can share the card and footer.
constexpr int kSegments = 24;
constexpr float kMeterFloor = -120;
// The footer row: its height, the Cancel and Apply buttons, the level meters' width.
constexpr float kFooterH = 40, kFooterButtonW = 140, kFooterButtonGap = 10, kMeterW = 180;

uint32_t accent_of(int kind) {
  switch (kind) {
    case fxchain::Kind::eq: return 0xff46d2ff;
    case fxchain::Kind::tube: return 0xffff9a3c;
    case fxchain::Kind::limiter: return 0xffff5a6e;
    default: return 0xffb98cff;
  }
}

// The FxDialog constructor reads the document's rate and channels untested, so this check has to
// come before it.
bool has_audio() {
  const doc::Document* d = D();
  return st().has_doc && d && !d->channels.empty() && !d->channels[0].empty();
}

// 1e-6 is exactly -120 dB, so the reading meets the floor without a jump, and silence never
// reaches the logarithm.
float to_db(float peak) { return peak > 1e-6f ? 20.0f * std::log10(peak) : kMeterFloor; }

uint32_t segment_colour(int i) {
  // The level at the segment's upper end, in steps of 2.5 dB. Segment 18 ends at -12.5 and is
  // green, 19 to 21 are yellow, and 22, ending at -2.5, is the first red one.
  const float t = static_cast<float>(i + 1) * 60.0f / kSegments - 60.0f;
  if (t > -3) return 0xffff4a3a;
  if (t > -12) return 0xfff2c94c;
  return 0xff2be38b;
}

void meter_row(LiveView* view, float x, float y, float w, float level) {
  // Takes off 34 pixels for the IN and OUT labels and 34.5 for the 23 gaps of 1.5 between
  // segments. Changing kSegments means changing that second number.
  const float sw = (w - 34 - 34.5f) / kSegments;
  // The scale covers -60 to 0 dB, so -30 dB lights 12 of the 24 segments.
  const long lit = std::lround(kSegments * std::clamp((level + 60) / 60, 0.0f, 1.0f));
  for (int i = 0; i < kSegments; ++i) {
    const uint32_t c = i < lit ? segment_colour(i) : 0xff161b24;
    view->fills.push_back({{x + 34 + static_cast<float>(i) * (sw + 1.5f), y, sw, 5}, c});
  }
}

void gr_meter(LiveView* view, float bx, float my, float gr) {
  view->fills.push_back({{bx, my + 4, 110, 8}, 0xff141922});
  // Full scale is 24 dB and the bar grows from the right: 6 dB fills 27.5 pixels, starting 82.5
  // from the left. Beyond full scale the bar stays full while the text still gives the real value.
  const float f = gr / 24;
  if (f > 1) view->fills.push_back({{bx, my + 4, 110, 8}, 0xffffb04a});
  else if (f > 0) view->fills.push_back({{bx + (1 - f) * 110, my + 4, f * 110, 8}, 0xffffb04a});
  char buf[32];
  std::snprintf(buf, sizeof buf, "\xe2\x88\x92%.1f dB", static_cast<double>(gr));
  TextRun run;
  run.x = bx;
  run.y = my + 16;
  run.h = 18;
  run.size = 11;
  run.color = 0xffffb04a;
  run.bold = true;
  const std::string text = buf;
  float at = 0;
  for (size_t i = 0; i < text.size();) {
    // The first byte of a UTF-8 character tells its length. The leading minus sign takes three
    // bytes and must stay in one piece to be measured and drawn as one glyph.
    size_t n = 1;
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b >= 0xf0) n = 4;
    else if (b >= 0xe0) n = 3;
    else if (b >= 0xc0) n = 2;
    const std::string g = text.substr(i, n);
    const float adv = gfx::text_width(g, 11, true) + 1;
    run.glyphs.push_back(g);
    run.offsets.push_back(at);
    run.widths.push_back(adv);
    at += adv;
    i += n;
  }
  view->texts.push_back(std::move(run));
}

// The scope text's top: under the title's ink, at least 44 below the card's top.
float scope_y(const gfx::Rect& title_rect, const std::string& title, const std::string& scope, float cy) {
  const gfx::Rect ti = gfx::text_ink(title_rect, title, 19, true);
  const gfx::Rect si = gfx::text_ink({0, 0, 10, 18}, scope, 12, false);
  // si.y is the gap between the top of the text box and its ink, measured in a box at 0.
  // Subtracting it puts the ink itself 2 pixels under the title's ink.
  return std::max(cy + 44, ti.y + ti.h + 2 - si.y);
}

}  // namespace

Range target_of_edit() {
  Range r;
  target_range(&r.start, &r.end, &r.mask);
  return r;
}

std::string tr(const char* prefix, const char* key) { return i18n::T((std::string(prefix) + key).c_str()); }

void open_effect_dialog(int kind, bool repeat) {
  if (!has_audio()) return;
  // A repeat opens no dialog and renders at once with the stored parameters.
  if (repeat) {
    FxDialog::apply_fx(kind, st().settings->fx);
    return;
  }
  std::unique_ptr<FxDialog> d;
  switch (kind) {
    case fxchain::Kind::eq: {
      auto eq = std::make_unique<EqDlg>();
      eq->preset[0] = eq::match_preset(eq->params.eq);
      d = std::move(eq);
      break;
    }
    case fxchain::Kind::tube: d = std::make_unique<TubeDlg>(); break;
    case fxchain::Kind::limiter: d = std::make_unique<LimDlg>(); break;
    case fxchain::Kind::studio: d = std::make_unique<FxsDlg>(); break;
    default: return;
  }
  push_dialog(std::move(d));
}

FxDialog::FxDialog(int k) : kind(k), params(st().settings->fx) {
  chain = std::make_shared<fxchain::Live>(kind, static_cast<float>(D()->rate));
  // Parameters and channel mask are set before set_insert(), so playback never runs the chain with
  // its initial values.
  chain->set(params);
  chain->channel_mask.store(D()->channels.size() == 1 ? 3 : target_of_edit().mask);
  audio::set_insert(chain);
}

// The editor calls closing() on every way out; this covers a dialog destroyed without it, so
// that no chain stays in playback once its dialog is gone.
FxDialog::~FxDialog() {
  // The comparison keeps this from removing an insert that was installed by something else in the
  // meantime.
  if (!closed_ && audio::insert() == chain) audio::set_insert(nullptr);
}

gfx::Rect fx_card(float w, float h, float card_w, float card_h, uint32_t accent,
                  const std::string& title, const std::string& scope, float text_share) {
  const theme::Colors* c = C();
  gfx::fill_rect({0, 0, w, h}, theme::with_alpha(0xff000000, 0.45f));
  // Leaves at least 10 pixels on each side: in a window 800 wide, a 960 card shrinks to 780 and
  // starts at 10.
  const float cw = std::min(w - 20, card_w), ch = std::min(h - 20, card_h);
  const float cx = std::round(0.5f * (w - cw)), cy = std::round(0.5f * (h - ch));
  card({cx, cy, cw, ch});
  gfx::fill_round_rect({cx + 40, cy + 1, cw - 80, 2.5f}, 1.2f, theme::with_alpha(accent, 0.9f));
  const gfx::Rect title_rect{cx + kCardPad, cy + 16, text_share * cw, 30};
  gfx::text(title_rect, title, 19, c->text_strong, gfx::Align::left, true, true);
  gfx::text({cx + kCardPad, scope_y(title_rect, title, scope, cy), text_share * cw, 18}, scope, 12,
            c->text_dim, gfx::Align::left, false, true);
  return {cx, cy, cw, ch};
}

Rows fx_body(const gfx::Rect& card, float inset) {
  return {card.x + inset, card.y + kFxBodyTop, card.w - 2 * inset};
}

gfx::Rect fx_preset_rect(const gfx::Rect& card) {
  constexpr float kW = 260;
  return {from_right(card, kCardPad, kW), card.y + 18, kW, 34};
}

// The 40-pixel row plus 20 pixels of space below it.
float fx_footer_y(const gfx::Rect& card) { return card.y + card.h - 60; }

bool fx_footer_left(const gfx::Rect& card, const char* preview_id, const char* bypass_id,
                    bool* previewing, bool* bypass) {
  const theme::Colors* c = C();
  const float y = fx_footer_y(card);
  gfx::line(card.x + 20, y - 10, card.x + card.w - 20, y - 10, c->border, 1);
  if (w_icon_button(preview_id, {card.x + kCardPad, y, 44, kFooterH},
                    *previewing ? IconId::stop : IconId::play, *previewing, true)) {
    if (*previewing)
      stop_range_preview();
    else
      start_range_preview();
    *previewing = !*previewing;
  }
  gfx::text({card.x + 78, y, 150, kFooterH}, i18n::T(*previewing ? "fx.previewing" : "fx.preview"),
            14, *previewing ? c->switch_on : c->text_dim, gfx::Align::left, false, true);
  // Also runs in the pass of the click itself, so the button stays on only if playback has really
  // started.
  if (*previewing && !audio::playing()) *previewing = false;
  return w_toggle(bypass_id, {card.x + 240, y + 4, 220, 32}, i18n::T("lim.bypass"), bypass);
}

FxFooterHit fx_footer_buttons(const gfx::Rect& card, const char* cancel_id, const char* apply_id,
                              bool can_apply) {
  const gfx::Rect apply{from_right(card, kCardPad, kFooterButtonW), fx_footer_y(card),
                        kFooterButtonW, kFooterH};
  const gfx::Rect cancel{apply.x - (kFooterButtonW + kFooterButtonGap), apply.y, kFooterButtonW,
                         kFooterH};
  FxFooterHit hit;
  // Both buttons are called in every pass, since the call draws the button as well as reporting
  // its click.
  hit.cancelled = w_button(cancel_id, cancel, i18n::T("cancel"), false, true);
  hit.applied = w_button(apply_id, apply, i18n::T("btn.apply"), true, can_apply);
  return hit;
}

gfx::Rect FxDialog::frame(float w, float h, float card_w, float card_h, const std::string& title) {
  const doc::Document* d = D();
  const Range t = target_of_edit();
  const std::string scope = d->selection.start == d->selection.end
                                ? i18n::T("fx.scope_file")
                                : fmt("fx.scope_selection", time_text(t.end - t.start, d->rate, true));
  const gfx::Rect card = fx_card(w, h, card_w, card_h, accent_of(kind), title, scope, 0.5f);
  if (fx_footer_left(card, "#fx.preview", "#lim.bypass", &previewing, &bypass))
    chain->bypass.store(bypass);
  // The meters end left of Cancel and Apply, with room for the gain-reduction meter when shown.
  const float mx = card.x + card.w - kCardPad - (2 * kFooterButtonW + kFooterButtonGap) - 24 -
                   kMeterW - (has_gr_meter() ? 130.0f : 0.0f);
  // Kept for meter_labels() and live(). Until the first frame() its width is 0, and both then draw
  // nothing.
  meter_rect = {mx, fx_footer_y(card) + 3, kMeterW, 34};
  return card;
}

void start_range_preview() {
  const Range t = target_of_edit();
  audio::play(D(), t.start, t.end, true, -1);
  // Sets the transport's range to the one being played and clears any paused position.
  st().play_from = t.start;
  st().play_end = t.end;
  st().paused_pos = -1;
}

void stop_range_preview() {
  audio::stop();
  st().play_pos = -1;
}

void FxDialog::meter_labels() {
  const float mx = meter_rect.x, my = meter_rect.y, mw = meter_rect.w;
  if (mw <= 0) return;
  const uint32_t dim = C()->text_dim;
  gfx::text({mx, my - 2, 30, 17}, "IN", 9, dim, gfx::Align::left, true, true);
  gfx::text({mx, my + 19, 30, 17}, "OUT", 9, dim, gfx::Align::left, true, true);
  if (has_gr_meter()) gfx::text({mx + mw + 14, my - 12, 110, 14}, "GR", 9, dim, gfx::Align::left, true, true);
}

void FxDialog::live(LiveView* view) {
  float in[2] = {0, 0}, out[2] = {0, 0};
  // Levels are taken and the falloff advanced even without a view or a meter area, so the meters
  // are up to date when drawing starts.
  chain->take_levels(in, out);
  const float g = chain->gain_reduction_db();
  const float peaks[4] = {in[0], in[1], out[0], out[1]};
  // A louder peak shows at once, while a falling level drops by 1.2 dB per call, so ten calls take
  // it from 0 to -12 dB.
  for (int i = 0; i < 4; ++i) level_db[i] = std::max(level_db[i] - 1.2f, to_db(peaks[i]));
  // Falls by 8% per call, from 10 dB to 9.2, unless the current reduction is higher.
  gr_hold = std::max(0.92f * gr_hold, g);
  const float mx = meter_rect.x, my = meter_rect.y, mw = meter_rect.w;
  if (mw <= 0 || !view) return;
  const float rows[4] = {my, my + 8, my + 21, my + 29};
  for (int i = 0; i < 4; ++i) meter_row(view, mx, rows[i], mw, level_db[i]);
  if (has_gr_meter()) gr_meter(view, mx + mw + 14, my, gr_hold);
}

bool FxDialog::footer(const gfx::Rect& card) {
  const FxFooterHit hit = fx_footer_buttons(card, "#fx.cancel", "#fx.apply", true);
  const int key = in()->key;
  if (hit.cancelled || (key == Key::escape && g_focus == 0)) return false;
  if (hit.applied || (key == Key::enter && g_focus == 0 && !w_popup_open())) {
    if (previewing) stop_range_preview();
    // Cleared so that closing() does not run cmd_stop for a preview that has already been stopped.
    previewing = false;
    st().settings->fx = params;
    // Only Apply records the effect as the last one used; the parameters are saved by closing()
    // too, even after Cancel.
    st().settings->last_fx = kind;
    apply_fx(kind, params);
    return false;
  }
  return true;
}

void FxDialog::apply_fx(int k, const fxchain::Params& p) {
  const char* key = fxchain::kind_key(k);
  // A kind without a key is ignored, which also covers a repeat with an unknown number.
  if (!*key) return;
  // Holds its own copy of the parameters, so the render does not depend on the dialog, which
  // closes right after Apply.
  auto work = [k, copy = p](Channels& channels, int rate, const Progress& progress) {
    return fxchain::render(k, copy, channels, rate, progress);
  };
  process_selection(key, work, true);
}

void FxDialog::closing() {
  // Runs its steps once; the flag also tells the destructor that there is nothing left to remove.
  if (closed_) return;
  closed_ = true;
  if (previewing) run(cmd_stop);
  previewing = false;
  audio::set_insert(nullptr);
  st().settings->fx = params;
}

void install_fx_dialogs() {
  // Starts from the services already installed and replaces three entries, so that the others are
  // kept.
  Services s = services();
  s.open_effect = open_effect_dialog;
  s.take_noise_profile = take_selection_noise_profile;
  s.open_denoise = open_denoise_dialog;
  install_services(std::move(s));
}

}  // namespace ui
