// Pinned fonts for the editor's pixel and text-width tests: a private fontconfig file in the build
// folder (DejaVu as "Sans", Noto for other scripts), then the measuring context. Called by the
// tests that draw, never at start-up: the window tests fork, and a font map made before a fork
// hangs the child.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/pinned_fonts.h"
#include "toolkit/gfx_cairo.h"

namespace editor_test {

inline std::string build_dir() { return std::filesystem::path(ORVL_TEST_BINARY).parent_path().string(); }

inline void pin_fonts() {
  const std::string conf = testutil::write_fonts_conf(build_dir() + "/editor-fonts");
  ::setenv("FONTCONFIG_FILE", conf.c_str(), 1);
  ASSERT_TRUE(gfx::init(nullptr));
}

}  // namespace editor_test
