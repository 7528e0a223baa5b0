// The desktop-portal file chooser: the request record, start and poll on the UI thread, and the
// worker that makes one FileChooser request on its private GLib main context.
#include "dialogs/filedialog_portal.h"

#include <gio/gio.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "core/logger.h"

namespace platform {

namespace {

constexpr const char* kBusName = "org.freedesktop.portal.Desktop";
constexpr const char* kObject = "/org/freedesktop/portal/desktop";
constexpr const char* kChooser = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr int kCallTimeoutMs = 10000;
constexpr int kCloseTimeoutMs = 2000;

// One per process. The worker holds its own reference, so the record outlives a worker that is
// still waiting for the desktop when the process exits.
struct Job {
  std::thread thread;
  std::atomic<bool> running{false};
  std::atomic<bool> finished{false};
  std::atomic<bool> failed{false};
  std::vector<std::string> paths;
  std::mutex mu;
};

struct Request {
  std::string method, title, folder, name;
  std::vector<FileFilter> filters;
  bool multiple = false;
  int serial = 0;
};

// Joins a worker that has ended and lets one go that still waits, so that the process never
// ends with a joinable thread.
struct JobHolder {
  std::shared_ptr<Job> job = std::make_shared<Job>();
  ~JobHolder() {
    if (!job->thread.joinable()) return;
    if (job->running.load())
      job->thread.detach();
    else
      job->thread.join();
  }
};

std::vector<std::string> g_forced;  // guarded by the job's mutex
std::atomic<bool> g_usedPortal{false};
std::atomic<unsigned> g_answer_limit_s{1800};
int g_serial = 0;

JobHolder& holder() {
  static JobHolder h;
  return h;
}

void log_error(const char* what, GError* error) {
  logger::info(std::string("File dialog: ") + what + (error && error->message ? error->message : "?"));
  if (error) g_error_free(error);
}

// Ends a request that showed no chooser.
void end_failed(Job& job) {
  {
    std::lock_guard<std::mutex> lock(job.mu);
    job.paths.clear();
  }
  job.failed.store(true);
  job.finished.store(true);
  job.running.store(false);
}

GVariant* build_options(const Request& r) {
  GVariantBuilder opts;
  g_variant_builder_init(&opts, G_VARIANT_TYPE("a{sv}"));
  const std::string token = "orvanteli" + std::to_string(r.serial);
  g_variant_builder_add(&opts, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&opts, "{sv}", "modal", g_variant_new_boolean(TRUE));
  if (r.multiple) g_variant_builder_add(&opts, "{sv}", "multiple", g_variant_new_boolean(TRUE));
  if (!r.filters.empty()) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa(us))"));
    for (const FileFilter& f : r.filters) {
      GVariantBuilder pats;
      g_variant_builder_init(&pats, G_VARIANT_TYPE("a(us)"));
      for (const std::string& p : f.patterns) g_variant_builder_add(&pats, "(us)", 0u, p.c_str());
      g_variant_builder_add(&list, "(sa(us))", f.name.c_str(), &pats);
    }
    g_variant_builder_add(&opts, "{sv}", "filters", g_variant_builder_end(&list));
  }
  if (!r.name.empty()) g_variant_builder_add(&opts, "{sv}", "current_name", g_variant_new_string(r.name.c_str()));
  if (!r.folder.empty())
    g_variant_builder_add(&opts, "{sv}", "current_folder", g_variant_new_bytestring(r.folder.c_str()));
  return g_variant_builder_end(&opts);
}

// "/org/freedesktop/portal/desktop/request/SENDER/TOKEN", SENDER the unique name without its ':'
// and with '.' as '_'.
std::string request_path(GDBusConnection* conn, int serial) {
  std::string sender = g_dbus_connection_get_unique_name(conn) ? g_dbus_connection_get_unique_name(conn) : "";
  if (!sender.empty()) sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  return std::string(kObject) + "/request/" + sender + "/orvanteli" + std::to_string(serial);
}

// What the Response handler needs; lives on the worker's stack while its loop runs.
struct Answer {
  GMainLoop* loop = nullptr;
  std::string portal;   // unique bus name of the portal that took the request
  std::string handle;   // the request object the portal returned
  std::vector<std::string> paths;
  bool timed_out = false;
};

void on_response(GDBusConnection*, const gchar* sender, const gchar* path, const gchar*, const gchar*,
                 GVariant* params, gpointer data) {
  auto* a = static_cast<Answer*>(data);
  // Anyone may send a Response to us on the predictable path: only the portal's own counts.
  if (!sender || a->portal != sender || !path || a->handle != path) {
    logger::info(std::string("File dialog: ignored a response from ") + (sender ? sender : "?"));
    return;
  }
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) return;
  guint32 code = 0;
  GVariant* results = nullptr;
  g_variant_get(params, "(u@a{sv})", &code, &results);
  if (code == 0) {
    const gchar** uris = nullptr;
    if (g_variant_lookup(results, "uris", "^a&s", &uris)) {
      for (const gchar** u = uris; *u; ++u) {
        std::string local = local_path_of_uri(*u);
        if (!local.empty()) a->paths.push_back(std::move(local));
      }
      g_free(uris);
    }
  }
  g_variant_unref(results);
  g_main_loop_quit(a->loop);
}

gboolean on_time_out(gpointer data) {
  auto* a = static_cast<Answer*>(data);
  a->timed_out = true;
  g_main_loop_quit(a->loop);
  return G_SOURCE_REMOVE;
}

void on_vanished(GDBusConnection*, const gchar*, gpointer data) {
  g_main_loop_quit(static_cast<Answer*>(data)->loop);
}

// Sends the OpenFile/SaveFile call; the reply message (for its sender) or null with error set.
GDBusMessage* call_chooser(GDBusConnection* conn, const Request& r, const std::string& parent, GError** error) {
  GDBusMessage* msg = g_dbus_message_new_method_call(kBusName, kObject, kChooser, r.method.c_str());
  g_dbus_message_set_body(msg, g_variant_new("(ss@a{sv})", parent.c_str(), r.title.c_str(), build_options(r)));
  GDBusMessage* reply = g_dbus_connection_send_message_with_reply_sync(
      conn, msg, G_DBUS_SEND_MESSAGE_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, error);
  g_object_unref(msg);
  if (!reply) return nullptr;
  if (g_dbus_message_to_gerror(reply, error) ||
      !g_variant_is_of_type(g_dbus_message_get_body(reply), G_VARIANT_TYPE("(o)"))) {
    if (!*error) *error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "unexpected reply");
    g_object_unref(reply);
    return nullptr;
  }
  return reply;
}

std::string joined(const std::vector<std::string>& paths) {
  std::string out;
  for (const std::string& p : paths) out += (out.empty() ? "" : " \u00b7 ") + p;
  return out;
}

// Runs the loop until the answer, the portal leaving the bus, or the time limit.
void wait_for_answer(GDBusConnection* conn, GMainContext* ctx, Answer* a) {
  a->loop = g_main_loop_new(ctx, FALSE);
  GSource* limit = g_timeout_source_new_seconds(g_answer_limit_s.load());
  g_source_set_callback(limit, on_time_out, a, nullptr);
  g_source_attach(limit, ctx);
  const guint watch = g_bus_watch_name_on_connection(conn, kBusName, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                                     on_vanished, a, nullptr);
  g_main_loop_run(a->loop);
  g_bus_unwatch_name(watch);
  g_source_destroy(limit);
  g_source_unref(limit);
  if (a->timed_out) {
    logger::info("File dialog: no answer after 30 min - closing it");
    GVariant* r = g_dbus_connection_call_sync(conn, kBusName, a->handle.c_str(), kRequest, "Close", nullptr, nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, kCloseTimeoutMs, nullptr, nullptr);
    if (r) g_variant_unref(r);
  }
  g_main_loop_unref(a->loop);
  a->loop = nullptr;
}

void run_portal(std::shared_ptr<Job> job, Request r) {
  if (std::getenv("ORVL_NO_PORTAL")) {
    logger::info("File dialog: ORVL_NO_PORTAL set - no dialog");
    end_failed(*job);
    return;
  }
  GError* error = nullptr;
  GDBusConnection* conn = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!conn) {
    log_error("no session bus: ", error);
    end_failed(*job);
    return;
  }
  g_dbus_connection_set_exit_on_close(conn, FALSE);  // a bus that goes away must not end the editor
  Answer answer;
  answer.handle = request_path(conn, r.serial);
  GMainContext* ctx = g_main_context_new();
  g_main_context_push_thread_default(ctx);
  const guint sub1 = g_dbus_connection_signal_subscribe(conn, nullptr, kRequest, "Response", answer.handle.c_str(),
                                                        nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response, &answer, nullptr);
  const char* env_parent = std::getenv("ORVL_PARENT_WINDOW");
  const std::string parent = env_parent ? env_parent : "";
  logger::info("File dialog: " + r.method + ", parent window " + (parent.empty() ? "(none)" : parent));
  GDBusMessage* reply = call_chooser(conn, r, parent, &error);
  if (!reply) {
    log_error("portal does not answer: ", error);
    g_dbus_connection_signal_unsubscribe(conn, sub1);
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
    g_object_unref(conn);
    end_failed(*job);
    return;
  }
  const gchar* handle = nullptr;
  g_variant_get(g_dbus_message_get_body(reply), "(&o)", &handle);
  answer.portal = g_dbus_message_get_sender(reply) ? g_dbus_message_get_sender(reply) : "";
  guint sub2 = 0;
  if (handle && answer.handle != handle) {
    logger::info(std::string("File dialog: portal response path: ") + handle + " (computed was " + answer.handle + ")");
    answer.handle = handle;
    sub2 = g_dbus_connection_signal_subscribe(conn, nullptr, kRequest, "Response", handle, nullptr,
                                              G_DBUS_SIGNAL_FLAGS_NONE, on_response, &answer, nullptr);
  }
  g_object_unref(reply);
  g_usedPortal.store(true);

  wait_for_answer(conn, ctx, &answer);

  g_main_context_pop_thread_default(ctx);
  g_dbus_connection_signal_unsubscribe(conn, sub1);
  if (sub2) g_dbus_connection_signal_unsubscribe(conn, sub2);
  g_main_context_unref(ctx);
  g_object_unref(conn);
  logger::info(answer.paths.empty() ? std::string("File dialog: cancelled")
                                    : "File dialog: chosen: " + joined(answer.paths));
  {
    std::lock_guard<std::mutex> lock(job->mu);
    job->paths = std::move(answer.paths);
  }
  job->finished.store(true);
  job->running.store(false);
}

void start(const char* method, const std::string& title, const std::vector<FileFilter>& filters,
           const std::string& folder, const std::string& name, bool multiple) {
  std::shared_ptr<Job> job = holder().job;
  if (job->running.load()) return;
  if (job->thread.joinable()) job->thread.join();
  job->finished.store(false);
  job->failed.store(false);
  job->running.store(true);
  {
    std::lock_guard<std::mutex> lock(job->mu);
    job->paths.clear();
  }
  Request r{method, title, folder, name, filters, multiple, ++g_serial};
  job->thread = std::thread(run_portal, job, std::move(r));
}

}  // namespace

void startOpenDialog(const std::string& title, const std::vector<FileFilter>& filters, const std::string& folder,
                     bool multiple) {
  start("OpenFile", title, filters, folder, "", multiple);
}

void startSaveDialog(const std::string& title, const std::vector<FileFilter>& filters, const std::string& folder,
                     const std::string& name) {
  start("SaveFile", title, filters, folder, name, false);
}

DialogPoll pollDialog(std::vector<std::string>* paths) {
  Job& job = *holder().job;
  {
    std::lock_guard<std::mutex> lock(job.mu);
    if (!g_forced.empty()) {
      if (paths) *paths = g_forced;
      g_forced.clear();
      job.finished.store(false);
      return poll_chosen;
    }
  }
  if (job.running.load()) return poll_open;
  if (!job.finished.load()) return poll_idle;
  if (job.thread.joinable()) job.thread.join();
  job.finished.store(false);
  std::vector<std::string> got;
  {
    std::lock_guard<std::mutex> lock(job.mu);
    got = job.paths;
  }
  if (got.empty()) return job.failed.load() ? poll_failed : poll_cancelled;
  if (paths) *paths = std::move(got);
  return poll_chosen;
}

DialogPoll pollDialog(std::string* path) {
  std::vector<std::string> paths;
  const DialogPoll r = pollDialog(&paths);
  if (r == poll_chosen && !paths.empty() && path) *path = paths.front();
  return r;
}

void setForcedDialogResult(const std::vector<std::string>& paths) {
  Job& job = *holder().job;
  {
    std::lock_guard<std::mutex> lock(job.mu);
    g_forced = paths;
  }
  job.finished.store(true);
  job.running.store(false);
}

void setForcedDialogResult(const std::string& path) { setForcedDialogResult(std::vector<std::string>{path}); }

bool fileDialogUsesPortal() { return g_usedPortal.load(); }

std::string local_path_of_uri(const std::string& uri) {
  gchar* host = nullptr;
  gchar* file = g_filename_from_uri(uri.c_str(), &host, nullptr);
  std::string out;
  if (file && (!host || std::string(host) == "localhost")) out = file;
  g_free(file);
  g_free(host);
  return out;
}

namespace detail {
void set_answer_limit(unsigned seconds) { g_answer_limit_s.store(seconds); }
}  // namespace detail

}  // namespace platform
