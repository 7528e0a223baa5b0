// Per-user folders, system probes and instance identity against private XDG folders. The
// environment and the instance id are process-wide, so each test runs in children.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "core/instance.h"
#include "core/paths.h"
#include "core/sysmem.h"
#include "tests/support/process_util.h"

namespace {

void clear_env() {
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "HOME", "ORVL_LANG", "LANGUAGE",
                           "LC_ALL", "LC_MESSAGES", "LANG", "SNAP", "FLATPAK_ID", "APPDIR"})
    ::unsetenv(name);
}

bool is_private_dir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0777) == 0700;
}

TEST(Paths, FoldersFollowTheEnvironmentAndAreCreated) {
  testutil::TempDir dir;
  EXPECT_TRUE(testutil::in_child([&] {
    clear_env();
    ::setenv("XDG_CONFIG_HOME", (dir / "xdg/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir / "xdg/cache").c_str(), 1);
    ::setenv("HOME", (dir / "home").c_str(), 1);
    EXPECT_EQ(paths::config_dir(), dir / "xdg/config/Orvantel");
    EXPECT_EQ(paths::cache_dir(), dir / "xdg/cache/Orvantel");
    EXPECT_TRUE(is_private_dir(dir / "xdg/config/Orvantel"));
    EXPECT_TRUE(is_private_dir(dir / "xdg/cache"));

    // Empty XDG variables count as unset.
    ::setenv("XDG_CONFIG_HOME", "", 1);
    ::setenv("XDG_CACHE_HOME", "", 1);
    EXPECT_EQ(paths::config_dir(), dir / "home/.config/Orvantel");
    EXPECT_EQ(paths::cache_dir(), dir / "home/.cache/Orvantel");
    EXPECT_TRUE(is_private_dir(dir / "home/.config/Orvantel"));

    // Folders come back on the next call when deleted meanwhile.
    std::filesystem::remove_all(dir / "home/.cache");
    EXPECT_EQ(paths::cache_dir(), dir / "home/.cache/Orvantel");
    EXPECT_TRUE(is_private_dir(dir / "home/.cache/Orvantel"));

    // Neither: relative to the working folder.
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    EXPECT_EQ(paths::config_dir(), ".Orvantel");
    EXPECT_EQ(paths::cache_dir(), ".Orvantel-cache");
    EXPECT_TRUE(is_private_dir(dir / ".Orvantel"));
    EXPECT_TRUE(is_private_dir(dir / ".Orvantel-cache"));
  }));
}

TEST(Paths, SelftestRedirection) {
  testutil::TempDir dir;
  EXPECT_TRUE(testutil::in_child([&] {
    clear_env();
    ::setenv("HOME", (dir / "home").c_str(), 1);
    paths::set_config_dir_for_selftest(dir / "st");
    EXPECT_EQ(paths::config_dir(), dir / "st");
    EXPECT_FALSE(std::filesystem::exists(dir / "st"));  // the configuration folder is not made
    EXPECT_EQ(paths::cache_dir(), dir / "st/cache");
    EXPECT_TRUE(is_private_dir(dir / "st/cache"));
    EXPECT_FALSE(std::filesystem::exists(dir / "home"));
  }));
}

TEST(Paths, SystemLanguage) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> env;
    const char* language;
  };
  const std::vector<Case> cases = {
      {{}, "en"},
      {{{"ORVL_LANG", "fr"}, {"LANG", "de_DE.UTF-8"}}, "fr"},
      {{{"LANG", "C"}}, "en"},
      {{{"LANG", "POSIX"}}, "en"},
      {{{"LANGUAGE", ":de"}}, "en"},
      {{{"LANGUAGE", ":de"}, {"LANG", "it_IT"}}, "it_IT"},
      {{{"LANGUAGE", "de_AT:de"}, {"LANG", "en_US"}}, "de_AT"},
      {{{"LANG", "de_DE.UTF-8"}}, "de_DE"},
      {{{"LC_ALL", "C.UTF-8"}, {"LANG", "pt_BR.UTF-8"}}, "pt_BR"},
      {{{"LC_MESSAGES", "sr_RS@latin"}}, "sr_RS"},
      {{{"ORVL_LANG", "x"}, {"LANG", "nl"}}, "nl"},
      {{{"ORVL_LANG", ""}, {"LC_ALL", "ja_JP"}}, "ja_JP"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(testutil::in_child([&] {
      clear_env();
      for (const auto& [name, value] : c.env) ::setenv(name, value, 1);
      EXPECT_EQ(paths::system_language(), c.language);
    })) << c.language;
  }
}

TEST(Paths, PackageKind) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> env;
    const char* kind;
    bool sandboxed;
  };
  const std::vector<Case> cases = {
      {{}, "plain", false},
      {{{"SNAP", "/snap/orvantel/42"}, {"FLATPAK_ID", "x"}}, "snap", true},
      {{{"SNAP", ""}, {"FLATPAK_ID", "org.example.App"}}, "flatpak", true},
      {{{"APPDIR", "/tmp/.mount"}}, "appimage", false},
      {{{"APPDIR", ""}}, "plain", false},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(testutil::in_child([&] {
      clear_env();
      for (const auto& [name, value] : c.env) ::setenv(name, value, 1);
      EXPECT_STREQ(paths::package_kind(), c.kind);
      EXPECT_EQ(paths::is_sandboxed(), c.sandboxed);
    })) << c.kind;
  }
  EXPECT_EQ(paths::display("/a/b c"), "/a/b c");
}

TEST(Sysmem, ProbesReportThisMachine) {
  const std::string meminfo = testutil::read_text("/proc/meminfo");
  unsigned long long total_kb = 0;
  ASSERT_EQ(std::sscanf(meminfo.c_str() + meminfo.find("MemTotal:") + 9, "%llu", &total_kb), 1);
  const uint64_t ram = sysmem::available_ram();
  EXPECT_GT(ram, 0u);
  EXPECT_EQ(ram % 1024, 0u);
  EXPECT_LE(ram, total_kb * 1024);

  testutil::TempDir dir;
  EXPECT_GT(sysmem::free_disk(dir.path()), 0u);
  EXPECT_EQ(sysmem::free_disk(dir / "does/not/exist"), 0u);
}

// The cgroup figures come from files: a fixture tree stands in for the mounted hierarchy.
TEST(Sysmem, CgroupRoomIsTheTightestLimitOfTheCgroupAndItsAncestors) {
  struct Case {
    const char* name;
    const char* cgroup_file;                                   // as /proc/self/cgroup
    std::vector<std::pair<const char*, const char*>> files;    // path under the root, first line
    uint64_t room;
  };
  const Case cases[] = {
      {"own limit", "0::/app\n", {{"app/memory.max", "1000000"}, {"app/memory.current", "250000"}}, 750000},
      {"max is no limit", "0::/app\n", {{"app/memory.max", "max"}, {"app/memory.current", "250000"}}, sysmem::kUnlimited},
      {"a parent's limit is tighter", "0::/a/b\n",
       {{"a/memory.max", "500000"}, {"a/memory.current", "400000"}, {"a/b/memory.max", "max"}, {"a/b/memory.current", "300000"}},
       100000},
      {"the child's limit is tighter", "0::/a/b\n",
       {{"a/memory.max", "9000000"}, {"a/memory.current", "400000"}, {"a/b/memory.max", "600000"}, {"a/b/memory.current", "300000"}},
       300000},
      {"over the limit", "0::/app\n", {{"app/memory.max", "100"}, {"app/memory.current", "200"}}, 0},
      {"v1 lines only", "4:memory:/app\n1:cpu:/\n", {{"app/memory.max", "100"}, {"app/memory.current", "0"}}, sysmem::kUnlimited},
      {"the namespace's own top", "1:cpu:/\n0::/\n", {{"memory.max", "2048"}, {"memory.current", "1024"}}, 1024},
      {"no memory controller", "0::/app\n", {{"app/cgroup.procs", ""}}, sysmem::kUnlimited},
      {"unreadable current", "0::/app\n", {{"app/memory.max", "1000"}}, sysmem::kUnlimited},
  };
  for (const Case& c : cases) {
    testutil::TempDir dir;
    const std::string root = dir / "root";
    std::filesystem::create_directories(root);
    for (const auto& [path, line] : c.files) {
      std::filesystem::create_directories(std::filesystem::path(root + "/" + path).parent_path());
      testutil::write_text(root + "/" + path, std::string(line) + "\n");
    }
    testutil::write_text(dir / "cgroup", c.cgroup_file);
    EXPECT_EQ(sysmem::cgroup_room(dir / "cgroup", root), c.room) << c.name;
  }
  EXPECT_EQ(sysmem::cgroup_room("/does/not/exist", "/sys/fs/cgroup"), sysmem::kUnlimited);
  testutil::TempDir dir;
  testutil::write_text(dir / "meminfo", "MemTotal:       1000 kB\nMemFree:         500 kB\n");
  EXPECT_EQ(sysmem::meminfo_available(dir / "meminfo"), 0u);
  testutil::write_text(dir / "meminfo", "MemTotal:       1000 kB\nMemAvailable:    700 kB\n");
  EXPECT_EQ(sysmem::meminfo_available(dir / "meminfo"), 700u * 1024);
}

// Bytes the process could still map: a limit of the current size plus 96 MiB leaves about that.
TEST(Sysmem, AvailableRamSeesTheAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space limit does not work under the sanitizers (shadow memory)";
#else
  EXPECT_TRUE(testutil::in_child([] {
    const uint64_t before = sysmem::available_ram();
    ASSERT_EQ(sysmem::address_space_room(), sysmem::kUnlimited);
    const uint64_t extra = uint64_t{96} << 20;
    ASSERT_TRUE(testutil::limit_address_space(extra));
    const uint64_t room = sysmem::available_ram();
    EXPECT_LE(room, extra);
    EXPECT_GT(room, extra - (uint64_t{16} << 20));
    EXPECT_LT(room, before);
    // Used up: the figure says nothing is left, not that it is unknown.
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = 1 << 20;  // below what the process already maps
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
    EXPECT_EQ(sysmem::address_space_room(), 0u);
    EXPECT_EQ(sysmem::available_ram(), 1u);
  }));
#endif
}

// A real cgroup with a memory limit around a child, where the host lets the test make one.
TEST(Sysmem, AvailableRamSeesTheCgroupLimit) {
  const std::string root = sysmem::cgroup2_root();
  if (root.empty()) GTEST_SKIP() << "no cgroup v2 hierarchy is mounted";
  const std::string controllers = testutil::read_text(root + "/cgroup.controllers");
  if (controllers.find("memory") == std::string::npos)
    GTEST_SKIP() << "the cgroup v2 hierarchy at " << root << " has no memory controller";
  const std::string group = root + "/orvl-test-" + std::to_string(::getpid());
  if (::mkdir(group.c_str(), 0755) != 0) GTEST_SKIP() << "cannot make a cgroup here: " << std::strerror(errno);
  const uint64_t limit = uint64_t{200} << 20;
  testutil::write_text(group + "/memory.max", std::to_string(limit));
  if (testutil::read_text(group + "/memory.max").rfind(std::to_string(limit), 0) != 0) {
    ::rmdir(group.c_str());
    GTEST_SKIP() << "memory.max cannot be set here";
  }
  const bool ok = testutil::in_child([&] {
    testutil::write_text(group + "/cgroup.procs", std::to_string(::getpid()));
    ASSERT_EQ(testutil::read_text("/proc/self/cgroup").find("0::/orvl-test-") != std::string::npos, true);
    const uint64_t room = sysmem::available_ram();
    EXPECT_LE(room, limit);
    EXPECT_GT(room, 0u);
    EXPECT_EQ(sysmem::cgroup_room("/proc/self/cgroup", root), room);
  });
  ::rmdir(group.c_str());
  EXPECT_TRUE(ok);
}

// --- Instance identity. Children make their own ids; the test process never makes one.

std::string lock_file(const std::string& cache, const std::string& id) {
  return cache + "/Orvantel/inst-" + id + ".lock";
}

TEST(Instance, IdLockAndStaleLocks) {
  testutil::TempDir dir;
  EXPECT_TRUE(testutil::in_child([&] {
    ::setenv("XDG_CACHE_HOME", dir.path().c_str(), 1);
    const std::string id = instance::id();
    const std::string pid = std::to_string(::getpid()) + "_";
    EXPECT_EQ(id.rfind(pid, 0), 0u) << id << " (ids must be made in a fresh process)";
    EXPECT_EQ(id.size(), pid.size() + 8) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef", pid.size()), std::string::npos) << id;
    EXPECT_EQ(&instance::id(), &instance::id());
    EXPECT_TRUE(instance::locked());
    EXPECT_TRUE(instance::alive(id));
    struct stat st {};
    ASSERT_EQ(::stat(lock_file(dir.path(), id).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Held by this process: another descriptor cannot take it.
    const int fd = ::open(lock_file(dir.path(), id).c_str(), O_RDWR);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);

    // A lock file nobody holds belongs to a dead instance: it is deleted once.
    const std::string stale = lock_file(dir.path(), "1_deadbeef");
    testutil::write_text(stale, "");
    EXPECT_FALSE(instance::alive("1_deadbeef"));
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_FALSE(instance::alive("1_deadbeef"));
    EXPECT_FALSE(instance::alive("never_existed"));
    // Only the lock file itself goes: the private name of a lock in the making stays.
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir / "Orvantel"))
      names.insert(e.path().filename());
    EXPECT_EQ(names, std::set<std::string>{"inst-" + id + ".lock"});
  }));
}

TEST(Instance, IdsAreMadeOnceAcrossThreads) {
  testutil::TempDir dir;
  EXPECT_TRUE(testutil::in_child([&] {
    ::setenv("XDG_CACHE_HOME", dir.path().c_str(), 1);
    std::vector<std::thread> threads;
    std::vector<const std::string*> seen(8);
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = &instance::id(); });
    for (std::thread& t : threads) t.join();
    for (const std::string* s : seen) EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "Orvantel"),
                            std::filesystem::directory_iterator()),
              1);
  }));
}

// Many processes make their ids while a sweeper keeps calling alive() on every lock file it sees,
// as the start-up sweep does. No live instance may lose its lock file to the sweeper.
TEST(Instance, SweeperNeverDeletesTheLockOfALiveInstance) {
  testutil::TempDir dir;
  ::setenv("XDG_CACHE_HOME", dir.path().c_str(), 1);
  const std::string cache = dir / "Orvantel";
  std::filesystem::create_directories(cache);
  int stop[2], ids[2], release[2];
  ASSERT_EQ(::pipe(stop), 0);
  ASSERT_EQ(::pipe(ids), 0);
  ASSERT_EQ(::pipe(release), 0);

  // Sweepers react to each new name at once (inotify) and also rescan the folder.
  const auto sweep = [](const std::string& name) {
    if (name.rfind("inst-", 0) == 0 && name.size() > 10 && name.ends_with(".lock"))
      instance::alive(name.substr(5, name.size() - 10));
  };
  constexpr int kSweepers = 3;
  std::vector<pid_t> sweepers;
  for (int s = 0; s < kSweepers; ++s) {
    const pid_t sweeper = ::fork();
    if (sweeper == 0) {
      ::close(stop[1]);
      const int watch = ::inotify_init1(IN_NONBLOCK);
      ::inotify_add_watch(watch, cache.c_str(), IN_CREATE | IN_MOVED_TO);
      pollfd fds[2] = {{stop[0], POLLIN, 0}, {watch, POLLIN, 0}};
      for (;;) {
        if (::poll(fds, 2, 5) < 0) continue;
        if (fds[0].revents) break;
        alignas(inotify_event) char events[4096];
        const ssize_t n = ::read(watch, events, sizeof events);
        for (ssize_t at = 0; at < n;) {
          const auto* e = reinterpret_cast<const inotify_event*>(events + at);
          sweep(e->len ? e->name : "");
          at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
        if (n > 0) continue;
        DIR* d = ::opendir(cache.c_str());
        if (!d) continue;
        while (dirent* e = ::readdir(d)) sweep(e->d_name);
        ::closedir(d);
      }
      ::_exit(0);
    }
    sweepers.push_back(sweeper);
  }

  constexpr int kInstances = 100;
  std::vector<pid_t> owners;
  for (int i = 0; i < kInstances; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(release[1]);
      ::close(stop[1]);
      const std::string id = instance::id() + "\n";
      if (::write(ids[1], id.data(), id.size()) != static_cast<ssize_t>(id.size())) ::_exit(2);
      char c;
      ::read(release[0], &c, 1);  // hold the lock until the test is done
      ::_exit(0);
    }
    owners.push_back(pid);
  }
  ::close(ids[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = ::read(ids[0], buf, sizeof buf)) > 0;) {
    text.append(buf, static_cast<size_t>(n));
    if (std::count(text.begin(), text.end(), '\n') == kInstances) break;
  }
  ::close(stop[1]);
  int status = 0;
  for (pid_t pid : sweepers) ::waitpid(pid, &status, 0);

  std::set<std::string> seen;
  std::istringstream lines(text);
  for (std::string id; std::getline(lines, id);) {
    EXPECT_TRUE(seen.insert(id).second) << "duplicate id " << id;
    EXPECT_TRUE(std::filesystem::exists(lock_file(dir.path(), id))) << id;
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kInstances));
  // Each is seen alive from another process, and no lock-in-the-making is left behind.
  EXPECT_TRUE(testutil::in_child([&] {
    for (const std::string& id : seen) EXPECT_TRUE(instance::alive(id)) << id;
  }));
  for (const auto& e : std::filesystem::directory_iterator(cache))
    EXPECT_EQ(e.path().filename().string().rfind("inst-", 0), 0u) << e.path();

  ::close(release[1]);
  for (pid_t pid : owners) ::waitpid(pid, &status, 0);
  EXPECT_TRUE(testutil::in_child([&] {
    for (const std::string& id : seen) EXPECT_FALSE(instance::alive(id)) << id;
  }));
  for (const std::string& id : seen) EXPECT_FALSE(std::filesystem::exists(lock_file(dir.path(), id)));
  ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
