// A private D-Bus session (the system's dbus-daemon with a configuration that activates nothing)
// and a test portal of our own on it: it owns org.freedesktop.portal.Desktop and answers each
// FileChooser call from a script, as a desktop portal does: the request handle
// /org/freedesktop/portal/desktop/request/SENDER/TOKEN returned at once, then the Response signal
// from its own unique name on that path, addressed to the caller.
// Threads: the test thread starts, stops and reads the peer; the peer answers on a thread of its
// own, so seen() and closes() may be read while a call is under way.
// Units: milliseconds for a script's delay.
// Failure: Bus::start() returns false when the daemon gives no address; a call beyond the
// scripts is answered as a default Script does (code 0, no files).
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace portal_test {

// dbus-daemon on a private socket; started and stopped by pid.
class Bus {
 public:
  bool start(const std::string& folder) {
    const std::string conf = folder + "/bus.conf";
    std::ofstream(conf) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:dir="
                        << folder
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n";
    int fds[2];
    if (::pipe(fds) != 0) return false;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the test process
      ::close(fds[0]);
      const std::string conf_arg = "--config-file=" + conf;
      const std::string addr_arg = "--print-address=" + std::to_string(fds[1]);
      ::execl("/usr/bin/dbus-daemon", "dbus-daemon", conf_arg.c_str(), "--nofork", addr_arg.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    char buf[512];
    std::string line;
    ssize_t n;
    while (line.find('\n') == std::string::npos && (n = ::read(fds[0], buf, sizeof buf)) > 0)
      line.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    if (line.empty()) return false;
    address_ = line.substr(0, line.find('\n'));
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    return true;
  }
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// What the test portal does with one call.
struct Script {
  enum class Then { answer, nothing, leave };
  Then then = Then::answer;
  unsigned code = 0;
  std::vector<std::string> uris;
  int delay_ms = 20;
  bool forge_first = false;  // another client sends a Response to the caller before the real one
};

// What the test portal saw of one call.
struct Seen {
  std::string method, parent, title, options;  // options as GVariant text
  std::string handle;
};

class Peer {
 public:
  // Runs the portal on its own thread with its own connection; returns when it owns the name.
  void start(const std::string& address, std::vector<Script> scripts) {
    scripts_ = std::move(scripts);
    address_ = address;
    thread_ = std::thread([this] { run(); });
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return ready_; });
  }
  void stop() {
    if (!thread_.joinable()) return;
    g_main_context_invoke(ctx_, [](gpointer d) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(d));
      return G_SOURCE_REMOVE;
    }, loop_);
    thread_.join();
  }
  ~Peer() { stop(); }

  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }
  int closes() const { return closes_.load(); }

 private:
  static constexpr const char* kXml =
      "<node><interface name='org.freedesktop.portal.FileChooser'>"
      "<method name='OpenFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
      "<method name='SaveFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
      "</interface><interface name='org.freedesktop.portal.Request'><method name='Close'/></interface></node>";

  struct Pending {
    Peer* peer;
    std::string to, handle;
    Script script;
  };

  GDBusConnection* connect() {
    return g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }

  static void emit(GDBusConnection* conn, const Pending& p, unsigned code, const std::vector<std::string>& uris) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (const auto& u : uris) g_variant_builder_add(&list, "s", u.c_str());
    GVariantBuilder res;
    g_variant_builder_init(&res, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&res, "{sv}", "uris", g_variant_builder_end(&list));
    g_dbus_connection_emit_signal(conn, p.to.c_str(), p.handle.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(ua{sv})", code, &res), nullptr);
    g_dbus_connection_flush_sync(conn, nullptr, nullptr);
  }

  static gboolean act(gpointer data) {
    auto* p = static_cast<Pending*>(data);
    Peer* self = p->peer;
    if (p->script.then == Script::Then::answer) {
      emit(self->conn_, *p, p->script.code, p->script.uris);
    } else if (p->script.then == Script::Then::leave) {
      GVariant* r = g_dbus_connection_call_sync(self->conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ReleaseName",
                                                g_variant_new("(s)", "org.freedesktop.portal.Desktop"), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      if (r) g_variant_unref(r);
    }
    delete p;
    return G_SOURCE_REMOVE;
  }

  static void on_call(GDBusConnection*, const gchar* sender, const gchar* path, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* inv, gpointer data) {
    auto* self = static_cast<Peer*>(data);
    if (std::string(method) == "Close") {
      self->closes_.fetch_add(1);
      g_dbus_method_invocation_return_value(inv, nullptr);
      return;
    }
    (void)path;
    const gchar *parent = nullptr, *title = nullptr;
    GVariant* opts = nullptr;
    g_variant_get(params, "(&s&s@a{sv})", &parent, &title, &opts);
    const gchar* token = "t";
    g_variant_lookup(opts, "handle_token", "&s", &token);
    std::string who = sender + 1;
    for (char& c : who)
      if (c == '.') c = '_';
    const std::string handle = std::string("/org/freedesktop/portal/desktop/request/") + who + "/" + token;
    gchar* text = g_variant_print(opts, FALSE);
    Script script;
    {
      std::lock_guard<std::mutex> lock(self->mu_);
      self->seen_.push_back({method, parent, title, text, handle});
      const size_t i = self->seen_.size() - 1;
      script = i < self->scripts_.size() ? self->scripts_[i] : Script{};
    }
    g_free(text);
    g_variant_unref(opts);
    g_dbus_connection_register_object(self->conn_, handle.c_str(), self->info_->interfaces[1], &self->vtable_, self,
                                      nullptr, nullptr);
    g_dbus_method_invocation_return_value(inv, g_variant_new("(o)", handle.c_str()));
    auto* p = new Pending{self, sender, handle, script};
    if (script.forge_first) {
      GDBusConnection* forger = self->connect();
      emit(forger, *p, 0, {"file:///forged.wav"});
      g_object_unref(forger);
    }
    if (script.then == Script::Then::nothing) {
      delete p;
      return;
    }
    GSource* s = g_timeout_source_new(static_cast<guint>(script.delay_ms));
    g_source_set_callback(s, act, p, nullptr);
    g_source_attach(s, self->ctx_);
    g_source_unref(s);
  }

  void run() {
    ctx_ = g_main_context_new();
    g_main_context_push_thread_default(ctx_);
    loop_ = g_main_loop_new(ctx_, FALSE);
    conn_ = connect();
    info_ = g_dbus_node_info_new_for_xml(kXml, nullptr);
    vtable_ = GDBusInterfaceVTable{on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(conn_, "/org/freedesktop/portal/desktop", info_->interfaces[0], &vtable_, this,
                                      nullptr, nullptr);
    GVariant* r = g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName",
                                              g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (r) g_variant_unref(r);
    {
      std::lock_guard<std::mutex> lock(mu_);
      ready_ = true;
    }
    cv_.notify_all();
    g_main_loop_run(loop_);
    g_dbus_connection_close_sync(conn_, nullptr, nullptr);
    g_object_unref(conn_);
    g_dbus_node_info_unref(info_);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(ctx_);
    g_main_context_unref(ctx_);
  }

  std::vector<Script> scripts_;
  std::string address_;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool ready_ = false;
  std::vector<Seen> seen_;
  std::atomic<int> closes_{0};
  GMainContext* ctx_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* conn_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  GDBusInterfaceVTable vtable_{};
};

}  // namespace portal_test
