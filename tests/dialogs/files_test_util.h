// Shared pieces of the file-flow tests: the editor fixture with the file flows installed, sound
// files made by the outside tools, and reading files back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dialogs/ui_files.h"
#include "editor/ui_core_text.h"
#include "tests/editor/editor_test_util.h"
#include "tests/support/process_util.h"

namespace files_test {

using testutil::read_text;

class FilesFixture : public editor_test::EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    ui::install_file_flows();
    dir_ = root_ + "/files";
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    ui::files::forget_after_save();
    EditorFixture::TearDown();
  }

  // Runs an outside tool; fails the test when it does not succeed.
  static void tool(std::vector<std::string> argv) {
    if (argv[0].find('/') == std::string::npos) argv[0] = "/usr/bin/" + argv[0];
    const testutil::Result r = testutil::run_program(argv);
    ASSERT_EQ(r.status, 0) << argv[0] << ": " << r.err;
  }
  // A one-second 440 Hz stereo tone at rate written by sox as path.
  std::string tone(const std::string& name, int rate = 44100, int channels = 2, const char* seconds = "1") {
    const std::string path = dir_ + "/" + name;
    tool({"sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b", "16", path, "synth", seconds,
          "sine", "440", "vol", "0.5"});
    return path;
  }
  std::string dir_;
};

}  // namespace files_test
