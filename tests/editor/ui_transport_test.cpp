// Playback and recording control against the real sound server: play, pause, resume, stop,
// loop, and recordings inserted, saved as WAV files when memory is short, or kept as spools.
#include <filesystem>

#include "core/doc_seam.h"
#include "editor/ui_core_cmd.h"
#include "editor/ui_core_markers.h"
#include "editor/ui_core_text.h"
#include "editor/ui_core_transport.h"
#include "editor/ui_core_view.h"
#include "sound/audio_pulse.h"
#include "tests/editor/editor_test_util.h"
#include "tests/sound/audio_test_util.h"
#include "toolkit/ui_draw.h"

namespace fs = std::filesystem;

namespace {

using audio_test::PipeSource;
using audio_test::wait_for;
using editor_test::EditorFixture;
using editor_test::length;
using editor_test::ramp;
using editor_test::show_audio;

class Transport : public EditorFixture {};

TEST_F(Transport, PlayFromTheCursorOrTheSelection) {
  ORVL_NEED_SERVER();
  show_audio(ramp(2, 480000));
  settings_.loop = true;
  select(1000, 1000);
  ui::do_play();
  ASSERT_TRUE(audio::playing()) << audio::last_error();
  EXPECT_FALSE(audio::looping()) << "without a selection playback never loops";
  EXPECT_EQ(ui::st().play_pos, 1000);
  EXPECT_EQ(ui::st().play_from, 1000);
  EXPECT_EQ(ui::st().play_end, -1);
  ui::do_play();  // the play key toggles
  EXPECT_FALSE(audio::playing());
  EXPECT_EQ(ui::st().play_pos, -1);
  select(2000, 40000);
  ui::do_play();
  ASSERT_TRUE(audio::playing());
  EXPECT_TRUE(audio::looping());
  EXPECT_EQ(ui::st().play_end, 40000);
  ui::do_stop();
  EXPECT_EQ(ui::D()->selection.start, 2000) << "a selection stays as it was";
  EXPECT_EQ(ui::D()->selection.end, 40000);
  settings_.loop = false;
  ui::do_play();
  EXPECT_FALSE(audio::looping());
  ui::do_stop();
}

TEST_F(Transport, StopReturnsTheCursorAndAStartAtTheEndPlaysFromZero) {
  ORVL_NEED_SERVER();
  show_audio(ramp(2, 480000));
  select(480000, 480000);
  ui::do_play();
  ASSERT_TRUE(audio::playing());
  EXPECT_EQ(ui::st().play_from, 0);
  ASSERT_TRUE(wait_for([] { return audio::position() > 0; }, 5000));
  ui::do_stop();
  EXPECT_EQ(ui::D()->selection.start, 0);
  EXPECT_EQ(ui::D()->selection.end, 0);
  EXPECT_EQ(ui::cursor_pos(), 0);
}

TEST_F(Transport, PauseAndResumeKeepTheLoop) {
  ORVL_NEED_SERVER();
  show_audio(ramp(2, 480000));
  settings_.loop = true;
  select(10000, 200000);
  ui::do_play();
  ASSERT_TRUE(audio::playing());
  ASSERT_TRUE(wait_for([] { return audio::position() > 12000; }, 5000));
  ui::do_pause();
  EXPECT_FALSE(audio::playing());
  const int64_t p = ui::st().paused_pos;
  EXPECT_GT(p, 10000);
  EXPECT_EQ(ui::st().play_pos, p);
  EXPECT_EQ(ui::cursor_pos(), p);
  EXPECT_EQ(ui::st().status_text, i18n::T("status.paused"));
  ui::do_pause();  // resumes
  ASSERT_TRUE(audio::playing());
  EXPECT_EQ(ui::st().paused_pos, -1);
  EXPECT_EQ(ui::st().play_pos, p);
  EXPECT_TRUE(audio::looping());
  EXPECT_EQ(ui::st().play_from, 10000) << "a resumed loop still loops back to the selection start";
  ui::do_pause();
  ui::do_stop();
  EXPECT_EQ(ui::st().paused_pos, -1);
  EXPECT_FALSE(audio::playing());
}

TEST_F(Transport, NothingPlaysWithoutAudio) {
  ORVL_NEED_SERVER();
  ui::do_play();
  EXPECT_FALSE(audio::playing());
  EXPECT_EQ(ui::st().play_pos, -1);
}

class Record : public Transport {
 protected:
  // Records the feeder's signal until at least frames frames are in.
  void record(PipeSource& src, int64_t frames) {
    settings_.input = src.name;
    src.start();
    ui::do_record();
    ASSERT_TRUE(audio::recording()) << audio::last_error();
    ASSERT_TRUE(wait_for([&] { return audio::recorded_frames() >= frames; }, 10000));
  }
  std::vector<std::string> spools() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root_ + "/cache/Orvantel"))
      if (e.path().filename().string().rfind("rec-", 0) == 0) out.push_back(e.path().string());
    return out;
  }
  std::vector<std::string> wavs() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root_ + "/home")) out.push_back(e.path().string());
    return out;
  }
};

TEST_F(Record, InsertedAtTheCursorAsOneStep) {
  ORVL_NEED_SERVER();
  PipeSource src;
  ASSERT_TRUE(src.ok());
  show_audio(ramp(2, 5000));
  select(1000, 1000);
  record(src, 4800);
  EXPECT_EQ(ui::st().record_pos, 1000);
  EXPECT_EQ(ui::st().status_text, i18n::T("status.recording"));
  ui::do_record();
  EXPECT_FALSE(audio::recording());
  const int64_t n = length() - 5000;
  EXPECT_GE(n, 4800);
  EXPECT_EQ(ui::D()->selection.start, 1000);
  EXPECT_EQ(ui::D()->selection.end, 1000 + n);
  EXPECT_EQ(ui::D()->undo_steps.back().label, "cmd.record");
  EXPECT_EQ(ui::D()->channels[0][1000 + 10], audio_test::pattern(audio_test::pattern_index(ui::D()->channels[0][1000]) + 10, 0));
  EXPECT_EQ(ui::st().status_text, ui::fmt("status.recorded", ui::time_text(n, 48000, true)));
  EXPECT_TRUE(spools().empty());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(Record, ShortenedDocumentInsertsAtItsEnd) {
  ORVL_NEED_SERVER();
  PipeSource src;
  show_audio(ramp(2, 5000));
  select(1000, 1000);
  record(src, 960);
  Channels none(2);
  ASSERT_TRUE(ui::D()->replace(500, 4500, std::move(none), "cmd.delete", doc::Selection{}));
  ui::do_record();
  EXPECT_EQ(ui::D()->selection.start, 500);
  EXPECT_EQ(ui::D()->selection.end, length());
}

TEST_F(Record, IntoTheWelcomePageMakesADocumentAtTheRecordingFormat) {
  ORVL_NEED_SERVER();
  PipeSource src(44100, 1);
  settings_.rec_rate = 44100;
  settings_.rec_channels = 1;
  record(src, 4410);
  EXPECT_TRUE(ui::st().has_doc);
  EXPECT_EQ(ui::D()->rate, 44100);
  ui::do_record();
  ASSERT_EQ(ui::D()->channels.size(), 1u);
  EXPECT_GE(length(), 4410);
  EXPECT_EQ(ui::D()->selection.mask, 1);
  EXPECT_DOUBLE_EQ(ui::st().samples_per_px, 1.0001 * static_cast<double>(length()) / 1000) << "the whole recording shows";
}

TEST_F(Record, EmptyRecordingRemovesItsSpool) {
  ORVL_NEED_SERVER();
  PipeSource src;
  show_audio(ramp(2, 100));
  settings_.input = src.name;
  src.start();
  src.pause(true);  // the source delivers nothing
  ui::do_record();
  ASSERT_TRUE(audio::recording());
  ui::do_record();
  EXPECT_EQ(length(), 100);
  EXPECT_TRUE(spools().empty());
  EXPECT_EQ(ui::st().status_text, ui::fmt("status.recorded", "0:00:00.000"));
}

TEST_F(Record, ShortMemoryOrAFailedInsertSavesAWav) {
  ORVL_NEED_SERVER();
  for (bool fail_insert : {false, true}) {
    PipeSource src;
    show_audio(ramp(2, 100));
    record(src, 960);
    if (fail_insert)
      doc::seam::fail_allocation(1);
    else
      doc::seam::set_available_ram(1024);
    ui::do_record();
    doc::seam::fail_allocation(0);
    doc::seam::set_available_ram(std::nullopt);
    EXPECT_EQ(length(), 100) << fail_insert;
    EXPECT_TRUE(ui::D()->undo_steps.empty());
    const auto w = wavs();
    ASSERT_EQ(w.size(), 1u) << fail_insert;
    EXPECT_GE(fs::file_size(w[0]), 44u + 960 * 8);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].title, ui::title_text("cmd.record"));
    EXPECT_EQ(messages_[0].text, ui::fmt("rec.saved_file", ui::name_text(w[0])));
    EXPECT_TRUE(spools().empty()) << "the spool goes once the WAV is written";
    messages_.clear();
    fs::remove(w[0]);
  }
}

TEST_F(Record, SpoolStaysWhenNeitherInsertNorWavWorks) {
  ORVL_NEED_SERVER();
  PipeSource src;
  show_audio(ramp(2, 100));
  record(src, 960);
  ::setenv("SNAP_REAL_HOME", "/dev/null/home", 1);  // no WAV can be written there
  doc::seam::set_available_ram(1024);
  ui::do_record();
  doc::seam::set_available_ram(std::nullopt);
  EXPECT_EQ(length(), 100);
  ASSERT_EQ(spools().size(), 1u);
  EXPECT_GE(fs::file_size(spools()[0]), 960u * 8);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].title, i18n::T("err.title"));
  EXPECT_NE(messages_[0].text.find("/dev/null/home/recording-"), std::string::npos);
  EXPECT_NE(messages_[0].text.find("next start"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(Transport, MarkerClickDuringPlaybackRestartsThere) {
  ORVL_NEED_SERVER();
  show_audio(ramp(2, 480000));
  ui::D()->markers = {{240000, "m"}};
  select(0, 0);
  ui::do_play();
  ASSERT_TRUE(audio::playing());
  ui::marker_move_begin(0);
  ui::marker_move_end(false);
  EXPECT_TRUE(audio::playing());
  EXPECT_EQ(ui::st().play_from, 240000);
  EXPECT_EQ(ui::st().play_pos, 240000);
  ui::do_stop();
}

}  // namespace

namespace {

TEST_F(Record, CommandsWhileRecording) {
  ORVL_NEED_SERVER();
  PipeSource src;
  show_audio(ramp(2, 48000));
  ui::D()->markers = {{10, ""}};
  select(100, 5000);
  record(src, 960);
  for (int id : {79, 81, 82, 97, 1, 28, 49, 101}) EXPECT_FALSE(ui::cmd_enabled(id)) << id;
  for (int id : {83, 85, 7, 22, 31, 91}) EXPECT_TRUE(ui::cmd_enabled(id)) << id;
  EXPECT_TRUE(ui::cmd_checked(85));
  ui::new_tab();  // tabs opened while recording are not switched to or closed
  ui::close_tab(1);
  ui::switch_tab(0);
  EXPECT_EQ(ui::st().tabs.size(), 2u);
  EXPECT_EQ(ui::st().active, 1);
}

TEST_F(Record, StopCommandFinishesTheRecording) {
  ORVL_NEED_SERVER();
  PipeSource src;
  show_audio(ramp(2, 100));
  record(src, 960);
  ui::run(83);
  EXPECT_FALSE(audio::recording());
  EXPECT_GT(length(), 100);
}

TEST_F(Record, ShutdownStopsSoundAndLeavesTheSpoolForTheRescue) {
  ORVL_NEED_SERVER();
  PipeSource src;
  show_audio(ramp(2, 100));
  record(src, 960);
  ui::shutdown();
  EXPECT_FALSE(audio::recording());
  EXPECT_EQ(spools().size(), 1u);
  EXPECT_EQ(length(), 100);
}

}  // namespace

namespace {

TEST_F(Transport, WheelScrollDuringPlaybackSuspendsFollowing) {
  ORVL_NEED_SERVER();
  show_audio(ramp(2, 4800000));
  ui::st().samples_per_px = 100;
  ui::do_play();
  ASSERT_TRUE(audio::playing());
  ui::wave_wheel(554, 300, 0, 1, 0);  // a zoom does not suspend
  EXPECT_FALSE(ui::st().follow_suspended);
  ui::wave_wheel(554, 300, 1, 0, 0);
  EXPECT_TRUE(ui::st().follow_suspended);
  ui::do_stop();
  ui::do_play();
  EXPECT_FALSE(ui::st().follow_suspended) << "every start follows again";
  ui::do_stop();
}

}  // namespace

namespace {

TEST_F(Record, AStartThatFailsShowsTheEngineError) {
  ORVL_NEED_SERVER();
  show_audio(ramp(2, 100));
  ::setenv("XDG_CACHE_HOME", "/dev/null/cache", 1);  // no spool file can be made there
  ui::do_record();
  EXPECT_FALSE(audio::recording());
  const std::string key = audio::last_error();
  ASSERT_FALSE(key.empty());
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].title, i18n::T("err.title"));
  EXPECT_EQ(messages_[0].text, i18n::T(key.c_str()));
}

}  // namespace
