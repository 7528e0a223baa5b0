/*
 * Checks translated texts at two levels: the lookup inside the process, and the generator that
 * turns translation files into tables. The lookup tests choose a language through
 * i18n::set_language or the environment, then compare what i18n::T and its neighbours return with
 * the arrays in i18n_data. The current language is shared by the whole process, so a test sets the
 * one it needs before looking up, apart from the test of the very first lookup. The generator
 * tests write small language folders, run the tool as a child process and judge its exit status
 * and printed messages.
 */
#include "settings/i18n.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/codec.h"
#include "effects/fxchain.h"
#include "settings/i18n_data.h"
#include "tests/support/process_util.h"

namespace fs = std::filesystem;

namespace {

// The order matters twice: saved_ is matched to these names by index, and the columns of the table
// in AutoTakesTheDesktopLanguage follow the same sequence.
const char* const kLangVars[] = {"ORVL_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// Every test starts with none of the language variables set and gets the caller's back.
class I18n : public ::testing::Test {
 protected:
  void SetUp() override {
    // getenv returns a pointer that unsetenv may invalidate, so the value is copied first. nullopt
    // keeps an unset variable apart from one set to an empty string.
    for (const char* v : kLangVars) {
      const char* e = std::getenv(v);
      saved_.push_back(e ? std::optional<std::string>(e) : std::nullopt);
      unsetenv(v);
    }
  }
  void TearDown() override {
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) setenv(kLangVars[i], saved_[i]->c_str(), 1);
      else unsetenv(kLangVars[i]);
    }
  }
  std::vector<std::optional<std::string>> saved_;
};

// The index also addresses the VALUES arrays. Callers use it without checking for -1, so they must
// pass a key that is in the tables.
int key_index(const char* key) {
  for (int i = 0; i < i18n_data::KEY_COUNT; ++i)
    if (std::strcmp(i18n_data::KEYS[i], key) == 0) return i;
  return -1;
}

// Runs in a fresh process (threadsafe style re-executes this test alone), so nothing has set
// the language yet.
TEST(I18nDeathTest, FirstLookupResolvesTheDesktopLanguage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in the child, so its changes to the environment stay there. The state must
  // still be English before T is called, because the lookup is what resolves LANG; language()
  // stays "auto" throughout, since it gives the setting and not the outcome. The empty pattern
  // accepts whatever is on stderr.
  EXPECT_EXIT(
      {
        for (const char* v : kLangVars) unsetenv(v);
        setenv("LANG", "he_IL.UTF-8", 1);
        const bool before = i18n::effective_language() == "en" && !i18n::rtl() && i18n::language() == "auto";
        const char* text = i18n::T("cancel");
        const bool after = i18n::effective_language() == "he" && i18n::rtl() && i18n::language() == "auto" &&
                           text == i18n_data::VALUES_he[key_index("cancel")];
        if (!before) std::fprintf(stderr, "wrong state before the first lookup\n");
        if (!after) std::fprintf(stderr, "the first lookup did not resolve the desktop language\n");
        std::exit(before && after ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(I18n, CodesResolveExactlyThenByLanguagePartElseEnglish) {
  struct Case {
    const char* setting;
    const char* effective;
    bool rtl;
  };
  // Hyphen and underscore count as the same separator, but case matters: "zh-TW" matches zh_TW
  // exactly, while "zh-tw" misses it and falls back to its language part, zh. "DE" and "_de" have
  // no usable language part and end at English.
  const Case cases[] = {
      {"de", "de", false},       {"de-AT", "de", false},    {"de_AT", "de", false},
      {"zh-TW", "zh_TW", false}, {"zh_TW", "zh_TW", false}, {"zh_CN", "zh", false},
      {"zh_HK", "zh", false},    {"zh-SG", "zh", false},    {"pt_BR", "pt", false},
      {"en_GB", "en", false},    {"de__x", "de", false},    {"he", "he", true},
      {"ar-EG", "ar", true},     {"fa_IR", "fa", true},     {"ps", "ps", true},
      {"ur_PK", "ur", true},     {"no", "en", false},       {"DE", "en", false},
      {"xx", "en", false},       {"xx_DE", "en", false},    {"_de", "en", false},
      {"-", "en", false},        {"zh-tw", "zh", false},
  };
  for (const Case& c : cases) {
    i18n::set_language(c.setting);
    // The setting comes back as it was given, even when unknown: "xx" stays "xx" while the
    // effective language is "en".
    EXPECT_EQ(i18n::language(), c.setting);
    EXPECT_EQ(i18n::effective_language(), c.effective) << c.setting;
    EXPECT_EQ(i18n::rtl(), c.rtl) << c.setting;
  }
}

TEST_F(I18n, AutoTakesTheDesktopLanguage) {
  struct Case {
    const char* vars[5];  // ORVL_LANG, LANGUAGE, LC_ALL, LC_MESSAGES, LANG; nullptr: unset
    const char* effective;
  };
  // An earlier variable wins over a later one, but "C" and "POSIX" are passed over: with
  // LC_ALL=C.UTF-8 and LC_MESSAGES=fr_FR the result is fr. Encoding and modifier are cut off, so
  // "sr_RS@latin" gives sr.
  const Case cases[] = {
      {{nullptr, nullptr, nullptr, nullptr, nullptr}, "en"},
      {{nullptr, nullptr, nullptr, nullptr, "de_DE.UTF-8"}, "de"},
      {{nullptr, nullptr, nullptr, "pt_BR.UTF-8", "de_DE.UTF-8"}, "pt"},
      {{nullptr, nullptr, "C.UTF-8", "fr_FR", "de_DE.UTF-8"}, "fr"},
      {{nullptr, "de_AT:de", "fr_FR.UTF-8", nullptr, nullptr}, "de"},
      {{"zh-TW", "de", nullptr, nullptr, "fr_FR.UTF-8"}, "zh_TW"},
      {{nullptr, nullptr, nullptr, nullptr, "sr_RS@latin"}, "sr"},
      {{nullptr, nullptr, nullptr, nullptr, "xx_YY.UTF-8"}, "en"},
      {{nullptr, nullptr, "POSIX", nullptr, nullptr}, "en"},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Variables a row leaves null must be unset here, or the value from the row before would still
    // take part.
    for (int i = 0; i < 5; ++i) {
      shown += std::string(" ") + kLangVars[i] + "=" + (c.vars[i] ? c.vars[i] : "(unset)");
      if (c.vars[i]) setenv(kLangVars[i], c.vars[i], 1);
      else unsetenv(kLangVars[i]);
    }
    // An empty setting is stored as "auto". No lookup runs before the checks, so set_language
    // itself has to read the environment again.
    for (const char* setting : {"auto", ""}) {
      i18n::set_language(setting);
      EXPECT_EQ(i18n::language(), "auto");
      EXPECT_EQ(i18n::effective_language(), c.effective) << shown;
    }
  }
  // LC_ALL still holds "POSIX" from the last row, so Hebrew is reached only because that value is
  // skipped in favour of LANG.
  setenv("LANG", "he_IL.UTF-8", 1);
  i18n::set_language("auto");
  EXPECT_TRUE(i18n::rtl());
}

TEST_F(I18n, LookupGivesTheTextOrTheKeyItself) {
  i18n::set_language("en");
  EXPECT_STREQ(i18n::T(nullptr), "");
  const char* unknown = "no.such.key";
  // EXPECT_EQ on two char pointers compares addresses: a miss returns the caller's own pointer,
  // not a copy. The result therefore lives no longer than the key passed in.
  EXPECT_EQ(i18n::T(unknown), unknown);
  EXPECT_STREQ(i18n::T("cmd.save_as"), "Save as…");
  // "." sorts before "_": both neighbours of the boundary are found.
  EXPECT_STRNE(i18n::T("about.licenses"), "about.licenses");
  EXPECT_STRNE(i18n::T("about_disclaimer"), "about_disclaimer");
  EXPECT_STREQ(i18n::T("about.tagline"), i18n_data::VALUES_en[key_index("about.tagline")]);

  i18n::set_language("de");
  EXPECT_STREQ(i18n::T("cmd.record"), "Aufnehmen");
  // T leaves {1} in place; filling it in is up to the caller.
  EXPECT_STREQ(i18n::T("rec.rescued"), "Eine Aufnahme vom letzten Mal wurde gerettet und gespeichert als: {1}");
  EXPECT_STREQ(i18n::T("key.ctrl"), "Strg");
  EXPECT_STREQ(i18n::T("key.shift"), "Umschalt");
  EXPECT_STREQ(i18n::T("welcome.missing"), "Diese Datei aus Ihrer letzten Sitzung ist nicht mehr vorhanden:\n{1}");
  EXPECT_EQ(i18n::T(unknown), unknown);
}

TEST_F(I18n, EveryKeyIsFoundInEveryLanguage) {
  // The count is fixed on purpose: adding or removing a key means changing it here and in
  // ShippedTranslationsAreComplete.
  ASSERT_EQ(i18n_data::KEY_COUNT, 443);
  // Strictly ascending byte order also rules out duplicate keys.
  for (int i = 1; i < i18n_data::KEY_COUNT; ++i)
    ASSERT_LT(std::strcmp(i18n_data::KEYS[i - 1], i18n_data::KEYS[i]), 0) << i18n_data::KEYS[i];

  // Failures are collected so that one broken language gives a single report, not hundreds.
  std::vector<std::string> failures;
  for (const auto& row : i18n_data::LANGS) {
    i18n::set_language(row.code);
    if (i18n::effective_language() != row.code) failures.push_back(std::string(row.code) + " does not resolve to itself");
    for (int i = 0; i < i18n_data::KEY_COUNT; ++i) {
      const std::string key = i18n_data::KEYS[i];  // a copy, so a miss shows as the copy's pointer
      const char* text = i18n::T(key.c_str());
      // The address is compared, so a right-looking text from another row or a copy would count as
      // a failure too.
      if (text != row.values[i] || *text == '\0') failures.push_back(std::string(row.code) + ": " + key);
    }
  }
  // The streamed message is evaluated only when the expectation fails, so front() is not called on
  // an empty vector.
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures, first: " << failures.front();
}

// Every key the engines hand the interface (knobs, presets, modules, effect kinds, codec errors)
// has a text of its own.
TEST_F(I18n, EveryKeyTheEnginesHandOutExists) {
  std::vector<std::string> keys;
  auto add = [&](const std::string& prefix, const std::string& tail) {
    if (!tail.empty()) keys.push_back(prefix + tail);
  };
  // An empty key marks the end of the tube knobs.
  for (int i = 0; *tube::knob_key(i); ++i) add("tube.", tube::knob_key(i));
  for (int unit = 0; unit < 2; ++unit)
    for (const tube::UnitPreset& p : tube::unit_presets(unit)) add("tube.", p.key);
  for (int k = 0; k < lim::kKnobs; ++k) add("lim.", lim::knob_key(k));
  for (const lim::Preset& p : lim::presets()) add("lim.", p.key);
  for (int m = 0; m < fxs::kModules; ++m) {
    add("fxs.", fxs::module_key(m));
    for (int k = 0; k < 2; ++k) add("fxs.", fxs::knob_key(m, k));
  }
  for (const fxs::Preset& p : fxs::presets()) add("fxs.", p.key);
  int eq_count = 0;
  const eq::Preset* eq_presets = eq::presets(&eq_count);
  for (int i = 0; i < eq_count; ++i) add("eq.", eq_presets[i].key);
  // Effect kinds hand out complete keys, so they take no prefix.
  for (int kind = 0; kind <= 3; ++kind) add("", fxchain::kind_key(kind));

  // The codecs' error keys, from real failures: the text before "|" is the key.
  const testutil::TempDir dir;
  testutil::write_text(dir / "empty.wav", "");
  testutil::write_text(dir / "noise.wav", std::string(4096, 'x'));
  std::string error;
  codec::Audio audio;
  codec::SourceInfo info;
  // Without a "|" find gives npos and substr keeps the whole message as the key.
  auto error_key = [&] { add("", error.substr(0, error.find('|'))); };
  for (const char* name : {"missing.wav", "empty.wav", "noise.wav"}) {
    EXPECT_EQ(codec::load(dir / name, &audio, &info, &error), codec::failed) << name;
    error_key();
  }
  codec::Audio tone;
  tone.channels = {std::vector<float>(100, 0.1f)};
  EXPECT_EQ(codec::save(dir / "no/such/folder.wav", tone, {}, &error), codec::failed);
  error_key();
  // The target folder exists this time, so the refusal has to come from the rate of 10.
  tone.rate = 10;
  EXPECT_EQ(codec::save(dir / "slow.wav", tone, {}, &error), codec::failed);
  error_key();

  i18n::set_language("en");
  // Pointers are compared again: getting the same address back means the key was not found.
  for (const std::string& key : keys) EXPECT_NE(i18n::T(key.c_str()), key.c_str()) << key;
  // Guards against the loops above passing because the engines returned empty lists.
  EXPECT_GT(keys.size(), 100u);
}

TEST_F(I18n, LanguageListInGridOrder) {
  const auto& list = i18n::languages();
  EXPECT_EQ(&list, &i18n::languages());
  std::string codes;
  std::set<std::string> rtl;
  for (const auto& l : list) {
    codes += (codes.empty() ? "" : " ") + l.code;
    if (l.rtl) rtl.insert(l.code);
  }
  EXPECT_EQ(codes,
            "af am ar az be bg bn bs ca cs da de el en es et eu fa fi fr gl gu ha he hi hr hu hy id ig is it "
            "ja ka kk km kn ko ku ky lo lt lv mg mk ml mn mr ms my nb ne nl pa pl ps pt ro ru rw si sk sl so "
            "sq sr sv sw ta te tg th tk tl tr uk ur uz vi yo zu zh_TW zh");
  EXPECT_EQ(rtl, (std::set<std::string>{"ar", "fa", "he", "ps", "ur"}));
  // Stops here on a wrong size, because the checks below index up to 82.
  ASSERT_EQ(list.size(), 83u);
  EXPECT_EQ(list[11].name, "Deutsch");
  EXPECT_EQ(list[13].name, "English");
  EXPECT_EQ(list[2].name, "العربية");
  EXPECT_EQ(list[81].name, "正體中文");
  EXPECT_EQ(list[82].name, "中文");
}

TEST(I18nVersion, FillsTwoPlaceholdersAndNothingElse) {
  struct Case {
    const char* text;
    const char* want;
  };
  // Only the first two "%s" are filled, in order; a third one, "%n", "%d" and a lone "%" are
  // copied through. "%s%s" joins 1.0.1 and 1072 into 1.0.11072.
  const Case cases[] = {
      {"Version %s (Build %s)", "Version 1.0.1 (Build 1072)"},
      {"%s%s", "1.0.11072"},
      {"Version %s", "Version 1.0.1"},
      {"Version", "Version"},
      {"%s %s %s %n %d %", "1.0.1 1072 %s %n %d %"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(i18n::fill_version(c.text, "1.0.1", "1072"), c.want) << c.text;
  EXPECT_EQ(i18n::fill_version(nullptr, "1.0.1", "1072"), "");
  // An argument that itself holds "%s" is not filled again.
  EXPECT_EQ(i18n::fill_version("%s/%s", "%s", "b"), "%s/b");
  // With both arguments empty, a remaining "%" would reveal a third placeholder or a stray percent
  // sign in a translation.
  for (const auto& row : i18n_data::LANGS)
    EXPECT_EQ(i18n::fill_version(row.values[key_index("about_version")], "", "").find('%'), std::string::npos)
        << row.code;
}

// The generator refuses faulty translation files with a message that names file, line and fault.
class I18nChecker : public ::testing::Test {
 protected:
  // The smallest folder that covers the rules: one text with "%s", one plain and one with numbered
  // placeholders. de.txt is left out, so each test that needs it writes its own.
  void SetUp() override {
    write("languages.txt", "# test\nen\tEnglish\tltr\nde\tDeutsch\tltr\n");
    write("en.txt",
          "about_version\tVersion %s (Build %s)\n"
          "cancel\tCancel\n"
          "err.ram\tThis needs about {1} MB of memory, but only {2} MB are free.\n");
  }

  void write(const std::string& name, const std::string& content) {
    // Binary mode keeps bytes such as "\r" as written. The temporary stream closes at the end of
    // the statement, so the generator sees the complete file.
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }

  // Exit status and everything the generator printed.
  std::pair<int, std::string> run(const std::string& args) {
    // The generator is expected in the same folder as the test binary.
    const fs::path gen = fs::path(ORVL_TEST_BINARY).parent_path() / "orvl_i18n_gen";
    const std::string cmd = "'" + gen.string() + "' " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {-1, "popen failed"};
    std::string out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    // A generator ended by a signal gives -1, which differs from the 1 it returns for a refused
    // folder.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
  }
  std::pair<int, std::string> check() { return run("--check '" + dir_.string() + "'"); }

  // Must stay above dir_: members are initialised in the order of declaration, and dir_ takes its
  // path from here.
  testutil::TempDir tmp_;
  fs::path dir_ = tmp_.path();
};

TEST_F(I18nChecker, ShippedTranslationsAreComplete) {
  const auto [status, out] = run(std::string("--check '") + ORVL_TEST_SOURCE_DIR + "/settings/lang'");
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("83 languages, 443 keys each"), std::string::npos) << out;
}

// about_version equals the English text and still passes, while err.ram has to differ from it.
constexpr const char* kGoodDe =
    "about_version\tVersion %s (Build %s)\n"
    "cancel\tAbbrechen\n"
    "err.ram\tDafür werden etwa {1} MB benötigt, aber nur {2} MB sind frei.\n";

TEST_F(I18nChecker, AcceptsCompleteFilesAndGeneratesTables) {
  write("de.txt", kGoodDe);
  auto [status, out] = check();
  EXPECT_EQ(status, 0) << out;
  const std::string h = (dir_ / "t.h").string(), cpp = (dir_ / "t.cpp").string();
  std::tie(status, out) = run("'" + dir_.string() + "' '" + h + "' '" + cpp + "'");
  ASSERT_EQ(status, 0) << out;
  std::ifstream in(h);
  const std::string header((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Three, because en.txt from SetUp holds three keys.
  EXPECT_NE(header.find("KEY_COUNT = 3;"), std::string::npos);
  EXPECT_NE(header.find("VALUES_de[KEY_COUNT]"), std::string::npos);
}

TEST_F(I18nChecker, RejectsEachFault) {
  struct Case {
    const char* de;
    const char* message;
  };
  // The number in a message is the line in de.txt; a missing key has no line, so only the file is
  // named. Placeholders are counted against English, which is why both a lost {2} and an added {1}
  // are faults. In "\xC3\x28" the first byte announces a two-byte character that the second does
  // not continue.
  const Case cases[] = {
      {"about_version\tVersion %s (Build %s)\nerr.ram\t{1} {2}\n", "de.txt: missing key \"cancel\""},
      {"about_version\tVersion %s (Build %s)\ncancel\tAbbrechen\nerr.ram\t{1} {2}\ncancle\tx\n",
       "de.txt:4: unknown key \"cancle\""},
      {"about_version\tVersion %s (Build %s)\ncancel\t\nerr.ram\t{1} {2}\n", "de.txt:2: \"cancel\": empty text"},
      {"about_version\tVersion %s (Build %s)\ncancel\tAbbrechen\nerr.ram\tZu wenig Speicher: {1} MB\n",
       "de.txt:3: \"err.ram\" holds {2} 0 times, the English text 1 times"},
      {"about_version\tVersion %s (Build %s)\ncancel\tAbbrechen {1}\nerr.ram\t{1} {2}\n",
       "de.txt:2: \"cancel\" holds {1} 1 times, the English text 0 times"},
      {"about_version\tVersion %s\ncancel\tAbbrechen\nerr.ram\t{1} {2}\n",
       "de.txt:1: \"about_version\" needs exactly two %s"},
      {"about_version\tVersion %s (Build %s) %n\ncancel\tAbbrechen\nerr.ram\t{1} {2}\n",
       "de.txt:1: \"about_version\" needs exactly two %s"},
      {"about_version\tVersion %s (Build %s)\ncancel\tAbbrechen\nerr.ram\t{1} {2}\ncancel\tNein\n",
       "de.txt:4: \"cancel\" again (first on line 2)"},
      {"about_version\tVersion %s (Build %s)\ncancel Abbrechen\nerr.ram\t{1} {2}\n", "de.txt:2: no TAB"},
      {"about_version\tVersion %s (Build %s)\ncancel\tAbbr\xC3\x28\nerr.ram\t{1} {2}\n",
       "de.txt:2: not valid UTF-8"},
      {"about_version\tVersion %s (Build %s)\ncancel\tAb\\tbrechen\nerr.ram\t{1} {2}\n",
       "de.txt:2: \"cancel\": a backslash may only stand in"},
      {"about_version\tVersion %s (Build %s)\r\ncancel\tAbbrechen\nerr.ram\t{1} {2}\n",
       "de.txt:1: \"about_version\": control character"},
      {"about_version\tVersion %s (Build %s)\nCancel\tAbbrechen\nerr.ram\t{1} {2}\n", "de.txt:2: bad key \"Cancel\""},
      {"about_version\tVersion %s (Build %s)\ncancel\tAbbrechen\n"
       "err.ram\tThis needs about {1} MB of memory, but only {2} MB are free.\n",
       "de.txt:3: \"err.ram\" is still the English text"},
  };
  // write replaces de.txt, so each round holds only its own fault.
  for (const Case& c : cases) {
    write("de.txt", c.de);
    const auto [status, out] = check();
    EXPECT_EQ(status, 1) << c.message;
    EXPECT_NE(out.find(c.message), std::string::npos) << "want: " << c.message << "\ngot: " << out;
  }
}

TEST_F(I18nChecker, RejectsUnlistedAndMissingLanguagesAndWritesNothing) {
  write("de.txt", kGoodDe);
  write("fr.txt", kGoodDe);
  auto [status, out] = check();
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("fr.txt: language \"fr\" is not listed in languages.txt"), std::string::npos) << out;

  fs::remove(dir_ / "fr.txt");
  // Now the opposite case: fr is listed but its file is gone. The fourth line repeats de and the
  // fifth has both a bad code and a bad direction, so one run must go on past the first fault to
  // report them all.
  write("languages.txt", "en\tEnglish\tltr\nde\tDeutsch\tltr\nfr\tFrançais\tltr\nde\tDeutsch\tltr\nx-y\tX\tup\n");
  const std::string h = (dir_ / "t.h").string(), cpp = (dir_ / "t.cpp").string();
  std::tie(status, out) = run("'" + dir_.string() + "' '" + h + "' '" + cpp + "'");
  EXPECT_EQ(status, 1);
  for (const char* message : {"fr.txt: cannot be read", "languages.txt:4: language \"de\" listed twice",
                              "languages.txt:5: bad language code \"x-y\"", "languages.txt:5: the direction"})
    EXPECT_NE(out.find(message), std::string::npos) << "want: " << message << "\ngot: " << out;
  // A refused folder must leave neither output behind, or a build could pick up half-checked
  // tables.
  EXPECT_FALSE(fs::exists(h));
  EXPECT_FALSE(fs::exists(cpp));
}

}  // namespace
