// The settings dialog: every control takes effect at once, closing writes the settings file; the
// about column's links and the licences list with its scrolling and links.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/logger.h"
#include "dialogs/licenses_data.h"
#include "dialogs/ui_dialogs_info.h"
#include "editor/ui_core_text.h"
#include "settings/i18n.h"
#include "settings/i18n_data.h"
#include "settings/settings.h"
#include "settings/theme.h"
#include "tests/dialogs/dialogs_test_util.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_widgets.h"

namespace {

namespace fs = std::filesystem;
using dlg_test::kH;
using dlg_test::kW;

class SettingsDialog : public dlg_test::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    ::setenv("XDG_CONFIG_HOME", (root_ + "/cfg").c_str(), 1);
    fs::create_directories(root_ + "/cfg");
    theme::set_dark(true);
  }
  void TearDown() override {
    theme::set_dark(true);
    i18n::set_language("en");
    ::unsetenv("XDG_CONFIG_HOME");
    DialogFixture::TearDown();
  }
  // The card geometry of the dialog in the test window.
  static float cx() { return std::round((kW - 900.0f) / 2); }
  static float cy() { return std::round((kH - 620.0f) / 2); }
  static float col() { return 900.0f / 2 - 44; }
  static float xc() { return cx() + 28 + 0.42f * col(); }
  static bool saved() { return fs::exists(settings::file_path()); }
};

TEST_F(SettingsDialog, ControlsApplyAtOnceAndOnlyClosingSaves) {
  settings_.follow = true;
  settings_.in_preview = false;
  ui::run(ui::cmd_settings);
  ASSERT_NE(top<ui::SettingsDlg>(), nullptr);
  pass();
  const float y2 = cy() + 70 + 46;
  click(xc() + 0.29f * col() * 1.5f, y2 + 17);  // light half
  EXPECT_FALSE(theme::dark());
  EXPECT_EQ(settings_.theme, "light");
  click(xc() + 0.29f * col() * 0.5f, y2 + 17);
  EXPECT_TRUE(theme::dark());
  EXPECT_EQ(settings_.theme, "dark");
  const float y4 = y2 + 46 + 52;
  click_mark({cx() + 28, y4, col(), 32});
  EXPECT_FALSE(settings_.follow);
  click_mark({cx() + 28, y4 + 42, col(), 32});
  EXPECT_TRUE(settings_.in_preview);
  EXPECT_FALSE(saved());  // nothing written while open
  key(ui::Key::escape);
  EXPECT_FALSE(ui::dialog_open());
  ASSERT_TRUE(saved());
  const Settings back = settings::load();
  EXPECT_EQ(back.theme, "dark");
  EXPECT_FALSE(back.follow);
  EXPECT_TRUE(back.in_preview);
}

TEST_F(SettingsDialog, LanguagePickAppliesAndEscapeClosesTheGridFirst) {
  ui::run(ui::cmd_about);  // the same dialog
  ASSERT_NE(top<ui::SettingsDlg>(), nullptr);
  pass();
  click(xc() + 0.29f * col(), cy() + 70 + 17);
  ASSERT_TRUE(ui::popup()->open && ui::popup()->lang_grid);
  const auto& langs = i18n::languages();
  int de = -1;
  for (size_t i = 0; i < langs.size(); ++i)
    if (langs[i].code == "de") de = static_cast<int>(i) + 1;
  ui::lang_grid_pick(de);
  EXPECT_EQ(settings_.language, "de");
  EXPECT_EQ(i18n::effective_language(), "de");
  key(ui::Key::escape);  // closes the grid only
  EXPECT_FALSE(ui::popup()->open);
  EXPECT_TRUE(ui::dialog_open());
  key(ui::Key::escape);
  EXPECT_FALSE(ui::dialog_open());
  EXPECT_EQ(settings::load().language, "de");
}

TEST_F(SettingsDialog, RecordingFormatShowsTheNearestOfferAndWritesOnlyOnAPick) {
  settings_.rec_rate = 22050;
  settings_.rec_channels = 1;
  ui::run(ui::cmd_settings);
  ui::SettingsDlg* d = top<ui::SettingsDlg>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->rate_index, 0);
  EXPECT_EQ(d->channels_index, 0);
  pass();
  EXPECT_EQ(settings_.rec_rate, 22050);
  const float y3 = cy() + 70 + 46 + 46;
  click(xc() + 20, y3 + 17);  // opens the rate list
  ASSERT_TRUE(ui::popup()->open);
  const gfx::Rect list = ui::popup()->rect;
  click(list.x + 20, list.y + 4 + 30 * 3 + 15);  // 96000 Hz
  pass();  // the drop-down reports the pick in the next pass
  EXPECT_EQ(settings_.rec_rate, 96000);
  EXPECT_EQ(d->rate_index, 3);
  key(ui::Key::enter);
  EXPECT_FALSE(ui::dialog_open());
  EXPECT_EQ(settings::load().rec_rate, 96000);
}

TEST_F(SettingsDialog, AboutLinksAndLicenceListOpenAddresses) {
  ::setenv("ORVL_NO_BROWSER", "1", 1);
  const std::array<int, 3> n = licenses_data::group_counts();
  EXPECT_EQ(n[0] + n[1] + n[2], static_cast<int>(licenses_data::kEntries.size()));
  for (size_t i = 1; i < licenses_data::kEntries.size(); ++i)
    EXPECT_LE(licenses_data::kEntries[i - 1].group, licenses_data::kEntries[i].group) << i;
  auto lic = std::make_unique<ui::Licenses>();
  ui::Licenses* l = lic.get();
  ui::push_dialog(std::move(lic));
  pass();
  EXPECT_EQ(l->scroll, 0);
  const ui::Card c = card(760, 690);
  const gfx::Rect p{c.x, c.y, c.w, c.rect.y + c.rect.h - 76 - c.y};
  // A wheel turn outside the list panel does not scroll, inside it does, and it stops at the end.
  tk::move(c.rect.x + 5, c.rect.y + 5);
  ui::in()->wheel = -1;
  pass();
  EXPECT_EQ(l->scroll, 0);
  tk::move(p.x + 100, p.y + 100);
  ui::in()->wheel = -1;
  pass();
  EXPECT_EQ(l->scroll, 48);
  for (int i = 0; i < 200; ++i) {
    ui::in()->wheel = -3;
    pass();
  }
  EXPECT_FLOAT_EQ(l->scroll, l->content_height - p.h);
  for (int i = 0; i < 200; ++i) {
    ui::in()->wheel = 3;
    pass();
  }
  EXPECT_EQ(l->scroll, 0);
  // The first row's address sits below the intro and the group heading.
  const float lx = p.x + 16, lw = p.w - 32;
  const float row_y = p.y + 14 + gfx::wrapped_height(i18n::T("lic.intro"), 12, lw) + 14 + 34;
  click(lx + 5, row_y + 22 + 9);
  std::string log;
  for (const std::string& line : logger::tail(5)) log += line + "\n";
  EXPECT_NE(log.find(std::string("Test run: not opened: ") + licenses_data::kEntries[0].url), std::string::npos)
      << log;
  key(ui::Key::escape);
  EXPECT_FALSE(ui::dialog_open());
  ::unsetenv("ORVL_NO_BROWSER");
}

}  // namespace

namespace {

// The settings card at the size it is drawn for, in both themes, to be looked at.
TEST_F(SettingsDialog, FullSizePictures) {
  for (const bool dark : {true, false}) {
    theme::set_dark(dark);
    tk::Canvas cell(kW, kH, 1.0, ui::C()->bg_top);
    ui::run(ui::cmd_settings);
    pass();
    cell.save(tk::build_dir() + "/dialog_settings_full_" + (dark ? "dark" : "light") + ".png");
    EXPECT_GT(cell.inked(), 0);
    ui::close_dialogs();
  }
}

}  // namespace

namespace {

// One code point of UTF-8 at `at`, moving `at` past it.
uint32_t next_cp(const std::string& s, size_t& at) {
  const auto c = static_cast<unsigned char>(s[at]);
  const int n = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
  uint32_t cp = n == 0 ? c : c & (0x3F >> n);
  for (int i = 1; i <= n && at + i < s.size(); ++i) cp = (cp << 6) | (s[at + i] & 0x3F);
  at += n + 1;
  return cp;
}

// Spaces and the direction isolates a filled value may be wrapped in.
bool blank(uint32_t cp) { return cp == ' ' || cp == 0xA0 || cp == 0x202F || (cp >= 0x2066 && cp <= 0x2069); }

// Good enough for the scripts of the tables: Latin letters, and everything from Greek on that is
// not one of the punctuation marks the tables use.
bool letter(uint32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  if (cp < 0xC0 || cp == 0xD7 || cp == 0xF7) return false;
  const std::pair<uint32_t, uint32_t> punctuation[] = {
      {0x055D, 0x055E}, {0x0589, 0x0589}, {0x060C, 0x060C}, {0x061B, 0x061F}, {0x06D4, 0x06D4},
      {0x0964, 0x0965}, {0x104A, 0x104B}, {0x1362, 0x1368}, {0x17D4, 0x17D6}, {0x2000, 0x206F},
      {0x3000, 0x303F}, {0xFF01, 0xFF0F}, {0xFF1A, 0xFF1F}};
  for (const auto& [lo, hi] : punctuation)
    if (cp >= lo && cp <= hi) return false;
  return true;
}

// A counted value reads right for every count when it stands after its label, with nothing but a
// unit after it: "Markers: 1", never "1 markers". Empty when the text keeps to that.
std::string counted_fault(const std::string& text) {
  static const char* const kUnits[] = {"MB", "Mt", "Mo"};
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') continue;
    size_t at = i + 1;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    uint32_t cp = 0;
    while (at < text.size() && blank(cp = next_cp(text, at))) cp = 0;
    bool unit = false;
    for (const char* u : kUnits) unit |= text.compare(at - 1, std::strlen(u), u) == 0;
    if (cp && letter(cp) && !unit) return "a word follows the count";
    bool label = false;
    for (size_t back = 0; back < i && !label;) label = !blank(next_cp(text, back));
    if (!label) return "the count opens the text";
  }
  return "";
}

// Every text that fills in a count, with how many counts it takes.
TEST(CountedTexts, EveryTableGivesTheCountAfterItsLabel) {
  struct Counted {
    const char* key;
    int counts;
  };
  const Counted counted[] = {{"confirm.mark_clear", 1}, {"dlg.undo_usage", 3}, {"status.markers", 1},
                             {"status.downmixed", 1},   {"lic.summary", 3}};
  std::vector<std::string> faults;
  for (const auto& row : i18n_data::LANGS) {
    i18n::set_language(row.code);
    for (const Counted& c : counted)
      for (const char* n : {"1", "2"}) {
        const std::string text = ui::fmt(c.key, n, c.counts > 1 ? n : "", c.counts > 2 ? n : "");
        const std::string fault = counted_fault(text);
        if (!fault.empty()) faults.push_back(std::string(row.code) + " " + c.key + ": " + fault + ": " + text);
      }
  }
  i18n::set_language("en");
  EXPECT_EQ(ui::fmt("dlg.undo_usage", "1", "12", "0"), "Undo steps: 1, memory: 12 MB, disk: 0 MB");
  EXPECT_EQ(counted_fault("1 steps"), "a word follows the count");
  EXPECT_EQ(counted_fault("Alle 2 Marker"), "a word follows the count");
  EXPECT_EQ(counted_fault("2 個"), "a word follows the count");
  EXPECT_EQ(counted_fault("2 · x"), "the count opens the text");
  EXPECT_EQ(counted_fault("Memory: 12 MB, disk: 0 MB"), "");
  std::string all;
  for (const std::string& f : faults) all += f + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " counted texts put the count first:\n" << all;
}

// The about column speaks the language in effect; only names and the version line may read as in
// English.
TEST(AboutColumn, EveryTableTranslatesAllButTheNames) {
  using T = ui::AboutTexts;
  struct Field {
    const char* name;
    std::string T::*text;
    bool may_stay_english;
  };
  const Field fields[] = {{"name", &T::name, true},
                          {"version", &T::version, true},
                          {"tagline", &T::tagline, false},
                          {"maker", &T::maker, false},
                          {"report_bug", &T::report_bug, false},
                          {"contact", &T::contact, true},
                          {"website", &T::website, true},
                          {"third_party", &T::third_party, false},
                          {"summary", &T::summary, false},
                          {"show", &T::show, false},
                          {"disclaimer_title", &T::disclaimer_title, false},
                          {"disclaimer", &T::disclaimer, false}};
  i18n::set_language("en");
  const T en = ui::about_texts();
  EXPECT_EQ(en.maker, "Made by the Orvantel developers");
  std::vector<std::string> faults;
  for (const auto& row : i18n_data::LANGS) {
    i18n::set_language(row.code);
    const T t = ui::about_texts();
    for (const Field& f : fields) {
      const std::string& text = t.*f.text;
      if (text.empty() || text.find('{') != std::string::npos || text.find('%') != std::string::npos)
        faults.push_back(std::string(row.code) + " " + f.name + " is unfilled: " + text);
      if (std::string(row.code) != "en" && !f.may_stay_english && text == en.*f.text)
        faults.push_back(std::string(row.code) + " " + f.name + " is English: " + text);
    }
  }
  // A build that names its maker shows that line in every language.
  i18n::set_language("de");
  EXPECT_EQ(ui::maker_line("Built by Example Audio"), "Built by Example Audio");
  EXPECT_EQ(ui::maker_line(""), "Erstellt von den Orvantel-Entwicklern");
  i18n::set_language("en");
  std::string all;
  for (const std::string& f : faults) all += f + "\n";
  EXPECT_TRUE(faults.empty()) << all;
}

}  // namespace
