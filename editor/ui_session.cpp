// The session (open tabs remembered across runs), the open queue that reopens them and opens
// named files one per frame, the start-up entry points and the quit flow.
#include "editor/ui_session.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <set>
#include <vector>

#include "editor/platform.h"
#include "editor/ui_core_cmd.h"
#include "editor/ui_core.h"
#include "editor/ui_core_text.h"
#include "editor/ui_dialog.h"
#include "editor/ui_services.h"
#include "settings/settings.h"
#include "sound/audio_pulse.h"

namespace ui {

namespace {

constexpr size_t kMaxSessionTabs = 40;

struct Queued {
  SessionTab entry;
  bool from_session = true;
};

std::vector<Queued> g_restore;
int g_restore_cur = -1;
bool g_restoring = false;
bool g_open_last = false;
bool g_secondary = false;

// The quit flow's open question (by the dialog it pushed) and the documents discarded so far in
// this flow; a cancelled flow forgets them, so they are asked about again next time.
const Dialog* g_quit_question = nullptr;
unsigned g_quit_flow = 0;
std::set<const doc::Document*> g_quit_discarded;

bool path_exists(const std::string& path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0 || errno != ENOENT;
}

bool tab_shows(size_t i) { return static_cast<int>(i) == st().active ? st().has_doc : st().tabs[i]->has_doc; }

// The session entry of tab i, false when the tab is left out.
bool session_entry(size_t i, SessionTab* e) {
  const State& s = st();
  const Tab& tab = *s.tabs[i];
  const bool active = static_cast<int>(i) == s.active;
  if (tab.document && !tab.document->path.empty() && tab_shows(i)) {
    e->path = tab.document->path;
    e->view_start = active ? s.view_start : tab.view_start;
    e->samples_per_px = active ? s.samples_per_px : tab.samples_per_px;
    e->sel_start = tab.document->selection.start;
    e->sel_end = tab.document->selection.end;
    return true;
  }
  if (!tab.pending_path.empty()) {
    *e = SessionTab{};
    e->path = tab.pending_path;
    return true;
  }
  return false;
}

void finish_restore() {
  g_restoring = false;
  if (!g_open_last && g_restore_cur >= 0 && g_restore_cur < static_cast<int>(st().tabs.size()))
    switch_tab(g_restore_cur);
  g_open_last = false;
}

void open_missing(const std::string& path) {
  target_tab_for_new_content();
  active_tab().pending_path = path;
  st().has_doc = false;
  set_status(fmt("status.session_missing", name_text(file_part(path))), 8000);
}

// The first tab, in strip order, whose shown document is unsaved and not yet discarded.
int first_unsaved() {
  const State& s = st();
  for (size_t i = 0; i < s.tabs.size(); ++i) {
    const doc::Document* d = s.tabs[i]->document.get();
    if (d && tab_shows(i) && d->dirty && !g_quit_discarded.count(d)) return static_cast<int>(i);
  }
  return -1;
}

bool holds_document(const doc::Document* d) {
  for (const auto& tab : st().tabs)
    if (tab->document.get() == d) return true;
  return false;
}

}  // namespace

void persist() {
  Settings* settings = st().settings;
  if (!settings) return;
  if (g_secondary) {
    const Settings on_disk = settings::load();
    settings->sessions = on_disk.sessions;
    settings->session_cur = on_disk.session_cur;
    settings::save(*settings);
    return;
  }
  settings->sessions.clear();
  int cur = 0;
  for (size_t i = 0; i < st().tabs.size() && settings->sessions.size() < kMaxSessionTabs; ++i) {
    SessionTab e;
    if (!session_entry(i, &e)) continue;
    if (static_cast<int>(i) == st().active) cur = static_cast<int>(settings->sessions.size());
    settings->sessions.push_back(std::move(e));
  }
  settings->session_cur = cur;
  settings::save(*settings);
}

void restore_session() {
  const Settings* settings = st().settings;
  if (!settings) return;
  std::vector<Queued> queue;
  for (const SessionTab& e : settings->sessions) queue.push_back({e, true});
  for (Queued& q : g_restore) queue.push_back(std::move(q));
  g_restore = std::move(queue);
  g_restore_cur = settings->session_cur;
  g_restoring = !g_restore.empty();
}

void set_secondary_instance() { g_secondary = true; }

void queue_open_path(const std::string& path) {
  Queued q;
  q.entry.path = path;
  q.from_session = false;
  g_restore.push_back(std::move(q));
  g_restoring = true;
  g_open_last = true;
}

void open_path(const std::string& path) { queue_open_path(path); }

void restore_session_step() {
  if (!g_restoring || job_running() || audio::recording() || dialog_open()) return;
  if (g_restore.empty()) {
    finish_restore();
    return;
  }
  const Queued q = std::move(g_restore.front());
  g_restore.erase(g_restore.begin());
  if (!q.from_session) {
    file_load(q.entry.path, nullptr, false);
  } else if (path_exists(q.entry.path)) {
    file_load(q.entry.path, &q.entry, true);
  } else {
    open_missing(q.entry.path);
  }
}

void set_crash_report(const std::string& text) {
  st().crash_report = text;
  open_crash_notice();
}

void show_message(const std::string& title, const std::string& text) { open_message(title, text); }

bool request_quit() {
  if (g_quit_question) {
    if (dialog_on_stack(g_quit_question)) return false;  // its question is still waiting
    g_quit_question = nullptr;                           // cancelled: start afresh
    g_quit_discarded.clear();
  }
  if (job_running()) return false;
  if (audio::recording()) {
    run(cmd_record);
    if (job_running() || audio::recording()) return false;
  }
  const int tab = first_unsaved();
  if (tab < 0) {
    g_quit_discarded.clear();
    platform::quit();
    return true;
  }
  switch_tab(tab);
  const doc::Document* target = D();
  const unsigned flow = ++g_quit_flow;
  auto answered = std::make_shared<bool>(false);
  ask_save_then([target, flow, answered] {
    *answered = true;
    if (flow != g_quit_flow) return;
    g_quit_question = nullptr;
    // Still unsaved after the answer: discarded for this quit, not marked saved.
    if (holds_document(target) && target->dirty) g_quit_discarded.insert(target);
    request_quit();
  });
  if (!*answered) g_quit_question = top_dialog();
  return false;
}

}  // namespace ui
