// Pinned fonts for the editor's pixel and text-width tests: a private fontconfig file in the build
// folder (DejaVu as "Sans", Noto for other scripts), then the measuring context. Called by the
// tests that draw, never at start-up: the window tests fork, and a font map made before a fork
// hangs the child.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "toolkit/gfx_cairo.h"

namespace editor_test {

inline std::string build_dir() { return std::filesystem::path(ORVL_TEST_BINARY).parent_path().string(); }

inline void pin_fonts() {
  const std::string dir = build_dir() + "/editor-fonts";
  std::filesystem::create_directories(dir + "/cache");
  const std::string conf = dir + "/fonts.conf", tmp = conf + "." + std::to_string(::getpid());
  {
    std::ofstream out(tmp);
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
           "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
           "  <dir>/usr/share/fonts/truetype/noto</dir>\n"
           "  <dir>/usr/share/fonts/opentype/noto</dir>\n"
           "  <cachedir>" << dir << "/cache</cachedir>\n"
           "  <alias binding=\"strong\"><family>Sans</family><prefer><family>DejaVu Sans</family>"
           "<family>Noto Sans</family><family>Noto Sans CJK SC</family></prefer></alias>\n"
           "</fontconfig>\n";
  }
  std::filesystem::rename(tmp, conf);
  ::setenv("FONTCONFIG_FILE", conf.c_str(), 1);
  ASSERT_TRUE(gfx::init(nullptr));
}

}  // namespace editor_test
