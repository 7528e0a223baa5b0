// Saving through the temporary file: every format read back by the outside tools, failures and
// cancels that leave the target alone, a save killed midway, and the waiting continuation.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "core/logger.h"
#include "tests/dialogs/files_test_util.h"

namespace {

using editor_test::finish_job;
using files_test::FilesFixture;
using files_test::read_text;

class FilesSave : public FilesFixture {
 protected:
  // A loaded file with a document of its own (a path and a known format).
  void open_tone(const std::string& name) {
    ui::file_load(tone(name), nullptr, false);
    ASSERT_TRUE(finish_job());
  }
  bool tmp_left(const std::string& path) { return std::filesystem::exists(path + ".orvl-tmp"); }
};

TEST_F(FilesSave, EachFormatIsReadBackByTheOutsideTools) {
  struct Case {
    codec::Format format;
    const char* ext;
    std::vector<std::string> check;  // the target path is appended
    int bits, kbps;
  };
  const std::vector<Case> cases = {
      {codec::Format::wav, "wav", {"sox", "--i", "-b"}, 32, 0},
      {codec::Format::aiff, "aiff", {"sox", "--i", "-b"}, 16, 0},
      {codec::Format::flac, "flac", {"flac", "-t", "-s"}, 24, 0},
      {codec::Format::vorbis, "ogg", {"ogginfo"}, 0, 0},
      {codec::Format::opus, "opus", {"opusinfo"}, 0, 96},
      {codec::Format::mp3, "mp3", {"mpg123", "-t", "-q"}, 0, 128},
  };
  open_tone("in.wav");
  for (const Case& c : cases) {
    if (c.format == codec::Format::mp3 && !codec::mp3_encoder_available()) continue;
    SCOPED_TRACE(c.ext);
    const std::string out = dir_ + "/out." + c.ext;
    codec::ExportOptions o;
    o.format = c.format;
    o.bits = c.bits ? c.bits : 16;
    o.kbps = c.kbps ? c.kbps : 192;
    ui::D()->dirty = true;
    ui::file_save(out, o, false);
    ASSERT_TRUE(finish_job());
    EXPECT_EQ(take_message(), "");
    std::vector<std::string> argv = c.check;
    argv.push_back(out);
    tool(argv);
    tool({"ffprobe", "-v", "error", out});
    EXPECT_FALSE(tmp_left(out));
    EXPECT_EQ(ui::D()->path, out);
    EXPECT_EQ(ui::D()->name, std::string("out.") + c.ext);
    EXPECT_FALSE(ui::D()->dirty);
    EXPECT_EQ(ui::D()->source.format, c.format);
    EXPECT_EQ(ui::D()->source.kbps, c.kbps);
    EXPECT_EQ(ui::D()->source.bits, c.bits);
    EXPECT_EQ(settings_.recent.front(), out);
    EXPECT_EQ(settings_.save_dir, dir_);
    EXPECT_EQ(settings_.exp.format, c.format);
    EXPECT_EQ(ui::st().status_text,
              ui::fmt("status.saved", ui::name_text(std::string("out.") + c.ext)));
  }
  const testutil::Result bits = testutil::run_program({"/usr/bin/sox", "--i", "-b", dir_ + "/out.aiff"});
  EXPECT_EQ(bits.out, "16\n");
}

TEST_F(FilesSave, FailuresAndCancelLeaveTheTargetAndNoTemporaryFile) {
  open_tone("keep.wav");
  const std::string target = dir_ + "/keep.wav";
  ::chmod(target.c_str(), 0640);
  const std::string before = read_text(target);
  int runs = 0;

  // The encoder refuses (no such format): the message names the target, never the temporary file.
  ui::files::g_after_save = [&] { ++runs; };
  codec::ExportOptions bad;
  bad.format = codec::Format::none;
  ui::file_save(target, bad, false);
  ASSERT_TRUE(finish_job());
  const std::string text = take_message();
  EXPECT_NE(text.find("keep.wav"), std::string::npos) << text;
  EXPECT_EQ(text.find("orvl-tmp"), std::string::npos);
  EXPECT_EQ(read_text(target), before);
  EXPECT_FALSE(tmp_left(target));
  EXPECT_FALSE(ui::files::g_after_save);

  // Cancelled in the job box.
  ui::files::g_after_save = [&] { ++runs; };
  codec::ExportOptions flac;
  flac.format = codec::Format::flac;
  ui::file_save(target, flac, false);
  ui::cancel_job();
  ASSERT_TRUE(finish_job());
  EXPECT_EQ(ui::st().status_text, i18n::T("status.cancelled"));
  EXPECT_EQ(read_text(target), before);
  EXPECT_FALSE(tmp_left(target));
  EXPECT_FALSE(ui::files::g_after_save);

  // A folder that does not exist fails before any job starts.
  ui::file_save(dir_ + "/missing/x.wav", flac, false);
  EXPECT_FALSE(ui::job_running());
  EXPECT_NE(take_message(), "");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/missing"));

  // A good save over the file keeps its permission bits and runs the continuation once.
  ui::files::g_after_save = [&] { ++runs; };
  ui::file_save(target, flac, false);
  ASSERT_TRUE(finish_job());
  EXPECT_EQ(runs, 1);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_NE(read_text(target), before);
  ui::file_save(target, flac, false);
  ASSERT_TRUE(finish_job());
  EXPECT_EQ(runs, 1);
}

TEST_F(FilesSave, KilledMidwayLeavesTheOriginalBytes) {
  const std::string target = tone("big.wav");
  const std::string before = read_text(target);
  editor_test::show_audio(editor_test::ramp(2, 48000 * 240), 48000, "");
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    codec::ExportOptions o;
    o.format = codec::Format::wav;
    o.bits = 32;
    ui::file_save(target, o, false);
    finish_job(600000);
    ::_exit(0);
  }
  const std::string tmp = target + ".orvl-tmp";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::error_code ec;
  while (std::chrono::steady_clock::now() < until &&
         !(std::filesystem::exists(tmp, ec) && std::filesystem::file_size(tmp, ec) > 1000000))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the save ended before it could be interrupted";
  EXPECT_EQ(read_text(target), before);
  for (const auto& e : std::filesystem::directory_iterator(dir_)) {
    const std::string n = e.path().filename().string();
    EXPECT_TRUE(n == "big.wav" || n == "big.wav.orvl-tmp") << n;
  }
  // The next save replaces the stale temporary file.
  codec::ExportOptions o;
  ui::file_save(target, o, false);
  ASSERT_TRUE(finish_job());
  EXPECT_FALSE(std::filesystem::exists(tmp));
  EXPECT_NE(read_text(target), before);
}

TEST_F(FilesSave, SelectionKeepsTheDocumentAndItsMarkersInside) {
  open_tone("doc.wav");
  doc::Document& d = *ui::D();
  d.markers = {{999, "before"}, {1000, "start"}, {2000, "end"}};
  d.selection = {1000, 2000, 1};
  d.dirty = true;
  const std::string out = dir_ + "/part.wav";
  codec::ExportOptions o;
  ui::file_save(out, o, true);
  ASSERT_TRUE(finish_job());
  codec::Audio back;
  codec::SourceInfo info;
  std::string error;
  ASSERT_EQ(codec::load(out, &back, &info, &error), codec::ok) << error;
  ASSERT_EQ(back.channels.size(), 2u);  // all channels of the range, whatever the mask says
  EXPECT_EQ(back.channels[0].size(), 1000u);
  ASSERT_EQ(back.markers.size(), 2u);
  EXPECT_EQ(back.markers[0].position, 0);
  EXPECT_EQ(back.markers[1].position, 1000);
  EXPECT_EQ(d.path, dir_ + "/doc.wav");
  EXPECT_TRUE(d.dirty);
  EXPECT_EQ(settings_.recent.front(), out);

  // Only the selection onto the document's own file would replace the whole file with a part.
  ui::files::g_after_save = [] {};
  ui::file_save(dir_ + "/doc.wav", o, true);
  EXPECT_FALSE(ui::job_running());
  EXPECT_EQ(take_message(), ui::fmt("err.selection_onto_source", ui::name_text("doc.wav")));
  EXPECT_FALSE(ui::files::g_after_save);
}

TEST_F(FilesSave, ASaveThatCannotStartSaysSoAndForgetsTheContinuation) {
  open_tone("busy.wav");
  ui::start_job("t", [](const Progress&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return true;
  }, [](bool, bool) {});
  ui::files::g_after_save = [] {};
  ui::file_save(dir_ + "/busy.wav", codec::ExportOptions{}, false);
  EXPECT_EQ(ui::st().status_text, i18n::T("status.save_busy"));
  EXPECT_FALSE(ui::files::g_after_save);
  ASSERT_TRUE(finish_job());
}

}  // namespace
