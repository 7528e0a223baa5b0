// Edits and the level, statistics and mix-paste dialogs of a long document under an address
// space limit that holds the document but no copy of it: each ends with a message and leaves
// the document as it was, and the level measurements need no copy at all. Each case runs in a
// forked child, so the limit never reaches the test process.
#include <gtest/gtest.h>

#include "core/ops.h"
#include "tests/dialogs/dialogs_test_util.h"
#include "tests/support/process_util.h"

namespace {

using editor_test::finish_job;
using editor_test::show_audio;

class MemoryLimit : public dlg_test::DialogFixture {};

TEST_F(MemoryLimit, EditsAndDialogsOfALongDocumentEndWithAMessageAndChangeNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space limit does not work under the sanitizers (shadow memory)";
#else
  // 128 MB of audio; the child may map 48 MB more.
  constexpr int64_t kFrames = int64_t{16} << 20;
  Channels audio = ops::generate(ops::Wave::sine, 2, 48000, kFrames, 997, -12);
  for (int64_t i = 0; i < kFrames; i += 4096) audio[1][static_cast<size_t>(i)] = 0.999f;
  show_audio(audio);
  const ops::Measurement want = ops::measure(audio, 48000);
  doc::clipboard().channels = audio;  // as long as the document: pasting it needs a copy's room
  doc::clipboard().rate = 48000;
  const uint64_t revision = ui::D()->revision;
  // Everything selected, as after Ctrl+A.
  const int commands[] = {
      ui::cmd_gain,      ui::cmd_normalize,  ui::cmd_stats,      ui::cmd_fade_in,       ui::cmd_fade_out,
      ui::cmd_silence,   ui::cmd_reverse,    ui::cmd_invert,     ui::cmd_dc,            ui::cmd_ch_ltor,
      ui::cmd_ch_rtol,   ui::cmd_ch_swap,    ui::cmd_ch_to_mono, ui::cmd_ch_keep_l,     ui::cmd_ch_keep_r,
      ui::cmd_trim,      ui::cmd_delete,     ui::cmd_cut,        ui::cmd_copy,          ui::cmd_paste,
      ui::cmd_paste_over, ui::cmd_paste_mix, ui::cmd_paste_new,  ui::cmd_paste_mix_dlg,
  };
  for (const int command : commands) {
    SCOPED_TRACE(ui::cmd_key(command));
    const int status = testutil::fork_status([&] {
      select(0, kFrames);
      ASSERT_TRUE(testutil::limit_address_space(uint64_t{48} << 20));
      ui::run(command);
      pass();
      if (command == ui::cmd_normalize) {  // measured in place, bit for bit
        ASSERT_NE(top<ui::Normalize>(), nullptr);
        const ops::Measurement& got = top<ui::Normalize>()->measured;
        EXPECT_EQ(got.channels, 2);
        for (int ch = 0; ch < 2; ++ch) {
          EXPECT_EQ(got.peak_db[ch], want.peak_db[ch]);
          EXPECT_EQ(got.rms_db[ch], want.rms_db[ch]);
          EXPECT_EQ(got.dc[ch], want.dc[ch]);
          EXPECT_EQ(got.clipped[ch], want.clipped[ch]);
        }
        EXPECT_EQ(got.lufs, want.lufs);
      }
      if (ui::dialog_open() && !top<ui::Message>()) key(ui::Key::enter);  // Apply, or close
      EXPECT_TRUE(finish_job());
      pass();
      std::vector<std::string> shown;
      for (int i = 0; i < 4 && top<ui::Message>(); ++i) {
        shown.push_back(top<ui::Message>()->text);
        key(ui::Key::enter);
      }
      EXPECT_FALSE(shown.empty());
      for (const std::string& text : shown)
        EXPECT_TRUE(text == i18n::T("err.memory") || text.rfind("This needs about ", 0) == 0) << text;
      EXPECT_EQ(ui::D()->revision, revision);
      EXPECT_EQ(ui::st().tabs.size(), 1u);
      EXPECT_TRUE(ui::D()->channels == audio);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status)) : "failed in the child");
  }
#endif
}

}  // namespace
