// selftest sections: the report line shared by every section and the sections themselves, in the
// order the run calls them. Main thread only; each section prints its heading and then exactly its
// fixed number of report lines, whatever happens inside (a failed step fails lines, it never ends
// the run). dir is the run's private folder, where the sections that write files leave them.
#pragma once

#include <string>

namespace selftest {

// Prints a section heading such as "Formate:\n" unchanged.
void heading(const char* text);
// Prints "  ok   text" or "  FEHLER text" and counts a failure.
void check(bool ok, const std::string& text);
// printf into a std::string, for report texts that carry measured values.
std::string strf(const char* format, ...) __attribute__((format(printf, 1, 2)));

void test_codecs(const std::string& dir);     // 20 lines (19 and a skip line without MP3 encoder)
void test_doc();                              // 14
void test_ops();                              // 7
void test_fx();                               // 11
void test_denoise();                          // 5
void test_bpm();                              // 17
void test_summary();                          // 2
void test_settings(const std::string& dir);   // 4
void test_rec_spool(const std::string& dir);  // 3

}  // namespace selftest
