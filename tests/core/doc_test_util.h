// Shared pieces of the document tests: a fixture with a private cache folder and reset seams.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "core/doc.h"
#include "core/doc_seam.h"
#include "core/instance.h"
#include "core/paths.h"
#include "tests/support/temp_dir.h"

namespace doc_test {

inline std::string spill_folder() { return paths::cache_dir() + "/undo-" + instance::id(); }

// Names of the files in the spill folder.
inline std::set<std::string> spill_files() {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(spill_folder(), ec))
    names.insert(e.path().filename().string());
  return names;
}

// Every test gets its own XDG_CACHE_HOME, default figures and a spill folder worked out afresh.
class CacheFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    const char* old = std::getenv("XDG_CACHE_HOME");
    if (old) old_cache_ = old;
    ::setenv("XDG_CACHE_HOME", root_.c_str(), 1);
    reset_seams();
  }
  void TearDown() override {
    reset_seams();
    if (old_cache_)
      ::setenv("XDG_CACHE_HOME", old_cache_->c_str(), 1);
    else
      ::unsetenv("XDG_CACHE_HOME");
  }
  static void reset_seams() {
    doc::seam::set_limits({});
    doc::seam::set_available_ram(std::nullopt);
    doc::seam::fail_allocation(0);
    doc::seam::observe_allocations({});
    doc::seam::forget_spill_dir();
  }
  testutil::TempDir tmp_;
  std::string root_;
  std::optional<std::string> old_cache_;
};

// While it lives, no file of the process may grow beyond 64 KiB: a longer write fails as on a
// full disk (the signal that would end the process is ignored).
class SmallFileLimit {
 public:
  SmallFileLimit() {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_;
    small.rlim_cur = 65536;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  }
  ~SmallFileLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, previous_);
  }
  SmallFileLimit(const SmallFileLimit&) = delete;
  SmallFileLimit& operator=(const SmallFileLimit&) = delete;

 private:
  struct rlimit old_ {};
  void (*previous_)(int) = nullptr;
};

inline std::set<std::string> spill_names_of(const doc::Document& d) {
  std::set<std::string> names;
  for (const auto* list : {&d.undo_steps, &d.redo_steps})
    for (const auto& s : *list)
      if (!s.spill_path.empty())
        names.insert(std::filesystem::path(s.spill_path).filename().string());
  return names;
}

// The byte figures are running counts; they must still equal the sums over the lists.
inline void expect_figures_consistent(const doc::Document& d) {
  uint64_t undo = 0, redo = 0, disk = 0;
  for (const auto& s : d.undo_steps) undo += s.bytes(), disk += s.spill_path.empty() ? 0 : s.spill_bytes;
  for (const auto& s : d.redo_steps) redo += s.bytes(), disk += s.spill_path.empty() ? 0 : s.spill_bytes;
  EXPECT_EQ(d.undo_ram, undo);
  EXPECT_EQ(d.redo_ram, redo);
  EXPECT_EQ(d.disk_bytes, disk);
}

}  // namespace doc_test
