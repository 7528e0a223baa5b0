// The system description on fixture folders (os-release, cpuinfo, meminfo, asound, drm, the dpkg,
// rpm and pacman answers) and once on the machine itself.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "crash/ovcrash_sysinfo.h"
#include "crash/ovcrash_sysinfo_internal.h"
#include "tests/support/process_util.h"

namespace {

namespace fs = std::filesystem;
namespace si = ovcrash::sysinfo;
using testutil::TempDir;

// Sets or (value null) removes variables for the life of the object, restoring them afterwards.
class Env {
 public:
  Env(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (const auto& [name, value] : vars) {
      const char* old = std::getenv(name);
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      if (value)
        ::setenv(name, value, 1);
      else
        ::unsetenv(name);
    }
  }
  ~Env() {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};


void put(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  testutil::write_text(path, text);
}

TEST(SystemDescription, OsReleaseValues) {
  struct Case {
    const char* content;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"PRETTY_NAME=\"Fedora Linux 40 (Workstation Edition)\"\n", "PRETTY_NAME", "Fedora Linux 40 (Workstation Edition)"},
      {"NAME='Arch'\n", "NAME", "Arch"},
      {"ID=\"open\n", "ID", "ope"},  // an opening quote loses the last character all the same
      {"ID=\"\n", "ID", "\""},        // a single quote character stays
      {" ID=x\nID=y\n", "ID", "y"},   // a key after a blank is not found
      {"ID=first\nID=second\n", "ID", "first"},
      {"ID_LIKE=debian\n", "ID", ""},
      {"VERSION_ID=12\n", "VERSION", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(si::os_value(c.content, c.key), c.value) << c.content;
}

TEST(SystemDescription, OsLineByInstallationKind) {
  TempDir dir;
  const std::string fedora =
      "NAME=Fedora\nPRETTY_NAME=\"Fedora Linux 40 (Workstation Edition)\"\nID=fedora\nVERSION_ID=40\n";
  const std::string ubuntu = "PRETTY_NAME=\"Ubuntu 24.04.1 LTS\"\nID=ubuntu\nVERSION_ID=24.04\nID_LIKE=debian\n";
  struct Case {
    const char* snap;
    const char* flatpak;
    std::vector<std::pair<const char*, std::string>> files;
    const char* line;
  };
  const Case cases[] = {
      {nullptr, nullptr, {{"/etc/os-release", fedora}}, "Fedora Linux 40 (Workstation Edition) (fedora 40)"},
      {nullptr, nullptr, {{"/usr/lib/os-release", ubuntu}}, "Ubuntu 24.04.1 LTS (ubuntu 24.04, like debian)"},
      {nullptr, nullptr, {{"/etc/os-release", "NAME=x\n"}}, " ()"},
      {nullptr, nullptr, {}, "unknown"},
      {"/snap/x", nullptr, {{"/var/lib/snapd/hostfs/etc/os-release", ubuntu}, {"/etc/os-release", fedora}},
       "Ubuntu 24.04.1 LTS (ubuntu 24.04, like debian)"},
      {nullptr, "org.x", {{"/run/host/usr/lib/os-release", fedora}}, "Fedora Linux 40 (Workstation Edition) (fedora 40)"},
      {nullptr, "org.x", {{"/etc/os-release", "PRETTY_NAME=\"GNOME runtime\"\n"}},
       "host not readable from the sandbox; sandbox: GNOME runtime"},
      {nullptr, "org.x", {}, "unknown"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string root = dir / std::to_string(n++);
    fs::create_directories(root);
    for (const auto& [path, text] : c.files) put(root + path, text);
    const Env env{{"SNAP", c.snap}, {"FLATPAK_ID", c.flatpak}, {"APPDIR", nullptr}};
    EXPECT_EQ(si::os_line(root), c.line) << root;
  }
}

TEST(SystemDescription, ProcessorMemoryAndSession) {
  TempDir dir;
  const long threads = ::sysconf(_SC_NPROCESSORS_ONLN);
  put(dir / "a/proc/cpuinfo",
      "processor\t: 0\nmodel name\t: AMD Ryzen 7 5800X 8-Core Processor  \nprocessor\t: 1\nmodel name\t: other\n");
  put(dir / "b/proc/cpuinfo", "processor\t: 0\nBogoMIPS\t: 48.00\nCPU implementer\t: 0x41\n");
  EXPECT_EQ(si::cpu_line(dir / "a"), "AMD Ryzen 7 5800X 8-Core Processor, " + std::to_string(threads) + " threads");
  EXPECT_EQ(si::cpu_line(dir / "b"), "unknown, " + std::to_string(threads) + " threads");
  EXPECT_EQ(si::cpu_line(dir / "none"), "unknown");

  put(dir / "a/proc/meminfo", "MemTotal:       16252928 kB\nMemFree: 1 kB\nMemAvailable:    10113024 kB\n");
  put(dir / "b/proc/meminfo", "MemFree: 1 kB\nMemAvailable:    2048000 kB\n");
  put(dir / "c/proc/meminfo", "MemTotal: 2048 kB\n");
  EXPECT_EQ(si::memory_line(dir / "a"), "15872 MB, available 9876 MB");
  EXPECT_EQ(si::memory_line(dir / "b"), "unknown, available 2000 MB");
  EXPECT_EQ(si::memory_line(dir / "c"), "2 MB");
  EXPECT_EQ(si::memory_line(dir / "none"), "unknown");

  {
    const Env env{{"XDG_CURRENT_DESKTOP", "GNOME"}, {"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"},
                  {"DISPLAY", ":0"}, {"LANG", "de_DE.UTF-8"}};
    EXPECT_EQ(si::session_line(), "Session: desktop GNOME, type wayland, Wayland wayland-0, X :0, lang de_DE.UTF-8");
  }
  const Env empty{{"XDG_CURRENT_DESKTOP", ""}, {"XDG_SESSION_TYPE", nullptr}, {"WAYLAND_DISPLAY", ""},
                  {"DISPLAY", nullptr}, {"LANG", nullptr}};
  EXPECT_EQ(si::session_line(), "Session: desktop ?, type ?, lang ?");
  EXPECT_EQ(si::trim(" \tx y \t\n\n"), "x y");
  EXPECT_EQ(si::trim("x\r\n"), "x\r");
}

TEST(SystemDescription, SoundCards) {
  TempDir dir;
  put(dir / "two/proc/asound/cards",
      " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n                      HDA Intel PCH at 0xf7f10000 irq 33\n"
      " 1 [Device         ]: USB-Audio - USB Audio Device\n                      C-Media USB Audio at usb-1, full speed\n");
  put(dir / "none/proc/asound/cards", "--- no soundcards ---\n");
  put(dir / "empty/proc/asound/cards", "");
  EXPECT_EQ(si::alsa_cards(dir / "two"),
            (std::vector<std::string>{"ALSA card 0 [PCH            ]: HDA-Intel - HDA Intel PCH",
                                      "ALSA card 1 [Device         ]: USB-Audio - USB Audio Device"}));
  EXPECT_EQ(si::alsa_cards(dir / "none"), std::vector<std::string>{"ALSA cards: none"});
  EXPECT_EQ(si::alsa_cards(dir / "empty"), std::vector<std::string>{"ALSA cards: not readable"});
  EXPECT_EQ(si::alsa_cards(dir / "missing"), std::vector<std::string>{"ALSA cards: not readable"});
}

TEST(SystemDescription, GraphicsAdapters) {
  TempDir dir;
  const std::string drm = dir / "sys/class/drm";
  auto card = [&](const std::string& name, std::vector<std::pair<const char*, const char*>> files, const char* driver) {
    fs::create_directories(drm + "/" + name + "/device");
    for (const auto& [file, text] : files) put(drm + "/" + name + "/device/" + file, text);
    if (driver) fs::create_symlink(driver, drm + "/" + name + "/device/driver");
  };
  card("card1", {{"vendor", "0x10de\n"}, {"device", "0x1c82\n"}, {"subsystem_vendor", "0x1458\n"},
                 {"subsystem_device", "0x3763\n"}, {"boot_vga", "0\n"}},
       "../../../../bus/pci/drivers/nvidia");
  card("card0", {{"vendor", "0x8086\n"}, {"device", "0x3e92\n"}, {"subsystem_vendor", "0x1028\n"},
                 {"subsystem_device", "0x085a\n"}, {"boot_vga", "1\n"}},
       "../../../bus/pci/drivers/i915");
  card("card10", {{"subsystem_device", "0x1\n"}}, nullptr);  // no ids, no subsystem vendor, no driver
  card("card", {{"vendor", "0x1af4"}, {"device", "0x1050"}}, "virtio_gpu");
  fs::create_directories(drm + "/card0-eDP-1");
  fs::create_directories(drm + "/renderD128");
  fs::create_directories(drm + "/version");
  EXPECT_EQ(si::gpu_lines(dir.path()),
            (std::vector<std::string>{"GPU card: PCI 0x1af4:0x1050, driver virtio_gpu",
                                      "GPU card0: PCI 0x8086:0x3e92 (subsystem 0x1028:0x085a), driver i915, boot_vga",
                                      "GPU card1: PCI 0x10de:0x1c82 (subsystem 0x1458:0x3763), driver nvidia",
                                      "GPU card10: PCI :, driver ?"}));
  fs::create_directories(dir / "empty/sys/class/drm/renderD128");
  EXPECT_EQ(si::gpu_lines(dir / "empty"), std::vector<std::string>{"GPUs: none in /sys/class/drm"});
  EXPECT_EQ(si::gpu_lines(dir / "missing"), std::vector<std::string>{"GPUs: /sys/class/drm not readable"});
}

TEST(PackageDetection, SandboxesAndAppImage) {
  TempDir dir;
  put(dir / ".flatpak-info",
      "[Application]\nname=org.example.Orvantel\n[Instance]\nbranch=stable\napp-commit=" + std::string(64, 'a') +
          "\n[Runtime]\nbranch=23.08\napp-commit=short\n");
  struct Case {
    std::vector<std::pair<const char*, const char*>> env;
    std::string root;
    const char* line;
  };
  const Case cases[] = {
      {{{"SNAP", "/snap/orvantel/42"}, {"SNAP_INSTANCE_NAME", "orvantel"}, {"SNAP_VERSION", "1.0.1"}, {"SNAP_REVISION", "42"}},
       dir.path(), "snap orvantel 1.0.1 rev 42"},
      {{{"SNAP", "/snap/orvantel/42"}, {"SNAP_INSTANCE_NAME", "orvantel"}, {"SNAP_VERSION", nullptr}, {"SNAP_REVISION", ""}},
       dir.path(), "snap orvantel  rev "},
      {{{"SNAP", nullptr}, {"FLATPAK_ID", "org.example.Orvantel"}}, dir.path(),
       "flatpak org.example.Orvantel branch stable commit aaaaaaaaaaaa branch 23.08 commit short"},
      {{{"SNAP", nullptr}, {"FLATPAK_ID", "org.example.Orvantel"}}, dir / "none", "flatpak org.example.Orvantel"},
      {{{"SNAP", nullptr}, {"FLATPAK_ID", nullptr}, {"APPDIR", "/tmp/.mount_x"}, {"APPIMAGE", "/home/u/Orvantel.AppImage"}},
       dir.path(), "appimage /home/u/Orvantel.AppImage"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(testutil::in_child([&] {
      for (const auto& [name, value] : c.env)
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
      EXPECT_EQ(si::package_line(c.root, "/usr/bin/orvantel"), c.line);
    }));
  }
}

// A plain installation: the dpkg, rpm and pacman answers of a fixture root, in that order.
class PlainPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"SNAP", "FLATPAK_ID", "APPDIR"}) ::unsetenv(name);
  }
  void rpm(const std::string& script) {
    put(dir / "usr/bin/rpm", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir / "rpm-args" + "'\n" + script);
    fs::permissions(dir / "usr/bin/rpm", fs::perms::owner_all);
  }
  TempDir dir;
};

TEST_F(PlainPackage, Dpkg) {
  put(dir / "var/lib/dpkg/status",
      "Package: libfoo\nStatus: install ok installed\nVersion: 9.9\n\nPackage: orvantel\nArchitecture: amd64\n"
      "Version: 1.0.1-1\nDescription: x\n\nPackage: other\nVersion: 3\n");
  put(dir / "var/lib/dpkg/info/orvantel:amd64.list", "/.\n/usr\n/usr/bin\n/usr/bin/orvantel\n");
  put(dir / "var/lib/dpkg/info/libfoo:i386.list", "/usr/lib/libfoo.so.1\n/opt/foo/tool\n");
  put(dir / "var/lib/dpkg/info/orvantel.md5sums", "/usr/bin/orvantel-not-a-list\n");
  EXPECT_EQ(si::from_dpkg(dir.path(), "/usr/bin/orvantel", "orvantel"), "deb orvantel 1.0.1-1");
  EXPECT_EQ(si::from_dpkg(dir.path(), "/usr/bin/orvantel", ""), "deb orvantel 1.0.1-1");  // by the full scan
  EXPECT_EQ(si::from_dpkg(dir.path(), "/opt/foo/tool", "orvantel"), "deb libfoo 9.9");
  EXPECT_EQ(si::from_dpkg(dir.path(), "/usr/bin/other", "orvantel"), "");
  EXPECT_EQ(si::package_line(dir.path(), "/usr/bin/orvantel"), "deb orvantel 1.0.1-1 (/usr/bin/orvantel)");
  put(dir / "var/lib/dpkg/info/other.list", "/usr/bin/other\n");
  EXPECT_EQ(si::from_dpkg(dir.path(), "/usr/bin/other", ""), "deb other 3");
  put(dir / "var/lib/dpkg/info/nover.list", "/usr/bin/nover\n");
  EXPECT_EQ(si::from_dpkg(dir.path(), "/usr/bin/nover", ""), "deb nover");
}

TEST_F(PlainPackage, RpmAnswers) {
  const std::string exe = "/opt/it's \"odd\" $(x) & ;|.bin";
  struct Case {
    const char* script;
    const char* line;
  };
  const Case cases[] = {
      {"printf 'orvantel 1.0.1-1.fc40\\n'\n", "rpm orvantel 1.0.1-1.fc40"},
      {"printf 'orvantel 1.0.1-1\\n'; exit 1\n", "unpackaged"},
      {"printf 'file %s is not owned by any package\\n' \"$4\"\n", "unpackaged"},
      {"exit 0\n", "unpackaged"},
      {"exec sleep 30\n", "unpackaged"},  // a hanging database is given 3 s
  };
  for (const Case& c : cases) {
    rpm(c.script);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(si::package_line(dir.path(), exe), std::string(c.line) + " (" + exe + ")") << c.script;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6)) << c.script;
    EXPECT_EQ(testutil::read_text(dir / "rpm-args"), "-qf\n--qf\n%{NAME} %{VERSION}-%{RELEASE}\n" + exe + "\n");
  }
}

TEST_F(PlainPackage, PacmanAndNothing) {
  fs::create_directories(dir / "var/lib/pacman/local/.hidden");
  put(dir / "var/lib/pacman/local/.hidden/files", "usr/bin/orvantel\n");
  put(dir / "var/lib/pacman/local/glibc-2.39-1/files", "%FILES%\nusr/lib/libc.so.6\n");
  put(dir / "var/lib/pacman/local/orvantel-1.0.1-1/files", "%FILES%\nusr/\nusr/bin/\nusr/bin/orvantel\n");
  EXPECT_EQ(si::package_line(dir.path(), "/usr/bin/orvantel"), "arch orvantel-1.0.1-1 (/usr/bin/orvantel)");
  EXPECT_EQ(si::package_line(dir.path(), "/opt/orvantel/orvantel"), "unpackaged (/opt/orvantel/orvantel)");
  EXPECT_EQ(si::package_line(dir.path(), ""), "unpackaged ()");
}

TEST(SystemDescription, ThisMachine) {
  const std::vector<std::string> lines = ovcrash::system_lines();
  const char* labels[] = {"OS: ", "Kernel: Linux ", "glibc: ", "CPU: ", "RAM: ", "Session: desktop ", "Package: ", "ALSA card"};
  ASSERT_GE(lines.size(), std::size(labels));
  for (size_t i = 0; i < std::size(labels); ++i) EXPECT_EQ(lines[i].rfind(labels[i], 0), 0u) << lines[i];
  for (size_t i = std::size(labels); i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("ALSA card ", 0), 0u) << lines[i];
  EXPECT_NE(lines[6].find(std::string("(").append(si::self_exe()).append(")")), std::string::npos) << lines[6];
  const std::vector<std::string> gpus = ovcrash::gpu_lines();
  ASSERT_FALSE(gpus.empty());
  for (const std::string& line : gpus) EXPECT_EQ(line.rfind("GPU", 0), 0u) << line;
}

}  // namespace
