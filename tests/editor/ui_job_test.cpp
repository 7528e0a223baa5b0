// The background job: progress, cancel, results, out of memory in the work, a job started from a
// completion, a second start, a thread that cannot start, and shut-down while a job runs.
#include <atomic>
#include <new>
#include <thread>

#include "editor/ui_core.h"
#include "editor/ui_core_seam.h"
#include "tests/editor/editor_test_util.h"

namespace {

using editor_test::EditorFixture;
using editor_test::finish_job;

class JobsThreads : public EditorFixture {};

struct Outcome {
  int calls = 0;
  bool ok = false;
  bool cancelled = false;
};

ui::JobDone record(Outcome* o) {
  return [o](bool ok, bool cancelled) {
    ++o->calls;
    o->ok = ok;
    o->cancelled = cancelled;
  };
}

TEST_F(JobsThreads, ResultsReachTheCompletionOnce) {
  struct Case {
    bool result;
    bool cancel;
    bool throws;
    bool want_ok;
  } cases[] = {{true, false, false, true}, {false, false, false, false}, {true, true, false, false},
               {true, false, true, false}};
  for (const Case& c : cases) {
    Outcome o;
    std::atomic<bool> go{false};
    ui::start_job("job", [&](const Progress& p) {
      while (!go) std::this_thread::yield();
      p(0.5);
      if (c.throws) throw std::bad_alloc();
      return c.result;  // a cancelled job may still claim success
    }, record(&o));
    EXPECT_TRUE(ui::job_running());
    EXPECT_EQ(ui::job_title(), "job");
    if (c.cancel) ui::cancel_job();
    go = true;
    ASSERT_TRUE(finish_job());
    EXPECT_EQ(o.calls, 1);
    EXPECT_EQ(o.ok, c.want_ok);
    EXPECT_EQ(o.cancelled, c.cancel);
    EXPECT_EQ(ui::job_progress(), 0.5);
    ui::poll_job();
    EXPECT_EQ(o.calls, 1) << "a completion runs at most once";
  }
}

TEST_F(JobsThreads, ProgressAsksTheWorkToStop) {
  Outcome o;
  std::atomic<bool> saw_stop{false};
  ui::start_job("cancel me", [&](const Progress& p) {
    while (p(0.1)) std::this_thread::yield();
    saw_stop = true;
    return false;
  }, record(&o));
  ui::cancel_job();
  ASSERT_TRUE(finish_job());
  EXPECT_TRUE(saw_stop);
  EXPECT_TRUE(o.cancelled);
  EXPECT_FALSE(o.ok);
}

TEST_F(JobsThreads, SecondStartIsDroppedAndACompletionMayStartTheNext) {
  Outcome first, second, third;
  std::atomic<bool> go{false};
  bool second_work_ran = false;
  ui::start_job("a", [&](const Progress&) {
    while (!go) std::this_thread::yield();
    return true;
  }, [&](bool ok, bool cancelled) {
    record(&first)(ok, cancelled);
    ui::start_job("c", [](const Progress&) { return true; }, record(&third));
    EXPECT_TRUE(ui::job_running()) << "the next job starts in the same frame";
  });
  ui::start_job("b", [&](const Progress&) {
    second_work_ran = true;
    return true;
  }, record(&second));
  go = true;
  ASSERT_TRUE(finish_job());
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(third.calls, 1);
  EXPECT_EQ(second.calls, 0);
  EXPECT_FALSE(second_work_ran);
}

TEST_F(JobsThreads, ShutdownJoinsTheWorkAndSkipsTheCompletion) {
  Outcome o;
  std::atomic<bool> returned{false};
  ui::start_job("long", [&](const Progress& p) {
    while (p(0.2)) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    returned = true;
    return true;
  }, record(&o));
  ui::shutdown();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(ui::job_running());
  ui::poll_job();
  EXPECT_EQ(o.calls, 0);
}

TEST_F(JobsThreads, AThreadThatCannotStartFailsTheJob) {
  Outcome o;
  bool ran = false;
  ui::seam::fail_next_thread_start();
  ui::start_job("no thread", [&](const Progress&) {
    ran = true;
    return true;
  }, record(&o));
  ASSERT_TRUE(finish_job());
  EXPECT_FALSE(ran);
  EXPECT_EQ(o.calls, 1);
  EXPECT_FALSE(o.ok);
  EXPECT_FALSE(o.cancelled);
  bool next = false;
  ui::start_job("next", [&](const Progress&) { return next = true; }, nullptr);
  ASSERT_TRUE(finish_job());
  EXPECT_TRUE(next);
}

}  // namespace
