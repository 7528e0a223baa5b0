// Journey: what goes wrong with files, as a user meets it through the open and save-as commands
// and the chooser. A file that cannot be decoded, a file too large for the free memory and a
// target folder that cannot be written each give one clear message, and nothing is lost: the
// edited document stays as it was, no file is half written, no temporary file is left, and the
// document can still be saved afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/codec.h"
#include "tests/journeys/journey_util.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 48000;
constexpr uint64_t kMiB = 1048576;

codec::Audio tone(double seconds) {
  codec::Audio a;
  a.rate = kRate;
  a.channels.assign(2, std::vector<float>(static_cast<size_t>(seconds * kRate)));
  for (size_t i = 0; i < a.channels[0].size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    a.channels[0][i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 330 * t));
    a.channels[1][i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 495 * t));
  }
  return a;
}

// The free memory as the program reads it (MemAvailable), in bytes; 0 when unknown.
uint64_t available_ram() {
  const std::string info = testutil::read_text("/proc/meminfo");
  const size_t at = info.find("MemAvailable:");
  return at == std::string::npos ? 0 : std::strtoull(info.c_str() + at + 13, nullptr, 10) * 1024;
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

TEST(Journey, FileFailuresGiveOneMessageEachAndLoseNothing) {
  journey::Journey j("file-failures");
  if (const std::string why = j.missing(); !why.empty()) GTEST_SKIP() << why;
  const bool can_lock = journey::read_only_possible();
  const uint64_t free = available_ram();
  if (free == 0) GTEST_SKIP() << "the free memory is unknown here, so no file is too large for it";

  // The files: a good one, a damaged one, one whose size alone is more than the free memory (a
  // sparse file: nothing of it is on disk, and nothing of it may be read), and a locked folder.
  const std::string good = j.path("good.wav"), broken = j.path("broken.flac"), huge = j.path("huge.wav");
  const std::string locked = j.path("locked"), target = locked + "/out.wav";
  codec::ExportOptions float_wav;
  float_wav.bits = 32;
  std::string error;
  ASSERT_EQ(codec::save(good, tone(5), float_wav, &error), codec::ok) << error;
  const std::string good_bytes = testutil::read_text(good);
  // A FLAC file by its mark, damaged right behind it where the stream's description belongs.
  testutil::write_text(broken, "fLaC" + std::string(4096, '\x5a'));
  const uint64_t huge_size = std::max<uint64_t>(free, 1ull << 40);
  testutil::write_text(huge, "");
  ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(huge_size)), 0);
  fs::create_directories(locked);

  journey::Start how;
  for (const std::string& p : {good, broken, huge})
    how.answers.push_back({portal_test::Script::Then::answer, 0, {"file://" + p}});
  how.answers.push_back({portal_test::Script::Then::answer, 0, {"file://" + target}});
  if (can_lock) how.read_only = {locked};
  ASSERT_TRUE(j.start(how));
  const journey::Layout& l = j.layout();
  const std::string welcome = j.shot("welcome");
  const std::string edited_title = journey::isolated("good.wav") + " * — Orvantel\n";
  auto message_count = [&] { return journey::log_lines(j.log(), "Message: ").size(); };
  // A message opens over the window (the centre changes from the picture before), and Enter
  // closes it again, back to the picture under it.
  auto answer_message = [&](const std::string& step, const std::string& under, const std::string& before = "") {
    EXPECT_TRUE(j.wait_change(step, before.empty() ? under : before, l.centre(), 5000)) << "no message card";
    j.key("Return");
    EXPECT_TRUE(j.wait_picture(step + "-closed", [&](const journey::Picture& p) {
      return p.differ(journey::Picture(under), l.wave(), j.scale()) < 100;
    })) << "the message stays";
  };

  // The good file, opened and edited: one second cut out.
  j.key("ctrl+o");
  ASSERT_TRUE(j.wait_log("Loaded: " + good));
  const std::string loaded = j.after_change("loaded", welcome, l.wave(), 40000);
  j.drag_seconds(1, 2, 5);
  j.key("Delete");
  ASSERT_TRUE(xtest::eventually([&] { return j.title() == edited_title; })) << j.title();
  const std::string edited = j.after_change("edited", loaded, l.wave(), 2000);

  // A file that cannot be decoded: the codec's message naming it, the document as it was.
  size_t from = j.mark();
  j.key("ctrl+o");
  ASSERT_TRUE(j.wait_log("File " + broken + ": err.", from));
  ASSERT_TRUE(j.wait_log("Message: ", from));
  const std::string key = journey::log_lines(j.log().substr(from), "File " + broken + ": ")[0];
  EXPECT_EQ(key.substr(0, key.find('|')), "err.decode") << key;
  const std::string shown = journey::said("err.decode", {"broken.flac"});
  EXPECT_EQ(journey::log_lines(j.log().substr(from), "Message: "),
            std::vector<std::string>{journey::said("err.title") + ": " + shown});
  answer_message("broken-message", edited);
  EXPECT_EQ(j.title(), edited_title);

  // A file too large for the free memory: refused before a byte of it is read.
  from = j.mark();
  j.key("ctrl+o");
  ASSERT_TRUE(j.wait_log("Message: ", from));
  const std::vector<std::string> said = journey::log_lines(j.log().substr(from), "Message: ");
  ASSERT_EQ(said.size(), 1u);
  const std::string ram_text = journey::said("err.ram", {std::to_string(huge_size * 2 / kMiB), "@"});
  const std::string ram_head = ram_text.substr(0, ram_text.find('@'));
  EXPECT_EQ(said[0].rfind(journey::said("err.title") + ": " + ram_head, 0), 0u) << said[0];
  EXPECT_EQ(j.log().find("Loaded: " + huge), std::string::npos);
  EXPECT_EQ(j.log().find("File " + huge + ":"), std::string::npos) << "no load was started";
  answer_message("huge-message", edited);
  EXPECT_EQ(j.title(), edited_title);

  // Saving into a folder that cannot be written: the write message, no file and no temporary
  // file in the folder, the document still unsaved.
  const size_t failures = can_lock ? 3 : 2;
  from = j.mark();
  if (can_lock) {
    j.key("ctrl+shift+s");
    ASSERT_TRUE(j.wait_change("export-dialog", edited, l.centre(), 5000));
    const std::string dialog = j.steady("export-dialog-settled");
    j.key("Return");
    ASSERT_TRUE(j.wait_log("Message: ", from));
    EXPECT_NE(j.log().find("File " + target + ": err.write", from), std::string::npos) << j.log().substr(from);
    EXPECT_EQ(journey::log_lines(j.log().substr(from), "Message: "),
              std::vector<std::string>{journey::said("err.title") + ": " + journey::said("err.write", {"out.wav"})});
    answer_message("write-message", edited, dialog);
    EXPECT_TRUE(names_in(locked).empty()) << names_in(locked)[0];
    EXPECT_EQ(j.title(), edited_title);
  }
  EXPECT_EQ(message_count(), failures) << "one message for each failure";

  // Nothing was lost: the edit is still there and saves in place; good.wav is the file as it was
  // with the second cut out, and had been untouched until then.
  EXPECT_EQ(testutil::read_text(good), good_bytes);
  from = j.mark();
  j.key("ctrl+s");
  ASSERT_TRUE(j.wait_log("Saved: " + good, from));
  EXPECT_TRUE(xtest::eventually([&] {
    return j.title() == journey::isolated("good.wav") + " — Orvantel\n";
  })) << j.title();
  const codec::Audio was = tone(5), now = journey::load(good);
  ASSERT_EQ(now.channels.size(), 2u);
  EXPECT_NEAR(static_cast<double>(now.channels[0].size()) / kRate, 4.0, 0.05);
  EXPECT_EQ(now.channels[0][100], was.channels[0][100]) << "the start is kept";
  EXPECT_EQ(now.channels[0].back(), was.channels[0].back()) << "the end is kept";
  EXPECT_FALSE(fs::exists(good + ".orvl-tmp"));
  EXPECT_EQ(j.quit(), 0);
  EXPECT_EQ(message_count(), failures);
  if (!can_lock) GTEST_SKIP() << "the unwritable folder was left out: as root, only a read-only mount makes one";
}

}  // namespace
