// ui_core_text: the small text functions of the editor and its dialogs: times, translated texts
// with placeholders, bidirectional isolation, and names from files made fit to show. UI thread
// (they read the interface language); every function returns a new string and none fails.
#pragma once

#include <cstdint>
#include <string>

namespace ui {

// "[-]h:mm:ss.mmm" (or without ".mmm"); a rate of 0 or less counts as 48000.
std::string time_text(int64_t frames, int rate, bool with_ms);
// "%+.1f dB" with a typographic minus; at or below -120 dB minus infinity.
std::string db_text(float db);
// The translation of key with "{1}", "{2}", "{3}" replaced by iso(a), iso(b), iso(c), in turn.
std::string fmt(const char* key, const std::string& a = "", const std::string& b = "", const std::string& c = "");
// text between first-strong and pop isolates while the language is right-to-left; a text that
// name_text already isolated stays as it is.
std::string iso(const std::string& text);
// A name from a file or the system (file, folder, marker, device) as the window shows it:
// untrusted::visible, between first-strong and pop isolates in every language, so that a
// right-to-left name keeps its extension at its end and the text around it keeps its order.
// "" stays "".
std::string name_text(const std::string& name);
// A shown text as the log writes it: without the isolates that iso and name_text put in.
std::string log_text(const std::string& text);
// The part of a path after its last "/" or "\" (the whole path when it has neither).
std::string file_part(const std::string& path);

}  // namespace ui
