// Loading real files made by the outside tools into tabs.
#include "tests/dialogs/files_test_util.h"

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

TEST(FilesPaths, NameAndFolder) {
  EXPECT_EQ(ui::files::name_of("folder/sub\\x.wav"), "x.wav");
  EXPECT_EQ(ui::files::dir_of("folder/sub\\x.wav"), "folder/sub");
  EXPECT_EQ(ui::files::dir_of("/x.wav"), "");
  EXPECT_EQ(ui::files::dir_of("x.wav"), "");
  EXPECT_EQ(ui::files::name_of("x.wav"), "x.wav");
  EXPECT_EQ(ui::files::split_globs("*.a;;*.b;"), (std::vector<std::string>{"*.a", "", "*.b"}));
}

}  // namespace
