// The about column of the settings dialog and the licences list it opens.
#include <algorithm>
#include <memory>
#include <string>

#include "build_info.h"
#include "dialogs/licenses_data.h"
#include "dialogs/ui_dialogs_info.h"
#include "editor/platform.h"
#include "editor/ui_core_text.h"
#include "settings/i18n.h"
#include "settings/theme.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_widgets.h"

namespace ui {

namespace {

// A centred text link, its ink brightening under the mouse; true when clicked.
bool link(const char* id, float x, float width, float y, const std::string& text) {
  const float tw = gfx::text_width(text, 12, false);
  // The rectangle is only as wide as the text, so the empty space on both sides of it neither
  // lights up nor takes clicks.
  const gfx::Rect r{x + (width - tw) / 2, y, tw, 18};
  const bool hot = hover(r);
  gfx::text(r, text, 12, hot ? C()->text_strong : C()->accent, gfx::Align::left, false, true);
  return clicked(id_of(id, 0), r);
}

// The label and the contact address beside it, centred as a pair.
void bug_line(float x, float width, float y, const std::string& label, const std::string& address) {
  const float lw = gfx::text_width(label, 12, false), aw = gfx::text_width(address, 12, false);
  // The pair is lw + 6 + aw wide. With width 300, lw 94 and aw 100 it starts at x + 50, the
  // address follows at x + 150 and 50 remain on the right.
  const float lx = x + (width - (lw + 6) - aw) / 2;
  gfx::text({lx, y, lw, 18}, label, 12, C()->text_dim, gfx::Align::left, false, true);
  const gfx::Rect a{lx + lw + 6, y, aw, 18};
  gfx::text(a, address, 12, hover(a) ? C()->text_strong : C()->accent, gfx::Align::left, false, true);
  if (clicked(id_of("#about.mail", 0), a)) platform::open_uri("mailto:" + address);
}

std::string licence_summary() {
  const std::array<int, 3> n = licenses_data::group_counts();
  return fmt("lic.summary", std::to_string(n[0]), std::to_string(n[1]), std::to_string(n[2]));
}

}  // namespace

std::string maker_line(const char* configured) {
  // A null pointer and an empty string both fall back to the translated text; the null test must
  // come first, before the dereference.
  return configured && *configured ? configured : i18n::T("about.maker");
}

AboutTexts about_texts() {
  AboutTexts t;
  t.name = ORVL_DISPLAY_NAME;
  t.version = i18n::fill_version(i18n::T("about_version"), ORVL_VERSION, ORVL_BUILD);
  t.tagline = i18n::T("about.tagline");
  t.maker = maker_line(ORVL_MAKER);
  t.report_bug = i18n::T("about_report_bug");
  t.contact = ORVL_CONTACT;
  // This is only the text shown; about_column opens ORVL_WEBSITE when it is clicked.
  t.website = ORVL_WEBSITE_TEXT;
  t.third_party = i18n::T("third_party");
  t.summary = licence_summary();
  t.show = i18n::T("lic.show");
  t.disclaimer_title = i18n::T("about_disclaimer_title");
  t.disclaimer = i18n::T("about_disclaimer");
  return t;
}

void SettingsDlg::about_column(float x, float width, float top, float bottom) {
  const AboutTexts t = about_texts();
  // Measured at width - 20 because the tagline is drawn with an inset of 10 on each side; the two
  // widths must stay equal for the centring to hold.
  const float th = gfx::wrapped_height(t.tagline, 12, width - 20);
  const float dh = gfx::wrapped_height(t.disclaimer, 10.5f, width);
  // 314 is the sum of the fixed vertical steps below, from the 74 for the logo to the 18 after the
  // disclaimer title, so changing a step means changing it too. With top 0, bottom 600, th 30 and
  // dh 56 the block is 400 high and starts at 100. A block too tall for the column starts at top
  // and runs over the lower end.
  const float y0 = top + std::max(0.0f, (bottom - top - (314 + th + dh)) / 2);
  logo(x + width / 2 - 32, y0, 64);
  float y = y0 + 74;
  gfx::text({x, y, width, 26}, t.name, 19, C()->text_strong, gfx::Align::center, true, true);
  y += 26;
  gfx::text({x, y, width, 18}, t.version, 12, C()->text_dim, gfx::Align::center, false, true);
  y += 32;
  y += gfx::text_wrapped({x + 10, y, width - 20, th + 4}, t.tagline, 12, C()->text, gfx::Align::center) + 16;
  gfx::text({x, y, width, 18}, t.maker, 12, C()->text_dim, gfx::Align::center, false, true);
  y += 20;
  bug_line(x, width, y, t.report_bug, t.contact);
  y += 20;
  if (link("#about.web", x, width, y, t.website)) platform::open_uri(ORVL_WEBSITE);
  y += 36;
  gfx::text({x, y, width, 18}, t.third_party, 10.5f, C()->text_dim, gfx::Align::center, true, true);
  y += 18;
  gfx::text({x, y, width, 18}, t.summary, 10.5f, C()->text, gfx::Align::center, false, true);
  y += 18;
  // Built like link(), with an underline added near the bottom of the 18 high rectangle.
  const float tw = gfx::text_width(t.show, 12, false);
  const gfx::Rect lr{x + (width - tw) / 2, y, tw, 18};
  const bool hot = hover(lr);
  gfx::text(lr, t.show, 12, hot ? C()->text_strong : C()->accent, gfx::Align::left, false, true);
  gfx::line(lr.x, y + 17, lr.x + tw, y + 17, theme::with_alpha(C()->accent, hot ? 0.9f : 0.45f), 1);
  // The unique_ptr hands ownership of the new dialog to push_dialog.
  if (clicked(id_of("#about.licenses", 0), lr)) push_dialog(std::make_unique<Licenses>());
  y += 36;
  gfx::text({x, y, width, 18}, t.disclaimer_title, 10.5f, C()->text_dim, gfx::Align::center,
            true, true);
  y += 18;
  // The box may reach 40 below bottom, and the max keeps its height from turning negative when the
  // column is short.
  gfx::text_wrapped({x, y, width, std::max(0.0f, bottom + 40 - y)}, t.disclaimer, 10.5f, C()->text_dim,
                    gfx::Align::center);
}

namespace {

// One row of the list: name, licence badge, address link and separator. `live` when the mouse
// is inside the list panel.
void licence_row(int i, const licenses_data::Entry& e, float lx, float lw, float y, bool live) {
  gfx::text({lx, y, 0.55f * lw, 20}, e.name, 14, C()->text_strong, gfx::Align::left, true, true);
  // The 14 gives 7 of padding on each side of the text. The badge is set against the right edge:
  // with lw 700 and a text 46 wide it is 60 wide and starts at lx + 640.
  const float bw = gfx::text_width(e.license, 10.5f, true) + 14;
  const gfx::Rect badge{lx + lw - bw, y + 1, bw, 18};
  gfx::fill_round_rect(badge, 5, theme::with_alpha(C()->accent, 0.16f));
  gfx::text(badge, e.license, 10.5f, C()->accent, gfx::Align::center, true, true);
  const gfx::Rect r{lx, y + 22, std::min(lw, gfx::text_width(e.url, 12, false)), 18};
  // A row partly scrolled out has a rectangle reaching past the panel; live keeps the mouse from
  // lighting or opening its link out there.
  const bool hot = live && hover(r);
  gfx::text(r, e.url, 12, hot ? C()->text_strong : C()->accent, gfx::Align::left, false, true);
  gfx::line(r.x, r.y + 17, r.x + r.w, r.y + 17, theme::with_alpha(C()->accent, hot ? 0.9f : 0.45f), 1);
  // The entry index goes into the id, so each row's link has its own.
  if (live && clicked(id_of("#lic.link", i), r)) platform::open_uri(e.url);
  gfx::line(lx, y + 46, lx + lw, y + 46, theme::with_alpha(C()->border, 0.6f), 1);
}

}  // namespace

bool Licenses::draw(float w, float h) {
  static const char* const kGroups[3] = {"lic.group0", "lic.group1", "lic.group2"};
  const Card c = begin_card(w, h, 760, std::min(720.0f, h - 30), i18n::T("lic.title"));
  // The panel ends 76 above the card's lower edge, which leaves room for the button.
  const gfx::Rect p{c.x, c.y, c.w, c.rect.y + c.rect.h - 76 - c.y};
  gfx::fill_round_rect(p, 8, C()->field);
  const Input* input = in();
  const bool live = inside(p, input->mx, input->my);
  if (input->wheel != 0 && live) scroll -= 48 * input->wheel;
  // content_height is the value left by the previous draw, as this one measures it only further
  // down. Content of 900 in a panel of 500 allows 0 to 400, and the inner max makes that 0 when
  // everything fits. Clamping on each draw also pulls scroll back after the panel has grown.
  scroll = std::min(std::max(0.0f, scroll), std::max(0.0f, content_height - p.h));

  gfx::push_clip(p);
  const float lx = p.x + 16, lw = p.w - 32;
  float y = p.y + 14 - scroll;
  const std::string intro = i18n::T("lic.intro");
  const float ih = gfx::wrapped_height(intro, 12, lw);
  gfx::text_wrapped({lx, y, lw, ih + 2}, intro, 12, C()->text_dim, gfx::Align::left);
  y += ih + 14;
  // -1 matches no group, so the first entry also gets its heading. Entries of one group must stand
  // together in kEntries, or the heading would repeat, and group must be 0 to 2 to index kGroups.
  int group = -1;
  for (size_t i = 0; i < licenses_data::kEntries.size(); ++i) {
    const licenses_data::Entry& e = licenses_data::kEntries[i];
    if (e.group != group) {
      group = e.group;
      gfx::text({lx, y + 6, lw, 22}, i18n::T(kGroups[group]), 14, C()->accent, gfx::Align::left, true, true);
      y += 34;
    }
    // Rows outside the panel are not drawn, but y still advances so that content_height covers
    // them all. A row's lowest line is at y + 46, so one at p.y - 60 ends 14 above the panel.
    if (y > p.y - 60 && y < p.y + p.h + 10) licence_row(static_cast<int>(i), e, lx, lw, y, live);
    y += 54;
  }
  y += 4;
  const std::string full = i18n::T("lic.fulltext");
  const float fh = gfx::wrapped_height(full, 12, lw);
  gfx::text_wrapped({lx, y, lw, fh + 2}, full, 12, C()->text_dim, gfx::Align::left);
  // y already has scroll subtracted, so adding it back gives the same height at every scroll
  // position.
  content_height = (y + fh + 14) + scroll - p.y;
  gfx::pop_clip();

  if (content_height > p.h) {
    // The thumb's share of the panel equals the visible share of the content, but at least 30.
    // With p.h 500, content 1000 and scroll 500, t is 250 and the thumb runs from 252 to 498, 2
    // short of the end. The test above keeps the divisor positive.
    const float t = std::max(30.0f, p.h * p.h / content_height);
    gfx::fill_round_rect({p.x + p.w - 7, p.y + 2 + (p.h - t) * scroll / (content_height - p.h), 4, t - 4}, 2,
                         theme::with_alpha(C()->text, 0.35f));
  }
  // Drawn after pop_clip because the button lies below the panel. The result is true as long as
  // the dialog is to stay open.
  return button_rule(c, {i18n::T("close")}, true) == Answer::stay;
}

}  // namespace ui
