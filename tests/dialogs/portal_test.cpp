// The desktop chooser against a private bus and the test portal: every way a request can end, as
// the UI thread's poll sees it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "dialogs/filedialog_portal.h"
#include "tests/support/portal_peer.h"
#include "tests/support/process_util.h"

namespace {

using portal_test::Script;

class PortalThreads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_.emplace();
    ASSERT_TRUE(bus_.start(folder_->path()));
  }
  static void TearDownTestSuite() {
    bus_.stop();
    folder_.reset();
  }
  void TearDown() override { platform::detail::set_answer_limit(1800); }

  // Polls as the frame step does until the request ends; the result and what was chosen. The
  // bound is generous: it only matters when the request hangs, and a busy machine is slow.
  static platform::DialogPoll finish(std::vector<std::string>* paths, int* opens = nullptr) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    platform::DialogPoll r;
    int n = 0;
    while ((r = platform::pollDialog(paths)) == platform::poll_open && std::chrono::steady_clock::now() < until) {
      ++n;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (opens) *opens = n;
    return r;
  }

  static portal_test::Bus bus_;
  static std::optional<testutil::TempDir> folder_;
};

portal_test::Bus PortalThreads::bus_;
std::optional<testutil::TempDir> PortalThreads::folder_;

struct Case {
  const char* what;
  Script script;
  platform::DialogPoll want;
  std::vector<std::string> paths;
};

TEST_F(PortalThreads, EveryEndingOfARequestPollsOnceAsItsResult) {
  Script chosen;
  chosen.uris = {"file:///tmp/a%20b.wav", "https://example.org/x.wav", "file://otherhost/tmp/c.wav",
                 "file://localhost/tmp/d.flac"};
  Script user_cancel;
  user_cancel.code = 1;
  Script ended;
  ended.code = 2;
  ended.uris = {"file:///tmp/ignored.wav"};
  Script silent;
  silent.then = Script::Then::nothing;
  Script leaves;
  leaves.then = Script::Then::leave;
  Script forged;
  forged.forge_first = true;
  forged.delay_ms = 200;
  forged.uris = {"file:///tmp/real.wav"};
  Script no_uris;
  const std::vector<Case> cases = {
      {"chosen: escapes undone, other schemes and hosts dropped", chosen, platform::poll_chosen,
       {"/tmp/a b.wav", "/tmp/d.flac"}},
      {"cancelled by the user", user_cancel, platform::poll_cancelled, {}},
      {"ended otherwise, uris not read", ended, platform::poll_cancelled, {}},
      {"no answer: closed after the time limit", silent, platform::poll_cancelled, {}},
      {"portal leaves the bus", leaves, platform::poll_cancelled, {}},
      {"a forged response from another client is ignored", forged, platform::poll_chosen, {"/tmp/real.wav"}},
      {"an answer without uris", no_uris, platform::poll_cancelled, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    portal_test::Peer peer;
    peer.start(bus_.address(), {c.script});
    platform::detail::set_answer_limit(1);
    platform::startOpenDialog("Open", {}, "", true);
    std::vector<std::string> got;
    int opens = 0;
    EXPECT_EQ(finish(&got, &opens), c.want);
    EXPECT_GT(opens, 0);
    EXPECT_EQ(got, c.paths);
    EXPECT_EQ(platform::pollDialog(&got), platform::poll_idle);
    EXPECT_EQ(peer.closes(), c.script.then == Script::Then::nothing ? 1 : 0);
    peer.stop();
  }
  EXPECT_TRUE(platform::fileDialogUsesPortal());
}

TEST_F(PortalThreads, NoChooserToShowPollsAsFailed) {
  // Nobody owns the portal's name on this bus.
  platform::startSaveDialog("Save", {}, "", "x.wav");
  std::vector<std::string> got;
  EXPECT_EQ(finish(&got), platform::poll_failed);
  EXPECT_EQ(platform::pollDialog(&got), platform::poll_idle);

  portal_test::Peer peer;
  peer.start(bus_.address(), {});
  ::setenv("ORVL_NO_PORTAL", "", 1);
  platform::startOpenDialog("Open", {}, "", false);
  EXPECT_EQ(finish(&got), platform::poll_failed);
  ::unsetenv("ORVL_NO_PORTAL");
  EXPECT_TRUE(peer.seen().empty());
}

TEST_F(PortalThreads, RequestCarriesItsOptionsAndAFreshToken) {
  portal_test::Peer peer;
  peer.start(bus_.address(), {Script{}, Script{}});
  ::setenv("ORVL_PARENT_WINDOW", "x11:1a2b", 1);
  platform::startOpenDialog("Open…", {}, "/tmp/music", false);
  std::string path;
  EXPECT_EQ(finish(nullptr), platform::poll_cancelled);
  ::unsetenv("ORVL_PARENT_WINDOW");
  platform::startSaveDialog("Save as…", {{"FLAC", {"*.flac"}}, {"WAV", {"*.wav", "*.wave"}}}, "", "take 3.flac");
  EXPECT_EQ(platform::pollDialog(&path), platform::poll_open);
  platform::startOpenDialog("ignored while one runs", {}, "", false);
  EXPECT_EQ(finish(nullptr), platform::poll_cancelled);

  const auto seen = peer.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "OpenFile");
  EXPECT_EQ(seen[0].parent, "x11:1a2b");
  EXPECT_EQ(seen[0].title, "Open…");
  const std::string t0 = seen[0].handle.substr(seen[0].handle.rfind('/') + 1);
  const std::string t1 = seen[1].handle.substr(seen[1].handle.rfind('/') + 1);
  ASSERT_EQ(t0.rfind("orvanteli", 0), 0u);
  EXPECT_EQ(std::stoi(t1.substr(9)), std::stoi(t0.substr(9)) + 1);
  EXPECT_EQ(seen[0].options, "{'handle_token': <'" + t0 + "'>, 'modal': <true>, 'current_folder': <b'/tmp/music'>}");
  EXPECT_EQ(seen[1].method, "SaveFile");
  EXPECT_EQ(seen[1].parent, "");
  EXPECT_EQ(seen[1].options,
            "{'handle_token': <'" + t1 +
                "'>, 'modal': <true>, 'filters': <[('FLAC', [(uint32 0, '*.flac')]), ('WAV', [(0, '*.wav'), (0, "
                "'*.wave')])]>, 'current_name': <'take 3.flac'>}");
}

TEST_F(PortalThreads, ForcedResultIsReportedOnce) {
  platform::setForcedDialogResult("/tmp/forced.wav");
  std::string path;
  EXPECT_EQ(platform::pollDialog(&path), platform::poll_chosen);
  EXPECT_EQ(path, "/tmp/forced.wav");
  EXPECT_EQ(platform::pollDialog(&path), platform::poll_idle);
}

}  // namespace

namespace {

// Run as a program of its own (a forked copy of a process that already runs GLib threads cannot
// use GDBus): exits through the normal path, static destructors included, while its request is
// open or answered but not polled; a thread left joinable would abort it.
TEST_F(PortalThreads, ExitChild) {
  const char* mode = std::getenv("ORVL_TEST_EXIT_CHILD");
  if (!mode) GTEST_SKIP() << "run by ExitWithARequestOutstandingEndsNormally";
  portal_test::Peer peer;
  Script s;
  s.then = std::string(mode) == "answer" ? Script::Then::answer : Script::Then::nothing;
  s.delay_ms = 1;
  peer.start(bus_.address(), {s});
  platform::startOpenDialog("Open", {}, "", false);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (peer.seen().empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::fflush(nullptr);
  std::exit(peer.seen().size() == 1 ? 0 : 3);
}

TEST_F(PortalThreads, ExitWithARequestOutstandingEndsNormally) {
  for (const char* mode : {"nothing", "answer"}) {
    const testutil::Result r = testutil::run_program(
        {"/proc/self/exe", "--gtest_filter=PortalThreads.ExitChild"}, {std::string("ORVL_TEST_EXIT_CHILD=") + mode});
    EXPECT_EQ(r.status, 0) << mode << "\n" << r.out << r.err;
  }
}

}  // namespace
