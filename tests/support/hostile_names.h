// Names a file or the system may hand the program, with what the window shows and what the log
// writes for each: controls and reordering characters made visible, broken UTF-8 as U+FFFD,
// right-to-left scripts unchanged. Shared by the window and the crash-mail tests. Constant data.
#pragma once

#include <string>
#include <vector>

namespace testutil {

struct HostileName {
  const char* what;
  std::string name;
  std::string shown;   // in the window, before its isolates
  std::string logged;  // in a log line
};

inline const std::vector<HostileName>& hostile_names() {
  static const std::vector<HostileName> kNames = {
      {"right-to-left override", "live \u202Evaw.txt", "live \uFFFDvaw.txt", "live \uFFFDvaw.txt"},
      {"newline", "take 1\nforged.wav", "take 1\u240Aforged.wav", "take 1\\nforged.wav"},
      {"tab", "a\tb.wav", "a\u2409b.wav", "a\\tb.wav"},
      {"escape", "x\x1b[2J.wav", "x\u241B[2J.wav", "x\\x1b[2J.wav"},
      {"C1 control as a byte", "csi\x9b=.wav", "csi\uFFFD=.wav", "csi\uFFFD=.wav"},
      {"C1 control as UTF-8", "nel\u0085.wav", "nel\uFFFD.wav", "nel\uFFFD.wav"},
      {"invalid UTF-8", "bad\xff\xfe.wav", "bad\uFFFD\uFFFD.wav", "bad\uFFFD\uFFFD.wav"},
      {"Hebrew", "\u05E9\u05DC\u05D5\u05DD.wav", "\u05E9\u05DC\u05D5\u05DD.wav",
       "\u05E9\u05DC\u05D5\u05DD.wav"},
      {"Arabic", "\u062A\u0633\u062C\u064A\u0644 2.wav", "\u062A\u0633\u062C\u064A\u0644 2.wav",
       "\u062A\u0633\u062C\u064A\u0644 2.wav"},
      {"emoji and Japanese", "\U0001F3B5 \u65E5\u672C.wav", "\U0001F3B5 \u65E5\u672C.wav",
       "\U0001F3B5 \u65E5\u672C.wav"},
      {"already isolated", "\u2068evil\u2069.wav", "\uFFFDevil\uFFFD.wav", "\uFFFDevil\uFFFD.wav"},
  };
  return kNames;
}

}  // namespace testutil
