// Tabs: opening, switching, closing, the target of new content, saved views, new documents and
// the start and end of the editor.
#include <atomic>

#include "editor/ui_core.h"
#include "editor/ui_dialog.h"
#include "settings/settings.h"
#include "toolkit/ui_host.h"
#include "tests/editor/editor_test_util.h"

namespace {

using editor_test::EditorFixture;
using editor_test::finish_job;
using editor_test::ramp;
using editor_test::show_audio;

class Tabs : public EditorFixture {};
class TabsThreads : public EditorFixture {};

int tabs() { return static_cast<int>(ui::st().tabs.size()); }
doc::Document* doc_of(int i) { return ui::st().tabs[static_cast<size_t>(i)]->document.get(); }

TEST_F(Tabs, InitGivesOneWelcomeTabWithEmptyStereoDocument) {
  EXPECT_EQ(tabs(), 1);
  EXPECT_EQ(ui::st().active, 0);
  EXPECT_FALSE(ui::st().has_doc);
  EXPECT_EQ(ui::D()->rate, 48000);
  EXPECT_EQ(ui::D()->channels.size(), 2u);
  EXPECT_EQ(ui::st().settings, &settings_);
  EXPECT_EQ(ui::host().settings, &settings_);
  ui::st().dirty = false;
  ui::request_redraw();
  EXPECT_TRUE(ui::st().dirty) << "the toolkit's redraw requests reach the editor";
}

TEST_F(Tabs, NewTabActivatesWelcomePage) {
  show_audio(ramp(2, 1000));
  EXPECT_EQ(ui::new_tab(), 1);
  EXPECT_EQ(ui::st().active, 1);
  EXPECT_FALSE(ui::st().has_doc);
  EXPECT_TRUE(ui::st().tabs[0]->has_doc) << "the view of the old tab was saved";
}

TEST_F(Tabs, SwitchRefusesBadIndexesAndKeepsViewsExactly) {
  show_audio(ramp(2, 100000));
  ui::st().view_start = 123.25;
  ui::st().samples_per_px = 7.5;
  ui::st().vzoom = 3;
  ui::st().play_from = 42;
  ui::new_tab();
  for (int bad : {-1, 1, 2}) {
    ui::switch_tab(bad);
    EXPECT_EQ(ui::st().active, 1) << bad;
  }
  ui::switch_tab(0);
  EXPECT_TRUE(ui::st().has_doc);
  EXPECT_EQ(ui::st().view_start, 123.25);
  EXPECT_EQ(ui::st().samples_per_px, 7.5);
  EXPECT_EQ(ui::st().vzoom, 3.0f);
  EXPECT_EQ(ui::st().play_from, 42);
  ui::switch_tab(1);
  EXPECT_FALSE(ui::st().has_doc);
  ui::switch_tab(0);
  EXPECT_EQ(ui::st().view_start, 123.25);
}

TEST_F(Tabs, CloseChoosesTheNextActiveTab) {
  // A, B, C: the documents tell the tabs apart.
  ui::new_tab();
  ui::new_tab();
  doc::Document* a = doc_of(0);
  doc::Document* b = doc_of(1);
  doc::Document* c = doc_of(2);
  ui::close_tab(0);  // C active: stays active at index 1
  EXPECT_EQ(ui::st().active, 1);
  EXPECT_EQ(ui::D(), c);
  ui::close_tab(1);  // closing C activates B
  EXPECT_EQ(ui::D(), b);
  ui::new_tab();
  ui::switch_tab(0);
  ui::close_tab(0);  // the first, active: the tab that moves into place 0
  EXPECT_EQ(ui::st().active, 0);
  EXPECT_NE(ui::D(), b);
  (void)a;
  for (int bad : {-1, 1}) ui::close_tab(bad);
  EXPECT_EQ(tabs(), 1);
}

TEST_F(Tabs, ClosingTheOnlyTabEmptiesIt) {
  show_audio(ramp(1, 500), 44100, "/x/a.wav");
  ui::active_tab().pending_path = "/x/b.wav";
  ui::active_tab().bpm = 120;
  ui::active_tab().kicks = {1, 2};
  ui::close_tab(0);
  ASSERT_EQ(tabs(), 1);
  EXPECT_FALSE(ui::st().has_doc);
  EXPECT_EQ(ui::D()->rate, 48000);
  EXPECT_EQ(ui::D()->channels.size(), 2u);
  EXPECT_TRUE(ui::D()->channels[0].empty());
  EXPECT_TRUE(ui::active_tab().pending_path.empty());
  EXPECT_EQ(ui::active_tab().bpm, 0);
  EXPECT_TRUE(ui::active_tab().kicks.empty());
}

TEST_F(Tabs, NewDocumentFillsTheWelcomeTabOrOpensAnother) {
  settings_.rec_rate = 44100;
  settings_.rec_channels = 1;
  ui::new_document();  // the welcome page takes it
  EXPECT_EQ(tabs(), 1);
  EXPECT_TRUE(ui::st().has_doc);
  EXPECT_EQ(ui::D()->rate, 44100);
  EXPECT_EQ(ui::D()->channels.size(), 1u);
  ui::new_document();  // an empty, clean, pathless document may take it too
  EXPECT_EQ(tabs(), 1);
  show_audio(ramp(2, 10));
  ui::new_document();  // audio: a second tab
  EXPECT_EQ(tabs(), 2);
  codec::Audio empty;
  empty.channels.assign(2, {});
  ui::D()->adopt(std::move(empty), "/x/empty.wav", {});
  ui::new_document();  // an empty loaded file keeps its tab
  EXPECT_EQ(tabs(), 3);
}

TEST_F(Tabs, TargetForNewContentSkipsPendingAndDirtyTabs) {
  ui::active_tab().pending_path = "/gone.wav";
  ui::target_tab_for_new_content();
  EXPECT_EQ(tabs(), 2);
  ui::st().has_doc = true;  // an empty but dirty document
  ui::D()->dirty = true;
  ui::target_tab_for_new_content();
  EXPECT_EQ(tabs(), 3);
}

TEST_F(TabsThreads, NoSwitchOrCloseWhileAJobRuns) {
  ui::new_tab();
  std::atomic<bool> release{false};
  ui::start_job("t", [&](const Progress&) {
    while (!release) std::this_thread::yield();
    return true;
  }, nullptr);
  ui::switch_tab(0);
  ui::close_tab(1);
  EXPECT_EQ(ui::st().active, 1);
  EXPECT_EQ(tabs(), 2);
  release = true;
  ASSERT_TRUE(finish_job());
  ui::switch_tab(0);
  EXPECT_EQ(ui::st().active, 0);
}

TEST_F(Tabs, ShutdownClearsEveryHistory) {
  show_audio(ramp(2, 1000));
  Channels none(2);
  ASSERT_TRUE(ui::D()->replace(0, 10, std::move(none), "cmd.delete", {}));
  ui::new_tab();
  show_audio(ramp(2, 1000));
  Channels none2(2);
  ASSERT_TRUE(ui::D()->replace(0, 10, std::move(none2), "cmd.delete", {}));
  ui::shutdown();
  for (auto& t : ui::st().tabs) EXPECT_TRUE(t->document->undo_steps.empty());
}

}  // namespace

namespace {

class Closing : public ui::Dialog {
 public:
  explicit Closing(int* closed) : closed_(closed) {}
  bool draw(float, float) override { return true; }
  void closing() override { ++*closed_; }

 private:
  int* closed_;
};

TEST_F(Tabs, ShutdownClosesTheDialogs) {
  int closed = 0;
  ui::push_dialog(std::make_unique<Closing>(&closed));
  ui::push_dialog(std::make_unique<Closing>(&closed));
  ui::shutdown();
  EXPECT_EQ(closed, 2);
  EXPECT_FALSE(ui::dialog_open());
}

}  // namespace
