// i18n_gen: turns the translation files of settings/lang/ into the constant tables of `i18n_data`
// and refuses any data the program could not show safely. A build-time tool; single-threaded.
//
//   i18n_gen LANG_DIR OUT_H OUT_CPP   check the files, then write both outputs
//   i18n_gen --check LANG_DIR         check the files only
//
// LANG_DIR holds languages.txt (one line per language in display order: code, TAB, own name, TAB,
// "ltr" or "rtl") and one <code>.txt per language (one line per key: key, TAB, text; "\n" in a
// text is a line break and "\\" a backslash). Empty lines and lines starting with "#" are skipped.
// en.txt is the reference: every other file has exactly its keys and keeps the placeholders
// "{1}" "{2}" "{3}" of each English text; "about_version" has exactly two "%s" and no other "%".
// A text of more than three words that another language leaves in English is refused, except for
// the few keys of kMayStayEnglish.
//
// Exit status: 0 done; 1 the data has faults, each reported on stderr as "file:line: reason"
// (nothing is written then); 2 wrong usage or an output could not be written.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Text {
  std::string value;  // unescaped
  int line = 0;
};

struct LangFile {
  std::string code;
  std::string name;
  bool rtl = false;
  std::string file;  // shown in messages
  std::map<std::string, Text> texts;
};

std::vector<std::string> g_faults;

void fault(const std::string& file, int line, const std::string& reason) {
  g_faults.push_back(line > 0 ? file + ":" + std::to_string(line) + ": " + reason
                              : file + ": " + reason);
}

bool read_whole(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return !in.bad();
}

std::vector<std::string> split_lines(const std::string& data) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    lines.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned c = *p;
    int n = 0;
    unsigned cp = 0, min = 0;
    if (c < 0x80) { ++p; continue; }
    if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; min = 0x10000; }
    else return false;
    if (end - p <= n) return false;
    for (int i = 1; i <= n; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += n + 1;
  }
  return true;
}

bool has_control(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7F;
  });
}

bool valid_key(const std::string& k) {
  return !k.empty() && std::all_of(k.begin(), k.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
  });
}

// Two or three lower-case letters, optionally "_" and two upper-case letters: the code also
// names a C++ table, so nothing else may pass.
bool valid_code(const std::string& c) {
  const size_t base = c.find('_') == std::string::npos ? c.size() : c.find('_');
  if (base < 2 || base > 3) return false;
  for (size_t i = 0; i < base; ++i)
    if (c[i] < 'a' || c[i] > 'z') return false;
  if (base == c.size()) return true;
  return c.size() == base + 3 && c[base + 1] >= 'A' && c[base + 1] <= 'Z' &&
         c[base + 2] >= 'A' && c[base + 2] <= 'Z';
}

size_t count_of(const std::string& s, const char* what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// Reads one text, turning "\n" into a line break and "\\" into a backslash.
bool unescape(const std::string& raw, std::string& out) {
  out.clear();
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') { out += raw[i]; continue; }
    if (i + 1 >= raw.size()) return false;
    const char next = raw[++i];
    if (next == 'n') out += '\n';
    else if (next == '\\') out += '\\';
    else return false;
  }
  return true;
}

// Splits a data file into its non-comment lines; reports a file that is not UTF-8 or not there.
bool read_lines(const fs::path& path, const std::string& shown,
                std::vector<std::pair<int, std::string>>& out) {
  std::string data;
  if (!read_whole(path, data)) {
    fault(shown, 0, "cannot be read");
    return false;
  }
  const std::vector<std::string> lines = split_lines(data);
  for (size_t i = 0; i < lines.size(); ++i) {
    const int line = static_cast<int>(i) + 1;
    if (!valid_utf8(lines[i])) {
      fault(shown, line, "not valid UTF-8");
      continue;
    }
    if (lines[i].empty() || lines[i][0] == '#') continue;
    out.emplace_back(line, lines[i]);
  }
  return true;
}

std::vector<LangFile> read_language_list(const fs::path& dir) {
  std::vector<LangFile> langs;
  std::vector<std::pair<int, std::string>> lines;
  if (!read_lines(dir / "languages.txt", "languages.txt", lines)) return langs;
  std::set<std::string> seen;
  for (const auto& [line, text] : lines) {
    const size_t t1 = text.find('\t');
    const size_t t2 = t1 == std::string::npos ? t1 : text.find('\t', t1 + 1);
    if (t2 == std::string::npos || text.find('\t', t2 + 1) != std::string::npos) {
      fault("languages.txt", line, "expected code, TAB, own name, TAB, ltr or rtl");
      continue;
    }
    LangFile lang;
    lang.code = text.substr(0, t1);
    lang.name = text.substr(t1 + 1, t2 - t1 - 1);
    const std::string dir_flag = text.substr(t2 + 1);
    lang.file = lang.code + ".txt";
    if (!valid_code(lang.code)) fault("languages.txt", line, "bad language code \"" + lang.code + "\"");
    else if (!seen.insert(lang.code).second)
      fault("languages.txt", line, "language \"" + lang.code + "\" listed twice");
    if (lang.name.empty() || has_control(lang.name))
      fault("languages.txt", line, "the own name is empty or holds a control character");
    if (dir_flag != "ltr" && dir_flag != "rtl")
      fault("languages.txt", line, "the direction must be ltr or rtl");
    lang.rtl = dir_flag == "rtl";
    langs.push_back(std::move(lang));
  }
  if (!seen.count("en")) fault("languages.txt", 0, "English (en) is not listed");
  return langs;
}

void read_texts(const fs::path& dir, LangFile& lang) {
  std::vector<std::pair<int, std::string>> lines;
  if (!read_lines(dir / lang.file, lang.file, lines)) return;
  for (const auto& [line, text] : lines) {
    const size_t tab = text.find('\t');
    if (tab == std::string::npos) {
      fault(lang.file, line, "no TAB between key and text");
      continue;
    }
    const std::string key = text.substr(0, tab);
    const std::string raw = text.substr(tab + 1);
    if (!valid_key(key)) {
      fault(lang.file, line, "bad key \"" + key + "\" (lower-case letters, digits, '.', '_')");
      continue;
    }
    Text t;
    t.line = line;
    if (has_control(raw)) fault(lang.file, line, "\"" + key + "\": control character in the text");
    else if (!unescape(raw, t.value))
      fault(lang.file, line, "\"" + key + "\": a backslash may only stand in \\n or \\\\");
    else if (t.value.empty()) fault(lang.file, line, "\"" + key + "\": empty text");
    auto [at, fresh] = lang.texts.emplace(key, t);
    if (!fresh)
      fault(lang.file, line, "\"" + key + "\" again (first on line " + std::to_string(at->second.line) + ")");
  }
}

// Texts that are names and formats rather than sentences, and may read the same in any language.
const std::set<std::string> kMayStayEnglish = {
    "about.licenses",  // the list of components and their licences
    "about_version",   // "Version %s (Build %s)"
};

size_t word_count(const std::string& s) {
  size_t n = 0;
  bool in_word = false;
  for (const char c : s) {
    const bool space = c == ' ' || c == '\n' || c == '\t';
    if (!space && !in_word) ++n;
    in_word = !space;
  }
  return n;
}

void check_against_english(const LangFile& lang, const LangFile& en) {
  for (const auto& [key, text] : en.texts)
    if (!lang.texts.count(key)) fault(lang.file, 0, "missing key \"" + key + "\"");
  for (const auto& [key, text] : lang.texts) {
    const auto ref = en.texts.find(key);
    if (ref == en.texts.end()) {
      fault(lang.file, text.line, "unknown key \"" + key + "\" (not in en.txt)");
      continue;
    }
    if (lang.code != en.code && text.value == ref->second.value && word_count(text.value) > 3 &&
        !kMayStayEnglish.count(key))
      fault(lang.file, text.line, "\"" + key + "\" is still the English text");
    for (const char* ph : {"{1}", "{2}", "{3}"}) {
      const size_t want = count_of(ref->second.value, ph), got = count_of(text.value, ph);
      if (want != got)
        fault(lang.file, text.line,
              "\"" + key + "\" holds " + ph + " " + std::to_string(got) + " times, the English text " +
                  std::to_string(want) + " times");
    }
  }
  const auto version = lang.texts.find("about_version");
  if (version != lang.texts.end() &&
      (count_of(version->second.value, "%s") != 2 || count_of(version->second.value, "%") != 2))
    fault(lang.file, version->second.line, "\"about_version\" needs exactly two %s and no other %");
}

// Every file in the folder belongs to a listed language, so no translation is silently left out.
void check_no_stray_files(const fs::path& dir, const std::vector<LangFile>& langs) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".txt" || name == "languages.txt") continue;
    const std::string code = entry.path().stem().string();
    if (std::none_of(langs.begin(), langs.end(), [&](const LangFile& l) { return l.code == code; }))
      fault(name, 0, "language \"" + code + "\" is not listed in languages.txt");
  }
  if (ec) fault(dir.string(), 0, "cannot list the folder: " + ec.message());
}

std::string c_literal(const std::string& s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (ch == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c >= 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\%03o", c);  // octal stops after three digits
      out += esc;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string make_header(size_t keys, const std::vector<LangFile>& langs) {
  std::string h =
      "// Generated by i18n_gen from settings/lang/: edit those files, not this one.\n"
      "// The translation tables: KEYS in strcmp order, one value table per language in KEYS\n"
      "// order, and LANGS in the display order of the language grid. Constant; any thread.\n"
      "#pragma once\n\nnamespace i18n_data {\n\n";
  h += "inline constexpr int KEY_COUNT = " + std::to_string(keys) + ";\n";
  h += "inline constexpr int LANG_COUNT = " + std::to_string(langs.size()) + ";\n\n";
  h += "struct Lang {\n  const char* code;\n  const char* name;  // the language's own name\n"
       "  bool rtl;\n  const char* const* values;  // KEY_COUNT texts\n};\n\n";
  h += "extern const char* const KEYS[KEY_COUNT];\nextern const Lang LANGS[LANG_COUNT];\n";
  for (const auto& l : langs) h += "extern const char* const VALUES_" + l.code + "[KEY_COUNT];\n";
  return h + "\n}  // namespace i18n_data\n";
}

std::string make_source(const std::vector<std::string>& keys, const std::vector<LangFile>& langs) {
  std::string s = "// Generated by i18n_gen from settings/lang/: edit those files, not this one.\n"
                  "#include \"settings/i18n_data.h\"\n\nnamespace i18n_data {\n\n";
  s += "const char* const KEYS[KEY_COUNT] = {\n";
  for (const auto& k : keys) s += "    " + c_literal(k) + ",\n";
  s += "};\n";
  for (const auto& l : langs) {
    s += "\nconst char* const VALUES_" + l.code + "[KEY_COUNT] = {\n";
    for (const auto& k : keys) s += "    " + c_literal(l.texts.at(k).value) + ",\n";
    s += "};\n";
  }
  s += "\nconst Lang LANGS[LANG_COUNT] = {\n";
  for (const auto& l : langs)
    s += "    {" + c_literal(l.code) + ", " + c_literal(l.name) + ", " + (l.rtl ? "true" : "false") +
         ", VALUES_" + l.code + "},\n";
  return s + "};\n\n}  // namespace i18n_data\n";
}

// Written under a temporary name and moved into place, so a failed run leaves no half file.
bool write_file(const std::string& path, const std::string& content) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out) {
      std::fprintf(stderr, "i18n_gen: cannot write %s\n", tmp.c_str());
      std::remove(tmp.c_str());
      return false;
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    std::fprintf(stderr, "i18n_gen: cannot move %s into place: %s\n", tmp.c_str(), ec.message().c_str());
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool check_only = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (!check_only && (argc != 4 || argv[1][0] == '-')) {
    std::fprintf(stderr, "usage: i18n_gen LANG_DIR OUT_H OUT_CPP\n       i18n_gen --check LANG_DIR\n");
    return 2;
  }
  const fs::path dir = check_only ? argv[2] : argv[1];

  std::vector<LangFile> langs = read_language_list(dir);
  for (auto& l : langs)
    if (valid_code(l.code)) read_texts(dir, l);
  check_no_stray_files(dir, langs);
  const auto en = std::find_if(langs.begin(), langs.end(), [](const LangFile& l) { return l.code == "en"; });
  if (en != langs.end() && en->texts.empty()) fault(en->file, 0, "no texts");
  else if (en != langs.end())
    for (const auto& l : langs) check_against_english(l, *en);

  if (!g_faults.empty()) {
    for (const auto& f : g_faults) std::fprintf(stderr, "%s\n", f.c_str());
    std::fprintf(stderr, "i18n_gen: %zu fault(s) in %s\n", g_faults.size(), dir.string().c_str());
    return 1;
  }
  if (check_only) {
    std::printf("i18n_gen: %zu languages, %zu keys each: all complete\n", langs.size(), en->texts.size());
    return 0;
  }

  std::vector<std::string> keys;
  for (const auto& [key, text] : en->texts) keys.push_back(key);
  std::sort(keys.begin(), keys.end(),
            [](const std::string& a, const std::string& b) { return std::strcmp(a.c_str(), b.c_str()) < 0; });
  if (!write_file(argv[2], make_header(keys.size(), langs)) || !write_file(argv[3], make_source(keys, langs)))
    return 2;
  return 0;
}
