// Shared pieces of the editor tests: a fixture that starts the editor on a private cache folder
// with default settings, a fixed window layout and recording stand-ins for the dialogs, and
// helpers that fill documents and wait for the background job.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/doc.h"
#include "core/doc_seam.h"
#include "editor/ui_core.h"
#include "editor/ui_core_internal.h"
#include "editor/ui_core_view.h"
#include "editor/ui_layout.h"
#include "editor/ui_services.h"
#include "settings/i18n.h"
#include "settings/settings.h"
#include "tests/support/temp_dir.h"

namespace editor_test {

// A ramp of frames, channel c of frame i = (i + 1) * (c + 1) / 1e6, so every sample is distinct.
inline Channels ramp(int channels, int64_t frames) {
  Channels out(static_cast<size_t>(channels));
  for (int c = 0; c < channels; ++c) {
    auto& ch = out[static_cast<size_t>(c)];
    ch.resize(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i) ch[static_cast<size_t>(i)] = static_cast<float>(i + 1) * static_cast<float>(c + 1) / 1e6f;
  }
  return out;
}

// Puts audio into the active tab as a loaded file would and shows it.
inline void show_audio(Channels channels, int rate = 48000, const std::string& path = "") {
  codec::Audio a;
  a.rate = rate;
  a.channels = std::move(channels);
  ui::D()->adopt(std::move(a), path, codec::SourceInfo{});
  ui::st().has_doc = true;
  ui::active_tab().peaks.rebuild(*ui::D());
  ui::wave_reset_view();
}

inline int64_t length() { return ui::D()->channels.empty() ? 0 : static_cast<int64_t>(ui::D()->channels[0].size()); }

// Polls the job as the frame step does, until it was collected (at most timeout_ms).
inline bool finish_job(int timeout_ms = 20000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (ui::job_running()) {
    ui::poll_job();
    if (!ui::job_running()) break;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

struct Message {
  std::string title, text;
};

class EditorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    ::setenv("XDG_CACHE_HOME", (root_ + "/cache").c_str(), 1);
    ::setenv("SNAP_REAL_HOME", (root_ + "/home").c_str(), 1);
    std::filesystem::create_directories(root_ + "/home");
    doc::seam::set_limits(doc::seam::Limits{});
    doc::seam::set_available_ram(std::nullopt);
    doc::seam::forget_spill_dir();
    i18n::set_language("en");
    settings_ = Settings{};
    ui::init(&settings_);
    ui::Layout& l = ui::L();
    l = ui::Layout{};
    l.ruler = {54, 126, 1000, 44};
    l.marker_strip = {54, 178, 1000, 38};
    l.wave = {54, 218, 1000, 400};
    l.scrollbar = {54, 624, 1000, 14};
    l.lanes = {{54, 218, 1000, 197}, {54, 421, 1000, 197}};
    ui::interaction() = ui::Interaction{};
    doc::clipboard() = doc::Clip{};
    messages_.clear();
    confirm_ = nullptr;
    ui::Services s;
    s.open_message = [this](const std::string& title, const std::string& text) { messages_.push_back({title, text}); };
    s.open_confirm = [this](const std::string& title, const std::string& text, const std::vector<std::string>&,
                            std::function<void(int)> on_choice) {
      messages_.push_back({title, text});
      confirm_ = std::move(on_choice);
    };
    ui::install_services(s);
  }

  void TearDown() override {
    ui::shutdown();
    ui::st().tabs.clear();
    ui::install_services({});
    doc::seam::set_available_ram(std::nullopt);
    doc::seam::fail_allocation(0);
    ::unsetenv("XDG_CACHE_HOME");
    ::unsetenv("SNAP_REAL_HOME");
  }

  // The text of the one message shown since the last call, "" when none; fails on more.
  std::string take_message() {
    EXPECT_LE(messages_.size(), 1u);
    std::string t = messages_.empty() ? "" : messages_.back().text;
    messages_.clear();
    return t;
  }

  // Sets the active document's selection (both channels by default).
  static void select(int64_t a, int64_t b, int mask = 3) {
    ui::D()->selection = doc::Selection{a, b, mask};
  }

  testutil::TempDir tmp_;
  std::string root_;
  Settings settings_;
  std::vector<Message> messages_;
  std::function<void(int)> confirm_;
};

}  // namespace editor_test
