// Composing the crash mail with attachments: Thunderbird when it is the default mail program, the
// desktop's Email portal, or xdg-email, the first that takes it. Runs on the mail thread; the
// portal wait uses a private GLib main context pushed as that thread's default.
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "crash/ovcrash_common.h"
#include "crash/ovcrash_posix.h"

namespace ovcrash {
namespace detail {
namespace {

constexpr int kVersionTimeoutMs = 3000;
constexpr int kComposeTimeoutMs = 10000;
constexpr unsigned kResponseSeconds = 30;
constexpr unsigned kNoResponse = 99;

bool sandboxed() {
  for (const char* name : {"SNAP", "FLATPAK_ID"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(g_ascii_tolower(c));
  return s;
}

std::string glib_error(const GError* error) { return error && error->message ? error->message : "?"; }

// ---- Thunderbird ----

struct Handler {
  std::vector<std::string> argv;  // the command line without field codes and forwarding markers
  bool sandboxed = false;
};

bool thunderbird_handler(Handler* out) {
  GAppInfo* info = g_app_info_get_default_for_uri_scheme("mailto");
  if (!info) return false;
  const char* id = g_app_info_get_id(info);
  const char* commandline = g_app_info_get_commandline(info);
  const std::string command = commandline ? commandline : "";
  const std::string key = lower(std::string(id ? id : "") + " " + command);
  g_object_unref(info);
  if (command.empty() || key.find("thunderbird") == std::string::npos) return false;
  gchar** args = nullptr;
  if (!g_shell_parse_argv(command.c_str(), nullptr, &args, nullptr)) return false;
  for (gchar** a = args; *a; ++a)
    if ((*a)[0] != '%' && std::string(*a).rfind("@@", 0) != 0) out->argv.push_back(*a);
  g_strfreev(args);
  if (out->argv.empty()) return false;
  out->sandboxed = out->argv[0].rfind("/snap/", 0) == 0 || key.find("flatpak") != std::string::npos;
  return true;
}

// A folder the sandboxed mail program can read: "<downloads>/<name> crash report".
std::string copy_folder() {
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const std::string base = downloads ? downloads : std::string(g_get_home_dir()) + "/Downloads";
  const std::string folder = base + "/" + (app()->name ? app()->name : "App") + " crash report";
  g_mkdir_with_parents(folder.c_str(), 0700);
  return folder;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

// The body in a new file of its own (O_EXCL, 0600): in folder, or in a private folder made in
// the temporary folder. "" when it cannot be written.
std::string write_body(std::string folder, const std::string& body) {
  if (folder.empty()) {
    std::string pattern = std::string(g_get_tmp_dir()) + "/ovcrash-mail-XXXXXX";
    if (!::mkdtemp(pattern.data())) return "";
    folder = pattern;
  }
  std::string path = folder + "/mail-body-XXXXXX.txt";
  const int fd = ::mkstemps(path.data(), 4);
  if (fd < 0) return "";
  bool good = true;
  for (size_t done = 0; good && done < body.size();) {
    const ssize_t n = ::write(fd, body.data() + done, body.size() - done);
    good = n > 0;
    if (good) done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) good = false;
  if (!good) {
    ::unlink(path.c_str());
    return "";
  }
  return path;
}

// A file address for the compose argument: "'" and "," would end the value or the field.
std::string compose_uri(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return "";
  std::string out;
  for (const char* p = uri; *p; ++p) {
    if (*p == '\'') out += "%27";
    else if (*p == ',') out += "%2C";
    else out += *p;
  }
  g_free(uri);
  return out;
}

bool via_thunderbird(const std::string& address, const std::string& subject, const std::string& body,
                     const std::vector<std::string>& attachments) {
  if (sandboxed()) return false;
  Handler handler;
  if (!thunderbird_handler(&handler)) return false;
  // A quote cannot be escaped inside a quoted value: such a value would break the field list.
  if (address.find('\'') != std::string::npos || subject.find('\'') != std::string::npos) {
    log("WARN", "Thunderbird -compose: a quote in the address or subject");
    return false;
  }
  std::vector<std::string> files = attachments;
  std::string copies;
  if (handler.sandboxed) {
    copies = copy_folder();
    files.clear();
    for (const std::string& path : attachments) {
      const size_t slash = path.rfind('/');
      const std::string copy = copies + "/" + (slash == std::string::npos ? path : path.substr(slash + 1));
      if (file_copy(path, copy)) files.push_back(copy);
    }
  }
  const std::string body_file =
      write_body(!copies.empty() ? copies : files.empty() ? "" : folder_of(files[0]), body);
  const std::string body_uri = body_file.empty() ? "" : compose_uri(body_file);
  if (body_uri.empty()) return false;
  std::string uris;
  for (const std::string& path : files) {
    const std::string uri = compose_uri(path);
    if (uri.empty()) continue;
    if (!uris.empty()) uris += ",";
    uris += uri;
  }
  std::string compose = "to='" + address + "',subject='" + subject + "',message='" + body_uri + "'";
  if (!uris.empty()) compose += ",attachment='" + uris + "'";

  std::vector<char*> argv;
  for (std::string& a : handler.argv) argv.push_back(a.data());
  std::string option = "-compose";
  argv.push_back(option.data());
  argv.push_back(compose.data());
  argv.push_back(nullptr);
  GError* error = nullptr;
  const bool started = g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                     nullptr, &error);
  std::string line = "Thunderbird -compose";
  if (!copies.empty()) line += " (files copied to " + copies + ")";
  if (!started) line += ": " + glib_error(error);
  if (error) g_error_free(error);
  log(started ? "INFO" : "WARN", line);
  return started;
}

// ---- The Email portal ----

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

struct Wait {
  GMainLoop* loop;
  unsigned code = kNoResponse;
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                 GVariant* parameters, gpointer data) {
  Wait* wait = static_cast<Wait*>(data);
  guint32 code = 2;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &code, &results);
  if (results) g_variant_unref(results);
  wait->code = code;
  g_main_loop_quit(wait->loop);
}

gboolean on_timeout(gpointer data) {
  g_main_loop_quit(static_cast<Wait*>(data)->loop);
  return G_SOURCE_REMOVE;
}

unsigned email_version(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.freedesktop.portal.Email", "version"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, kVersionTimeoutMs, nullptr, nullptr);
  if (!reply) return 0;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  unsigned version = 0;
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) version = g_variant_get_uint32(value);
  if (value) g_variant_unref(value);
  g_variant_unref(reply);
  return version;
}

std::string request_path(GDBusConnection* bus, const std::string& token) {
  std::string sender = g_dbus_connection_get_unique_name(bus);
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

// The options of ComposeEmail; the attachments go into fds as descriptors, unreadable ones are
// left out.
GVariant* compose_options(const std::string& token, unsigned version, const std::string& address,
                          const std::string& subject, const std::string& body,
                          const std::vector<std::string>& attachments, GUnixFDList* fds) {
  GVariantBuilder handles;
  g_variant_builder_init(&handles, G_VARIANT_TYPE("ah"));
  for (const std::string& path : attachments) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const int index = g_unix_fd_list_append(fds, fd, nullptr);  // keeps a duplicate
    ::close(fd);
    if (index >= 0) g_variant_builder_add(&handles, "h", index);
  }
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  if (version >= 3) {
    const char* list[] = {address.c_str(), nullptr};
    g_variant_builder_add(&options, "{sv}", "addresses", g_variant_new_strv(list, 1));
  } else {
    g_variant_builder_add(&options, "{sv}", "address", g_variant_new_string(address.c_str()));
  }
  g_variant_builder_add(&options, "{sv}", "subject", g_variant_new_string(subject.c_str()));
  g_variant_builder_add(&options, "{sv}", "body", g_variant_new_string(body.c_str()));
  g_variant_builder_add(&options, "{sv}", "attachment_fds", g_variant_builder_end(&handles));
  return g_variant_builder_end(&options);
}

// Calls ComposeEmail and waits for its answer on the private context. True when the portal took
// the composition: it answered 0, or it accepted the call and has not answered in time (the
// compose window may well be open, so no second one is tried).
bool portal_compose(GDBusConnection* bus, GMainContext* context, const std::string& address,
                    const std::string& subject, const std::string& body,
                    const std::vector<std::string>& attachments) {
  const std::string token = "ovcrash" + std::to_string(::getpid());
  const std::string path = request_path(bus, token);
  Wait wait{g_main_loop_new(context, FALSE)};
  const guint subscription = g_dbus_connection_signal_subscribe(
      bus, kPortal, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE, on_response, &wait, nullptr);
  GUnixFDList* fds = g_unix_fd_list_new();
  const unsigned version = email_version(bus);
  GVariant* options = compose_options(token, version, address, subject, body, attachments, fds);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, kPortal, kPortalPath, "org.freedesktop.portal.Email", "ComposeEmail",
      g_variant_new("(s@a{sv})", "", options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
      kComposeTimeoutMs, fds, nullptr, nullptr, &error);
  g_object_unref(fds);
  bool taken = false;
  if (!reply) {
    log("WARN", "Mail portal: " + glib_error(error));
  } else {
    g_variant_unref(reply);
    GSource* timeout = g_timeout_source_new_seconds(kResponseSeconds);
    g_source_set_callback(timeout, on_timeout, &wait, nullptr);
    g_source_attach(timeout, context);
    g_main_loop_run(wait.loop);
    g_source_destroy(timeout);
    g_source_unref(timeout);
    const bool answered = wait.code != kNoResponse;
    const std::string answer = answered ? std::to_string(wait.code) : "none (30 s)";
    log(wait.code == 0 ? "INFO" : "WARN", "Mail portal v" + std::to_string(version) + ": response " + answer);
    taken = wait.code == 0 || !answered;
  }
  if (error) g_error_free(error);
  g_dbus_connection_signal_unsubscribe(bus, subscription);
  g_main_loop_unref(wait.loop);
  return taken;
}

bool via_portal(const std::string& address, const std::string& subject, const std::string& body,
                const std::vector<std::string>& attachments) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  bool taken = false;
  if (!bus) {
    log("WARN", "Mail portal: no session bus (" + glib_error(error) + ")");
  } else {
    taken = portal_compose(bus, context, address, subject, body, attachments);
    g_object_unref(bus);
  }
  if (error) g_error_free(error);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return taken;
}

// ---- xdg-email ----

bool via_xdg_email(const std::string& address, const std::string& subject, const std::string& body,
                   const std::vector<std::string>& attachments) {
  if (sandboxed()) return false;
  std::vector<std::string> argv = {"xdg-email", "--utf8", "--subject", subject, "--body", body};
  for (const std::string& path : attachments) {
    argv.push_back("--attach");
    argv.push_back(path);
  }
  argv.push_back(address);
  // The script may wait for a mail program that is slow to start: only its answer tells whether
  // the composition opened, and a second one must not follow a slow success. This is the mail
  // thread; a run still going when the program quits is left to finish.
  const int code = run_program(argv, kNoTimeLimit, nullptr, 0);
  log(code == 0 ? "INFO" : "WARN", "xdg-email: exit " + std::to_string(code));
  return code == 0;
}

}  // namespace

bool compose_with_attachments(const std::string& address, const std::string& subject,
                              const std::string& body, const std::vector<std::string>& attachments) {
  return via_thunderbird(address, subject, body, attachments) ||
         via_portal(address, subject, body, attachments) ||
         via_xdg_email(address, subject, body, attachments);
}

}  // namespace detail
}  // namespace ovcrash
