// fx_dialog: the classes behind ui_fx, shared by its files and its tests.
// Threads: UI thread only; see ui_fx.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dialogs/ui_dialogs.h"
#include "editor/ui_dialog.h"
#include "effects/denoise.h"
#include "effects/fxchain.h"
#include "toolkit/gfx_cairo.h"

namespace ui {

// The editor's target range: the selection, or the whole document with all its channels.
struct Range {
  int64_t start = 0, end = 0;
  int mask = 3;
};
Range target_of_edit();

// The looping preview of the target range (the transport positions follow), and its stop.
void start_range_preview();
void stop_range_preview();

// The text of prefix + key.
std::string tr(const char* prefix, const char* key);

// ---- the effect cards' shared places ----------------------------------------------------------

// Panels sit kFxPanelInset in from the card's sides; the body under the title and scope lines
// starts kFxBodyTop below the card's top and keeps kFxFooterRoom above its bottom clear for the
// footer and its rule.
constexpr float kFxPanelInset = 22, kFxBodyTop = 76, kFxFooterRoom = 90;

// Dims the window and draws an effect card (at most the window less 20 px) with its accent
// stripe, the title and the scope line under it, both text_share of the card wide; the card.
gfx::Rect fx_card(float w, float h, float card_w, float card_h, uint32_t accent,
                  const std::string& title, const std::string& scope, float text_share);
// The card's body, inset from both its sides, from kFxBodyTop down.
Rows fx_body(const gfx::Rect& card, float inset);
// Where the preset list sits: the card's top right.
gfx::Rect fx_preset_rect(const gfx::Rect& card);
// The footer's left part under its rule: the preview button with its state text (a click flips
// *previewing; it drops when playback has ended) and the bypass switch; true when the switch
// was flipped in this pass.
bool fx_footer_left(const gfx::Rect& card, const char* preview_id, const char* bypass_id,
                    bool* previewing, bool* bypass);
// The top of the footer row.
float fx_footer_y(const gfx::Rect& card);
// The footer's Cancel and Apply buttons at its right, and which of them was clicked.
struct FxFooterHit {
  bool cancelled = false, applied = false;
};
FxFooterHit fx_footer_buttons(const gfx::Rect& card, const char* cancel_id, const char* apply_id,
                              bool can_apply);

// The frame shared by the four studio effects: scrim, card, title, scope, preview, bypass,
// meters, Cancel and Apply, and the live chain in playback from construction to closing().
class FxDialog : public Dialog {
 public:
  explicit FxDialog(int kind);
  ~FxDialog() override;
  void live(LiveView* view) override;
  bool overrides_live() const override { return true; }
  bool animating() const override { return true; }
  void closing() override;

  // Starts the render of kind over the target range as the background job.
  static void apply_fx(int kind, const fxchain::Params& params);

  int kind;
  fxchain::Params params;
  std::shared_ptr<fxchain::Live> chain;
  bool previewing = false;
  bool bypass = false;
  int preset[2] = {-1, -1};
  float level_db[4] = {-120, -120, -120, -120};
  float gr_hold = 0;
  gfx::Rect meter_rect{};

 protected:
  gfx::Rect frame(float w, float h, float card_w, float card_h, const std::string& title);
  bool footer(const gfx::Rect& card);
  void meter_labels();
  bool has_gr_meter() const { return kind == fxchain::Kind::tube || kind == fxchain::Kind::limiter; }

 private:
  bool closed_ = false;
};

class EqDlg : public FxDialog {
 public:
  EqDlg() : FxDialog(fxchain::Kind::eq) {}
  bool draw(float w, float h) override;
};

class TubeDlg : public FxDialog {
 public:
  TubeDlg() : FxDialog(fxchain::Kind::tube) {}
  bool draw(float w, float h) override;

 private:
  void unit_presets_combo(int unit, const gfx::Rect& rect, int* row);
};

class LimDlg : public FxDialog {
 public:
  LimDlg() : FxDialog(fxchain::Kind::limiter) {}
  bool draw(float w, float h) override;
  // Couples the two channels' knobs. Each dialog starts coupled, so a choice made in one
  // dialog does not carry over silently into the next.
  bool gang = true;
};

class FxsDlg : public FxDialog {
 public:
  FxsDlg() : FxDialog(fxchain::Kind::studio) {}
  bool draw(float w, float h) override;
};

// The noise-reduction dialog: its own frame, the profile spectrum, four sliders, preview and Apply.
class DenoiseDlg : public Dialog {
 public:
  DenoiseDlg();
  ~DenoiseDlg() override;
  bool draw(float w, float h) override;
  bool animating() const override { return true; }
  void closing() override;
  void estimate();
  void apply(int64_t start, int64_t end, int channels);

  dn::Params params;
  std::shared_ptr<const dn::Profile> profile;
  std::shared_ptr<fxchain::Live> chain;
  dn::Unit* unit = nullptr;
  bool previewing = false;
  bool bypass = false;
  bool whole = false;

  // The dialog's own target: the whole file while whole is set, else the editor's.
  Range target() const;

 private:
  void hand_over();
  void draw_spectrum(const gfx::Rect& well);
  bool closed_ = false;
};

// Shared by the profile command and the dialog: the first min(selection, 60 s) of every channel,
// measured as noise only; null when the selection is shorter than a tenth of a second.
std::shared_ptr<const dn::Profile> profile_from_selection();
// The automatic estimate over the middle 300 s of [start, end) in the channels of mask.
std::shared_ptr<const dn::Profile> estimate_profile(int64_t start, int64_t end, int mask);

}  // namespace ui
