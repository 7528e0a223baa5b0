// Journey: recording from the sound server's pipe source with the record key. Three seconds go
// into a new document as one undo step (one undo leaves the document as it was, a redo brings all
// of it back, and the saved file holds what the source fed); a second recording is cut short by
// SIGKILL, and the next start rescues it as a WAV file, says so in a message and opens it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/codec.h"
#include "tests/journeys/journey_util.h"
#include "tests/sound/audio_test_util.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 48000;
constexpr uintmax_t kFrameBytes = 8;  // stereo float

// The recording spools in the program's cache folder.
std::vector<std::string> spools(const journey::Journey& j) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(j.cache(), ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("rec-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".raw")
      found.push_back(e.path().string());
  }
  return found;
}

uintmax_t size_of(const std::string& path) {
  std::error_code ec;
  const uintmax_t n = fs::file_size(path, ec);
  return ec ? 0 : n;
}

// How far a stereo recording is from the pipe source's pattern: frames that are not the next
// frame of the feed, counted from the first one, within tolerance (a 24-bit file is dithered).
struct Feed {
  int64_t frames = 0;
  int64_t first = -1;   // the feed's frame index at the recording's start
  int64_t strays = 0;   // frames that do not follow
};

Feed read_feed(const codec::Audio& a, float tolerance) {
  Feed f;
  if (a.channels.size() != 2 || a.channels[0].empty()) return f;
  const std::vector<float>& l = a.channels[0];
  const std::vector<float>& r = a.channels[1];
  f.frames = static_cast<int64_t>(l.size());
  f.first = audio_test::pattern_index(l[0]);
  for (int64_t i = 0; i < f.frames; ++i) {
    const size_t k = static_cast<size_t>(i);
    if (std::fabs(l[k] - audio_test::pattern(f.first + i, 0)) > tolerance ||
        std::fabs(r[k] - audio_test::pattern(f.first + i, 1)) > tolerance)
      ++f.strays;
  }
  return f;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

TEST(Journey, RecordingIsOneUndoStepAndAKilledRecordingIsRescued) {
  ORVL_NEED_SERVER();
  journey::Journey j("record-rescue");
  if (const std::string why = j.missing(); !why.empty()) GTEST_SKIP() << why;
  audio_test::PipeSource source;
  ASSERT_TRUE(source.ok()) << "no pipe source on the sound server";
  // The source is read only while a recording runs; fed while nobody reads, it would hand the
  // next recording a backlog at once. So it is fed only while the program records.
  source.start();
  source.pause(true);
  const std::string first = j.path("first.wav");
  journey::Start how;
  how.env = {"PULSE_SOURCE=" + source.name};  // the default input, as the desktop would set it
  how.answers = {{portal_test::Script::Then::answer, 0, {"file://" + first}}};
  ASSERT_TRUE(j.start(how));
  const journey::Layout& l = j.layout();
  const journey::Box lanes = {l.wave().x, l.wave().y, l.wave().w, l.wave().h};
  const std::string untitled = journey::said("doc.untitled");
  const std::string welcome = j.shot("welcome");

  // The record key on the welcome page records into a new document; three seconds, then stop.
  source.pause(false);
  j.key("r");
  ASSERT_TRUE(xtest::eventually([&] { return spools(j).size() == 1; })) << "no recording spool\n" << j.log();
  const std::string spool = spools(j)[0];
  const std::string recording = j.after_change("recording", welcome, lanes, 40000);
  ASSERT_TRUE(xtest::eventually([&] { return size_of(spool) >= 3 * kRate * kFrameBytes; }))
      << "the recording does not grow: " << size_of(spool) << " bytes\n" << j.log();
  const int64_t before_stop = static_cast<int64_t>(size_of(spool) / kFrameBytes);
  const auto stop_pressed = std::chrono::steady_clock::now();
  j.key("r");
  ASSERT_TRUE(xtest::eventually([&] { return !fs::exists(spool); })) << "the spool stays after the stop";
  const double stop_s = seconds_since(stop_pressed);
  source.pause(true);
  EXPECT_TRUE(xtest::eventually([&] { return j.title() == untitled + " * — Orvantel\n"; })) << j.title();
  // The waveform shows (the screenshots may lag behind the title on a loaded machine); its lanes
  // are drawn by a thread of their own: the picture once they are complete. (The input meter
  // keeps moving: it shows the source.)
  const std::string recorded = j.after_change("recorded", recording, lanes, 5000);

  // One undo takes all of it back: the document is as new again (not unsaved, nothing drawn).
  j.key("ctrl+z");
  EXPECT_TRUE(xtest::eventually([&] { return j.title() == untitled + " — Orvantel\n"; })) << j.title();
  EXPECT_TRUE(j.wait_change("undone", recorded, lanes, 1000));
  // One redo brings all of it back.
  j.key("ctrl+y");
  EXPECT_TRUE(xtest::eventually([&] { return j.title() == untitled + " * — Orvantel\n"; })) << j.title();
  EXPECT_TRUE(j.wait_picture("redone", [&](const journey::Picture& p) {
    return p.differ(journey::Picture(recorded), lanes, j.scale()) < 200;
  })) << "the recording comes back as it was shown";

  // Saved (the chooser answers, the export dialog's Save by Enter): what the source fed.
  const size_t before_save = j.mark();
  j.key("ctrl+s");
  ASSERT_TRUE(j.wait_change("export-dialog", recorded, l.centre(), 5000));
  j.key("Return");
  ASSERT_TRUE(j.wait_log("Saved: " + first, before_save));
  {
    const Feed f = read_feed(journey::load(first), 4.0f / 8388608);  // 24 bit, dithered
    EXPECT_GE(f.frames, before_stop);
    EXPECT_LE(f.frames, before_stop + static_cast<int64_t>((stop_s + 0.5) * kRate)) << "more than was recorded";
    EXPECT_EQ(f.strays, 0) << "of " << f.frames << " frames from feed frame " << f.first;
  }

  // A second recording, killed while it runs: the spool keeps what was recorded until then.
  const auto began = std::chrono::steady_clock::now();
  const int64_t fed_before = source.fed();
  source.pause(false);
  j.key("r");
  ASSERT_TRUE(xtest::eventually([&] { return spools(j).size() == 1; })) << "no spool for the second recording";
  const std::string second = spools(j)[0];
  ASSERT_TRUE(xtest::eventually([&] { return size_of(second) >= 2 * kRate * kFrameBytes; }));
  j.shot("second-recording");
  const double ran_s = seconds_since(began);
  ASSERT_TRUE(j.kill());
  const int64_t fed = source.fed() - fed_before;
  const uintmax_t kept = size_of(second);
  ASSERT_GE(kept, 2 * kRate * kFrameBytes) << "the killed recording's spool";

  // The next start rescues it into the home folder, says so, and opens it once that is read.
  ASSERT_TRUE(j.start());
  ASSERT_TRUE(j.wait_log("Recording rescued after a crash: "));
  const std::vector<std::string> rescued = journey::log_lines(j.log(), "Recording rescued after a crash: ");
  ASSERT_EQ(rescued.size(), 1u) << j.log();
  const std::string wav = rescued[0];
  EXPECT_EQ(fs::path(wav).parent_path().string(), j.home());
  EXPECT_EQ(fs::path(wav).filename().string().rfind("recording-", 0), 0u) << wav;
  EXPECT_FALSE(fs::exists(second)) << "the spool is gone once rescued";
  EXPECT_EQ(journey::log_lines(j.log(), "Message: "),
            std::vector<std::string>{journey::said("cmd.record") + ": " + journey::said("rec.rescued", {wav})});
  const std::string message = j.after_change("rescue-message", welcome, l.centre(), 20000);
  EXPECT_EQ(j.log().find("Loaded: " + wav), std::string::npos) << "the rescued file waits for the message";
  j.key("Return");
  ASSERT_TRUE(j.wait_log("Loaded: " + wav));
  EXPECT_TRUE(xtest::eventually([&] {
    return j.title() == journey::isolated(fs::path(wav).filename().string()) + " — Orvantel\n";
  })) << j.title();
  EXPECT_TRUE(j.wait_picture("rescued-open", [&](const journey::Picture& p) {
    return p.differ(journey::Picture(welcome), lanes, j.scale()) > 40000 &&
           p.differ(journey::Picture(message), lanes, j.scale()) > 40000;
  })) << "the rescued recording shows";

  // The rescued file holds the spool as it was, frame for frame: the feed, without a gap.
  codec::SourceInfo info;
  const codec::Audio a = journey::load(wav, &info);
  EXPECT_EQ(a.rate, kRate);
  EXPECT_TRUE(info.is_float);
  const Feed f = read_feed(a, 0);
  EXPECT_EQ(f.frames, static_cast<int64_t>(kept / kFrameBytes));
  EXPECT_EQ(f.strays, 0) << "of " << f.frames << " frames from feed frame " << f.first;
  EXPECT_GE(f.frames, 2 * kRate);
  EXPECT_LE(static_cast<double>(f.frames) / kRate, ran_s + 0.5) << "more than the time it ran";
  EXPECT_LE(f.frames, fed + 8192) << "more than was fed (the pipe holds 64 KiB)";
  EXPECT_GE(f.first, fed_before - 8192) << "the recording starts where the feed went on";
  EXPECT_EQ(j.quit(), 0);
}

}  // namespace
