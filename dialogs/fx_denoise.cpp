// The noise-reduction dialog: profile buttons, the spectrum, the sliders, preview and Apply.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/doc.h"
#include "dialogs/fx_dialog.h"
#include "dialogs/ui_fx.h"
#include "editor/ui_core.h"
#include "editor/ui_core_cmd.h"
#include "editor/ui_core_edit.h"
#include "editor/ui_core_text.h"
#include "editor/ui_core_view.h"
#include "editor/ui_services.h"
#include "settings/i18n.h"
#include "settings/settings.h"
#include "sound/audio_pulse.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_widgets.h"

namespace ui {

namespace {

// Builds the noise-reduction dialog around the slider values, a noise profile and a live chain
// that the constructor installs as the playback insert. draw() paints and reads input in the same
// pass, and a changed slider or profile goes to the chain through hand_over(), so it can be heard
// in the preview. Apply leaves the live chain alone: it renders a copy of the target range in a
// job and writes the result back to the document. closing() takes the insert out of playback and
// stores the slider values in the settings.
constexpr uint32_t kAmber = 0xffffa53c;
constexpr uint32_t kAxisText = 0xff7c8898;

struct SliderRow {
  const char* id;
  const char* key;
  // A pointer to member, so that one loop in draw() can let each row's slider edit its own value
  // in params.
  float dn::Params::*field;
  float lo, hi, def;
  const char* format;
};

// The numbers are lowest, highest and default: release runs from 10 to 500 with 120 as its
// default. The dialog opens with the values from the settings, not with these defaults.
constexpr SliderRow kRows[] = {
    {"#dn.red", "dn.reduction", &dn::Params::reduction, 0, 48, 18, "%.0f dB"},
    {"#dn.sens", "dn.sensitivity", &dn::Params::sensitivity, 0, 18, 6, "%.1f dB"},
    {"#dn.smooth", "dn.smoothing", &dn::Params::smoothing, 0, 8, 3, "%.0f"},
    {"#dn.rel", "dn.release", &dn::Params::release, 10, 500, 120, "%.0f ms"},
};

bool has_selection() { return D()->selection.start != D()->selection.end; }

// format must take exactly one floating-point argument; text beyond 31 characters is cut off.
std::string formatted(const char* format, float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, static_cast<double>(v));
  return buf;
}

// The profile in dB per bin.
std::vector<float> profile_db(const dn::Profile& p) {
  std::vector<float> d(p.noise.size());
  // The added 1e-20 keeps the logarithm finite for an empty bin, which comes out as -200 dB.
  for (size_t i = 0; i < d.size(); ++i) d[i] = 10 * std::log10(1e-20f + p.noise[i]);
  return d;
}

}  // namespace

void open_denoise_dialog() {
  const doc::Document* d = D();
  // The constructor and target() use the document and its first channel without further tests, so
  // an empty document must be turned away here.
  if (!st().has_doc || !d || d->channels.empty() || d->channels[0].empty()) return;
  push_dialog(std::make_unique<DenoiseDlg>());
}

DenoiseDlg::DenoiseDlg() {
  const Settings& s = *st().settings;
  params.reduction = s.dn_reduction;
  params.sensitivity = s.dn_sensitivity;
  params.smoothing = s.dn_smooth;
  params.release = s.dn_release;
  const doc::Document* d = D();
  const Tab& tab = active_tab();
  // A profile taken earlier in this tab is reused only at the same sample rate. If the selection
  // is still the passage it was taken from, the target becomes the whole file instead of that
  // passage.
  if (tab.noise_profile && tab.noise_profile->rate == d->rate) {
    profile = tab.noise_profile;
    whole = has_selection() && tab.profile_start == d->selection.start && tab.profile_end == d->selection.end;
  } else {
    const Range t = target_of_edit();
    profile = estimate_profile(t.start, t.end, t.mask);
  }
  auto u = std::make_unique<dn::Unit>(static_cast<float>(d->rate));
  // The plain pointer must be fetched before the move below empties u. It is only usable while the
  // chain keeps the unit alive.
  unit = u.get();
  chain = std::make_shared<fxchain::Live>(fxchain::Kind::denoise, std::move(u));
  chain->channel_mask.store(d->channels.size() == 1 ? 3 : target_of_edit().mask);
  // Comes before set_insert(), so that the chain enters playback with its parameters and profile
  // already in place.
  hand_over();
  audio::set_insert(chain);
}

// The editor calls closing() on every way out; this covers a dialog destroyed without it.
DenoiseDlg::~DenoiseDlg() {
  // The comparison leaves an insert alone that something else has installed since.
  if (!closed_ && audio::insert() == chain) audio::set_insert(nullptr);
}

Range DenoiseDlg::target() const {
  if (!whole) return target_of_edit();
  Range t;
  t.end = static_cast<int64_t>(D()->channels[0].size());
  t.mask = D()->channels.size() == 1 ? 1 : 3;
  return t;
}

// Settings and profile go over together, so a change to either needs this one call. The profile
// may be null here.
void DenoiseDlg::hand_over() { unit->set_dn(params, profile); }

void DenoiseDlg::estimate() {
  const Range t = target();
  profile = estimate_profile(t.start, t.end, t.mask);
}

void DenoiseDlg::draw_spectrum(const gfx::Rect& well) {
  // Bin 0 is never drawn, so at least one bin beyond it is needed.
  if (!profile || profile->noise.size() < 2) return;
  const dn::Profile& p = *profile;
  const float x0 = well.x + 10, x1 = well.x + well.w - 10, y0 = well.y + 26, y1 = well.y + well.h - 18;
  const double nyq = p.rate / 2.0;
  const std::vector<float> d = profile_db(p);
  const int n = static_cast<int>(d.size());
  float top = -300;
  for (int i = 1; i < n; ++i) top = std::max(top, d[static_cast<size_t>(i)]);
  // Leaves room for the threshold curve, which lies sensitivity above the noise. With a loudest
  // bin of -60 dB and a sensitivity of 6, top is -51, the threshold peaks at -54 and bottom is
  // -121.
  top += 3 + params.sensitivity;
  const float bottom = top - 70;
  // A log axis from 30 Hz at x0 to half the sample rate at x1; at 48000 Hz, 1 kHz lands about 52%
  // of the way across.
  auto x_of = [&](double f) { return x0 + (x1 - x0) * static_cast<float>(std::log(f / 30) / std::log(nyq / 30)); };
  for (double f : {100.0, 1000.0, 10000.0}) {
    if (f >= nyq) continue;
    const float x = x_of(f);
    gfx::line(x, y0, x, y1, theme::with_alpha(0xffffffff, 0.08f), 1);
    char buf[16];
    if (f >= 1000) std::snprintf(buf, sizeof buf, "%d kHz", static_cast<int>(f / 1000));
    else std::snprintf(buf, sizeof buf, "%d Hz", static_cast<int>(f));
    gfx::text({x + 3, y1, 60, 16}, buf, 10.5f, kAxisText, gfx::Align::left, false, true);
  }
  std::vector<float> noise, thresh;
  auto freq_at = [&](float x) { return 30 * std::pow(nyq / 30, (x - x0) / (x1 - x0)); };
  // Bins per hertz, with the last bin at half the sample rate: 1025 bins at 48000 Hz give about
  // 0.043, so 1 kHz falls in bin 42.
  const double scale = (n - 1) / nyq;
  for (float x = x0; x <= x1; x += 2) {
    // Each 2-pixel step shows the loudest bin it covers, so a narrow peak is not lost at the high
    // end, where many bins share a step. The clamp keeps bin 0 out and the index inside the
    // profile.
    int lo = std::clamp(static_cast<int>(freq_at(x) * scale), 1, n - 1);
    int hi = std::clamp(static_cast<int>(freq_at(x + 2) * scale), 1, n - 1);
    hi = std::max(hi, lo);
    float v = -300;
    for (int i = lo; i <= hi; ++i) v = std::max(v, d[static_cast<size_t>(i)]);
    const float span = top - bottom;
    noise.push_back(x);
    noise.push_back(y0 + (y1 - y0) * std::clamp((top - v) / span, 0.0f, 1.0f));
    thresh.push_back(x);
    thresh.push_back(y0 + (y1 - y0) * std::clamp((top - v - params.sensitivity) / span, 0.0f, 1.0f));
  }
  const int pts = static_cast<int>(noise.size() / 2);
  gfx::fill_under(noise.data(), pts, y1, theme::with_alpha(kAmber, 0.55f), theme::with_alpha(kAmber, 0.05f));
  gfx::polyline(noise.data(), pts, 0xffffb648, 1.4f);
  gfx::polyline(thresh.data(), pts, 0xff3be25a, 1.2f);

  const gfx::Rect line{well.x + 12, well.y + 4, well.w - 24, 20};
  if (p.automatic)
    gfx::text(line, i18n::T("dn.profile_auto"), 12, 0xffffc266, gfx::Align::left, false, true);
  else
    gfx::text(line,
              fmt("dn.profile_sel", time_text(static_cast<int64_t>(std::llround(D()->rate * p.seconds)), D()->rate, true)),
              12, 0xffd6dee8, gfx::Align::left, false, true);
  gfx::text(line, i18n::T("dn.legend"), 10.5f, kAxisText, gfx::Align::right, false, true);
}

bool DenoiseDlg::draw(float w, float h) {
  doc::Document* d = D();
  const int64_t rate = d->rate;
  // Taken before the widgets run, so a change of whole reaches the scope line and Apply from the
  // next pass on.
  const Range t = target();
  const std::string scope = whole || !has_selection() ? i18n::T("fx.scope_file")
                                                      : fmt("fx.scope_selection", time_text(t.end - t.start, d->rate, true));
  const gfx::Rect card = fx_card(w, h, 820, 590, kAmber, title_text("cmd.denoise"), scope, 0.6f);
  const float cx = card.x, cy = card.y, cw = card.w;

  bool hand = false;
  const int64_t sel_len = d->selection.end - d->selection.start;
  // The profile buttons at the top right: Automatic rightmost, Take left of it.
  const gfx::Rect auto_r{from_right(card, kCardPad, 140), cy + 22, 140, 34};
  // Enabled from a tenth of a second, 4410 samples at 44100 Hz, the least that
  // profile_from_selection() accepts.
  if (w_button("#dn.take",
               {from_right(card, kCardPad + auto_r.w + 10, 150), auto_r.y, 150, auto_r.h},
               i18n::T("dn.take_sel"), false, sel_len > 0 && sel_len >= rate / 10)) {
    if (std::shared_ptr<const dn::Profile> p = profile_from_selection()) {
      profile = p;
      Tab& tab = active_tab();
      // The tab keeps the profile with the bounds it came from, which the constructor compares
      // when the dialog is opened again.
      tab.noise_profile = p;
      tab.profile_start = d->selection.start;
      tab.profile_end = d->selection.end;
      whole = true;
      hand = true;
    }
  }
  if (w_button("#dn.auto", auto_r, i18n::T("dn.auto"), false, true)) {
    // Replaces only the dialog's profile; one stored in the tab stays there and is picked up at
    // the next opening.
    estimate();
    hand = true;
  }

  // The spectrum well, then the slider rows, then the two switches side by side.
  Rows rows{cx + kCardPad, cy + 72, cw - 2 * kCardPad};
  const gfx::Rect well = next_row(&rows, 170, 12);
  display_well(well, 6);
  draw_spectrum(well);

  for (const SliderRow& r : kRows) {
    const gfx::Rect row = next_row(&rows, kFieldRowH, 8);
    label({row.x, row.y, 180, row.h}, i18n::T(r.key));
    const char* format = r.format;
    hand |= w_slider(
        r.id, {cx + 210, row.y, cw - 210 - kCardPad, row.h}, &(params.*r.field), r.lo, r.hi, r.def,
        [format](float v) { return formatted(format, v); }, false);
  }
  rows.y += 4;
  const gfx::Rect switches = next_row(&rows, 30, 4);
  hand |= w_check("#dn.res", split_row(switches, 0, 2), i18n::T("dn.residual"), &params.residual);
  // The switch exists only while there is a selection. previewing is tested last so that the
  // switch is still drawn and handled when nothing plays; flipping it changes the target, so a
  // running preview is stopped.
  if (has_selection() &&
      w_check("#dn.whole", split_row(switches, 1, 2), i18n::T("dn.whole"), &whole) && previewing) {
    stop_range_preview();
    previewing = false;
  }
  if (hand) hand_over();
  if (!profile)
    gfx::text(next_row(&rows, 20), i18n::T("dn.hint"), 12, C()->warning, gfx::Align::left, false,
              true);

  if (fx_footer_left(card, "#dn.preview", "#dn.bypass", &previewing, &bypass))
    chain->bypass.exchange(bypass);
  const FxFooterHit hit = fx_footer_buttons(card, "#dn.cancel", "#dn.apply", profile != nullptr);
  const int key = in()->key;
  if (hit.cancelled || (key == Key::escape && g_focus == 0)) return false;
  // Enter repeats the button's condition, since without a profile there is nothing to apply. It is
  // ignored while a widget has the focus or a popup is open.
  if (hit.applied || (key == Key::enter && profile && g_focus == 0 && !w_popup_open())) {
    if (previewing) stop_range_preview();
    previewing = false;
    apply(t.start, t.end, t.mask);
    return false;
  }
  return true;
}

void DenoiseDlg::apply(int64_t start, int64_t end, int channels) {
  // Returning here changes nothing in the document, yet draw() closes the dialog all the same.
  if (start >= end || job_running()) return;
  doc::Document* d = D();
  if (!ram_for(end - start, static_cast<int>(d->channels.size()), 3)) return;
  // Shared between the render, which works on it in place, and the completion step, which writes
  // it back. Neither lambda captures this, because the dialog closes while the job is still
  // running.
  auto audio_copy = std::make_shared<Channels>(d->copy(start, end - start, channels));
  const doc::Selection selection = d->selection;
  const int rate = d->rate;
  dn::Params p = params;
  // The residual switch affects listening only; the document always gets the denoised signal.
  p.residual = false;
  std::shared_ptr<const dn::Profile> prof = profile;
  start_job(
      title_text("cmd.denoise"),
      [audio_copy, rate, p, prof](const Progress& progress) { return dn::render(*audio_copy, rate, p, prof, progress); },
      [audio_copy, start, channels, selection](bool ok, bool cancelled) {
        // Tested before ok, so that a cancelled job shows a status line and not an error message.
        if (cancelled) {
          set_status(i18n::T("status.cancelled"), 4000);
          return;
        }
        if (!ok) {
          open_message(i18n::T("err.title"), i18n::T("err.process"));
          return;
        }
        if (!D()->overwrite(start, *audio_copy, channels, "cmd.denoise", selection)) {
          edit_failed();
          return;
        }
        wave_after_edit();
        set_status(title_text("cmd.denoise"), 4000);
      });
}

void DenoiseDlg::closing() {
  // Makes a second call harmless and tells the destructor that the insert has been dealt with.
  if (closed_) return;
  closed_ = true;
  if (previewing) run(cmd_stop);
  previewing = false;
  audio::set_insert(nullptr);
  Settings& s = *st().settings;
  s.dn_reduction = params.reduction;
  s.dn_sensitivity = params.sensitivity;
  s.dn_smooth = params.smoothing;
  s.dn_release = params.release;
}

}  // namespace ui
