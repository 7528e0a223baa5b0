// Loading real files made by the outside tools into tabs.
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/logger.h"
#include "tests/dialogs/files_test_util.h"
#include "tests/support/cut_files.h"

namespace {

using files_test::FilesFixture;
using editor_test::finish_job;

class FilesLoad : public FilesFixture {};

TEST_F(FilesLoad, EveryFormatLandsInATabWithRecentListAndFolder) {
  struct Case {
    const char* name;
    codec::Format format;
  };
  const std::string wav = tone("src.wav");
  tool({"sox", wav, dir_ + "/t.aiff"});
  tool({"flac", "-s", "-f", wav, "-o", dir_ + "/t.flac"});
  tool({"oggenc", "-Q", wav, "-o", dir_ + "/t.ogg"});
  tool({"opusenc", "--quiet", wav, dir_ + "/t.opus"});
  tool({"lame", "--quiet", wav, dir_ + "/t.mp3"});
  const Case cases[] = {{"src.wav", codec::Format::wav},   {"t.aiff", codec::Format::aiff},
                        {"t.flac", codec::Format::flac},   {"t.ogg", codec::Format::vorbis},
                        {"t.opus", codec::Format::opus},   {"t.mp3", codec::Format::mp3}};
  int tabs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + "/" + c.name;
    ui::file_load(path, nullptr, false);
    ASSERT_TRUE(ui::job_running());
    ASSERT_TRUE(finish_job());
    EXPECT_EQ(take_message(), "");
    EXPECT_EQ(ui::D()->path, path);
    EXPECT_EQ(ui::D()->source.format, c.format);
    EXPECT_EQ(ui::D()->channels.size(), 2u);
    EXPECT_GT(editor_test::length(), 40000);
    EXPECT_TRUE(ui::st().has_doc);
    EXPECT_EQ(settings_.recent.front(), path);
    EXPECT_EQ(settings_.open_dir, dir_);
    EXPECT_EQ(ui::st().status_text, ui::fmt("status.loaded", ui::name_text(c.name)));
    EXPECT_EQ(static_cast<int>(ui::st().tabs.size()), ++tabs);  // a loaded document is never replaced
  }
  // The same path again only switches to its tab.
  ui::file_load(dir_ + "/src.wav", nullptr, false);
  EXPECT_FALSE(ui::job_running());
  EXPECT_EQ(ui::st().active, 0);
  EXPECT_EQ(ui::st().status_text, ui::fmt("status.already_open", ui::name_text("src.wav")));
}

TEST_F(FilesLoad, SessionRestoreKeepsViewAndClampsSelection) {
  const std::string path = tone("s.wav", 48000, 1);
  SessionTab r{path, 1000, 10, 2000, 999999};
  ui::st().status_text.clear();
  ui::file_load(path, &r, true);
  r.path.clear();  // the caller's entry may go away meanwhile
  ASSERT_TRUE(finish_job());
  EXPECT_EQ(ui::st().samples_per_px, 10);
  EXPECT_EQ(ui::st().view_start, 1000);
  EXPECT_EQ(ui::D()->selection.start, 2000);
  EXPECT_EQ(ui::D()->selection.end, 48000);
  EXPECT_EQ(ui::D()->selection.mask, 1);
  EXPECT_EQ(ui::st().status_text, "");  // quiet on success
}

TEST_F(FilesLoad, MemoryEstimateRefusesOneByteTooMuch) {
  const std::string path = tone("m.wav");
  const uint64_t size = std::filesystem::file_size(path);
  doc::seam::set_available_ram(size * 2 - 1);
  ui::file_load(path, nullptr, false);
  EXPECT_FALSE(ui::job_running());
  EXPECT_EQ(take_message(), ui::fmt("err.ram", std::to_string(size * 2 / 1048576), "0", ""));
  doc::seam::set_available_ram(size * 2);
  ui::file_load(path, nullptr, false);
  EXPECT_TRUE(ui::job_running());
  ASSERT_TRUE(finish_job());
  EXPECT_EQ(ui::D()->path, path);
}

// Takes, in small blocks, everything the address-space limit still leaves, also what the
// allocator holds in reserve in its other arenas, then gives the last `extra` bytes back: about
// that much is free afterwards. The blocks are kept until the process ends.
[[maybe_unused]] void leave_free(uint64_t extra) {
  constexpr size_t kBlock = 64 << 10;
  static std::vector<void*> held;
  held.reserve(size_t{1} << 20);
  while (void* p = std::malloc(kBlock)) held.push_back(p);
  for (uint64_t freed = 0; freed < extra && !held.empty(); freed += kBlock) {
    std::free(held.back());
    held.pop_back();
  }
}

// A file that only just fits: decoded in a child, which then limits its address space to what it
// maps and leaves `extra` bytes free before the load's completion places the audio and builds the
// waveform summary. The smallest extra that holds the completion is found by bisection; with less, the
// load ends with the memory message, the tab opened for it is closed again and the tab already
// open is as it was.
TEST_F(FilesLoad, AFileThatOnlyJustFitsEndsWithTheMemoryMessageAndKeepsTheOtherTab) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space limit does not work under the sanitizers (shadow memory)";
#else
  enum Outcome { kLoaded = 0, kOutOfMemory = 1, kOther = 2 };
  const std::string big = tone("big.wav", 48000, 2, "120");  // 46 MB of floats, 2.8 MB of summary
  const std::string small = dir_ + "/small.wav";
  editor_test::show_audio(editor_test::ramp(2, 48000), 48000, small);
  const uint64_t revision = ui::D()->revision;
  const size_t threads = testutil::thread_count();
  auto outcome = [&](uint64_t extra) {
    const int status = testutil::fork_status([&] {
      ui::file_load(big, nullptr, false);
      // The job thread ends once the decode is done; its completion runs at the next poll.
      while (testutil::thread_count() > threads)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (!ui::job_running() || !testutil::limit_address_space(0)) ::_exit(kOther);
      leave_free(extra);
      ui::poll_job();
      if (ui::job_running()) ::_exit(kOther);
      if (messages_.empty() && ui::st().tabs.size() == 2 && ui::D()->path == big) ::_exit(kLoaded);
      const bool unchanged = ui::st().tabs.size() == 1 && ui::st().active == 0 && ui::st().has_doc &&
                             ui::D()->path == small && ui::D()->revision == revision &&
                             ui::D()->channels == editor_test::ramp(2, 48000);
      const bool told = messages_.size() == 1 && messages_[0].text == ui::fmt("err.memory", "big.wav");
      ::_exit(unchanged && told ? kOutOfMemory : kOther);
    });
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  };
  constexpr uint64_t kMiB = 1 << 20;
  uint64_t lo = 0, hi = 64 * kMiB;
  ASSERT_EQ(outcome(hi), kLoaded);
  ASSERT_EQ(outcome(lo), kOutOfMemory);
  while (hi - lo > kMiB / 4) {
    const uint64_t mid = (lo + hi) / 2;
    const int got = outcome(mid);
    ASSERT_TRUE(got == kLoaded || got == kOutOfMemory) << got << " with " << mid << " bytes";
    (got == kLoaded ? hi : lo) = mid;
  }
  // Just below what holds it, the completion runs out of memory at whichever allocation.
  for (uint64_t below = kMiB / 4; below <= 2 * kMiB && below <= hi; below += kMiB / 4)
    EXPECT_EQ(outcome(hi - below), kOutOfMemory) << "with " << hi - below << " bytes";
#endif
}

TEST_F(FilesLoad, DecoderFailureShowsOneMessageAndChangesNothing) {
  const std::string path = dir_ + "/broken.wav";
  testutil::write_text(path, "this is no sound file at all, just text");
  ui::file_load(path, nullptr, false);
  ASSERT_TRUE(finish_job());
  const std::string text = take_message();
  EXPECT_NE(text, "");
  EXPECT_NE(text.find("broken.wav"), std::string::npos) << text;
  EXPECT_EQ(text.find('|'), std::string::npos);
  EXPECT_FALSE(ui::st().has_doc);
  EXPECT_TRUE(settings_.recent.empty());

  // From the session: no message, a tab that names the path.
  ui::file_load(path, nullptr, true);
  ASSERT_TRUE(finish_job());
  EXPECT_EQ(take_message(), "");
  EXPECT_EQ(ui::active_tab().pending_path, path);
}

TEST_F(FilesLoad, ManyChannelsMixDownWithAStatus) {
  const std::string path = tone("five.wav", 48000, 5);
  ui::file_load(path, nullptr, false);
  ASSERT_TRUE(finish_job());
  EXPECT_EQ(ui::D()->channels.size(), 2u);
  EXPECT_EQ(ui::st().status_text, ui::fmt("status.downmixed", "5"));
}

// A file cut short still loads; the status line and the log say how much of it was read, also
// when the last session brings it back.
TEST_F(FilesLoad, CutFilesLoadWithAStatusAndALogLine) {
  const std::vector<cutfiles::Case> cases = cutfiles::make(dir_);
  ASSERT_FALSE(cases.empty());
  for (const bool from_session : {false, true}) {
    for (const cutfiles::Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string path = dir_ + "/" + (from_session ? "session-" : "") + c.name;
      if (from_session) std::filesystem::copy_file(dir_ + "/" + c.name, path);
      ui::file_load(path, nullptr, from_session);
      ASSERT_TRUE(finish_job());
      EXPECT_EQ(take_message(), "");
      ASSERT_EQ(ui::D()->path, path);
      const codec::SourceInfo& i = ui::D()->source;
      EXPECT_EQ(codec::ends_early(i), c.expect != cutfiles::Expect::whole);
      const std::string name = ui::name_text(ui::D()->name);
      const std::string read = ui::time_text(i.frames_read, ui::D()->rate, true);
      std::string status = from_session ? "" : ui::fmt("status.loaded", name), line = "INFO  Loaded: " + path;
      if (i.frames_announced > i.frames_read) {
        status = ui::fmt("status.ends_early", name, read, ui::time_text(i.frames_announced, ui::D()->rate, true));
        line = "WARN  File " + path + " ends early: " + std::to_string(i.frames_read) + " of " +
               std::to_string(i.frames_announced) + " frames read";
      } else if (i.damaged) {
        status = ui::fmt("status.damaged", name, read);
        line = "WARN  File " + path + " is damaged: " + std::to_string(i.frames_read) + " frames read";
      }
      EXPECT_EQ(ui::st().status_text, status);
      std::string log;
      for (const std::string& l : logger::tail(3)) log += l + "\n";  // the job's own line comes last
      EXPECT_NE(log.find(line), std::string::npos) << log;
      ui::st().status_text.clear();
    }
  }
}

TEST(FilesPaths, NameAndFolder) {
  EXPECT_EQ(ui::files::name_of("folder/sub\\x.wav"), "x.wav");
  EXPECT_EQ(ui::files::dir_of("folder/sub\\x.wav"), "folder/sub");
  EXPECT_EQ(ui::files::dir_of("/x.wav"), "");
  EXPECT_EQ(ui::files::dir_of("x.wav"), "");
  EXPECT_EQ(ui::files::name_of("x.wav"), "x.wav");
  EXPECT_EQ(ui::files::split_globs("*.a;;*.b;"), (std::vector<std::string>{"*.a", "", "*.b"}));
}

}  // namespace
