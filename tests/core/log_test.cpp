// The log file's lines and tail, and the console output. The logger is process-wide, so every
// test runs in a child of its own.
#include <fcntl.h>
#include <gtest/gtest.h>

// libstdc++'s <regex> trips a false -Wmaybe-uninitialized in sanitizer builds.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <chrono>
#include <regex>
#include <thread>

#include "core/con.h"
#include "core/logger.h"
#include "tests/support/process_util.h"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Logger, LinesTagsAndFileLifecycle) {
  testutil::TempDir dir;
  testutil::write_text(dir / "run.log", "left from the last run\n");
  EXPECT_TRUE(testutil::in_child([&] {
    logger::info("before init");
    EXPECT_EQ(logger::file_path(), "");
    logger::init(dir.path(), "run");
    EXPECT_EQ(logger::file_path(), dir / "run.log");
    logger::info("one");
    logger::warn("two");
    logger::error("three");
    logger::init(dir.path(), "other");  // a second init while open changes nothing
    EXPECT_EQ(logger::file_path(), dir / "run.log");
    logger::info("four");
    logger::shutdown();
    logger::info("after shutdown");
    EXPECT_EQ(logger::file_path(), dir / "run.log");

    const std::vector<std::string> file = lines_of(testutil::read_text(dir / "run.log"));
    ASSERT_EQ(file.size(), 4u);
    const std::regex stamp("^[0-2][0-9]:[0-5][0-9]:[0-6][0-9] ");
    const char* expected[] = {"INFO  one", "WARN  two", "ERROR three", "INFO  four"};
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_TRUE(std::regex_search(file[i], stamp)) << file[i];
      EXPECT_EQ(file[i].substr(9), expected[i]);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "other.log"));
    const std::vector<std::string> tail = logger::tail(100);
    ASSERT_EQ(tail.size(), 6u);
    EXPECT_EQ(tail.front().substr(9), "INFO  before init");
    EXPECT_EQ(tail.back().substr(9), "INFO  after shutdown");
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(tail[i + 1], file[i]);
  }));
}

TEST(Logger, ControlCharactersCannotForgeLines) {
  testutil::TempDir dir;
  EXPECT_TRUE(testutil::in_child([&] {
    logger::init(dir.path(), "esc");
    logger::warn("file a\n12:00:00 ERROR forged\r\t\x1b[31m\x7f end");
    const std::string file = testutil::read_text(dir / "esc.log");
    ASSERT_EQ(lines_of(file).size(), 1u) << file;
    EXPECT_EQ(file.substr(9), "WARN  file a\\n12:00:00 ERROR forged\\r\\t\\x1b[31m\\x7f end\n");
    EXPECT_EQ(logger::tail(1)[0], file.substr(0, file.size() - 1));
    logger::info("gr\xC3\xBC\xC3\x9F");  // UTF-8 passes unchanged
    EXPECT_EQ(logger::tail(1)[0].substr(9), "INFO  gr\xC3\xBC\xC3\x9F");
  }));
}

TEST(Logger, TailKeepsTheLast500) {
  EXPECT_TRUE(testutil::in_child([] {
    for (int i = 0; i < 501; ++i) logger::info(std::to_string(i));
    const std::vector<std::string> all = logger::tail(1000);
    ASSERT_EQ(all.size(), 500u);
    EXPECT_EQ(all.front().substr(15), "1");
    EXPECT_EQ(all.back().substr(15), "500");
    const std::vector<std::string> ten = logger::tail(10);
    ASSERT_EQ(ten.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(ten[i].substr(15), std::to_string(491 + i));
    EXPECT_TRUE(logger::tail(0).empty());
  }));
}

TEST(Logger, ThreadsNeverInterleaveLines) {
  testutil::TempDir dir;
  EXPECT_TRUE(testutil::in_child([&] {
    logger::init(dir.path(), "mt");
    std::vector<std::thread> threads;
    const std::string payload(300, 'x');
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([t, &payload] {
        for (int i = 0; i < 500; ++i) logger::info(std::to_string(t) + ":" + payload);
      });
    for (std::thread& t : threads) t.join();
    const std::vector<std::string> file = lines_of(testutil::read_text(dir / "mt.log"));
    ASSERT_EQ(file.size(), 2000u);
    const std::regex line("^\\d\\d:\\d\\d:\\d\\d INFO  [0-3]:x{300}$");
    for (const std::string& l : file) ASSERT_TRUE(std::regex_match(l, line)) << l;
  }));
}

TEST(Logger, UnopenableFileKeepsLoggingIntoTheTail) {
  testutil::TempDir dir;
  EXPECT_TRUE(testutil::in_child([&] {
    logger::init(dir / "missing", "x");
    EXPECT_EQ(logger::file_path(), dir / "missing/x.log");
    logger::error("still here");
    EXPECT_EQ(logger::tail(1)[0].substr(9), "ERROR still here");
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  }));
}

// Standard output goes to a file for the child's con calls.
void redirect_stdout(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, 1);
  ::close(fd);
}

TEST(Console, WritesWholeTextsUnbuffered) {
  testutil::TempDir dir;
  const std::string big(200000, 'k');
  EXPECT_TRUE(testutil::in_child([&] {
    redirect_stdout(dir / "out");
    con::printf("%s", "");  // an empty result writes nothing
    con::print("");
    con::printf("%d-%s|", 42, "x");
    con::print(big);
    con::printf("<%s>", big.c_str());
    // No buffering: everything is in the file before the child ends.
    EXPECT_EQ(testutil::read_text(dir / "out"), "42-x|" + big + "<" + big + ">");
  }));
}

TEST(Console, ClosedOutputIsNoError) {
  EXPECT_TRUE(testutil::in_child([] {
    ::close(1);
    con::print("nobody reads this");
    con::printf("%s %d", "nor this", 1);
  }));
}

}  // namespace

namespace {

// Detached threads (the crash mail) may log while the process exits and its static objects go.
TEST(LoggerThreads, LoggingWhileTheProcessExits) {
  testutil::TempDir dir;
  for (int run = 0; run < 5; ++run) {
    const int status = testutil::fork_status([&] {
      logger::init(dir.path(), "exit");
      for (int t = 0; t < 4; ++t)
        std::thread([] {
          for (;;) logger::info("still logging with a tail of text that needs the heap " + std::string(64, 'x'));
        }).detach();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::exit(0);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run " << run << " status " << status;
  }
}

}  // namespace
