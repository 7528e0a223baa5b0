#!/usr/bin/python3
# A stand-in for the desktop's Email portal on a private session bus, for the cases the real one
# cannot be made to show: a slow answer, no answer, a refused call, a cancel, an old interface.
# Usage: email_portal_peer.py MODE VERSION RECORD; MODE is ok, slow, silent, refuse or cancel.
# Each ComposeEmail call is written to RECORD as JSON (options, with the attachments' contents).
import json
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

MODE, VERSION, RECORD = sys.argv[1], int(sys.argv[2]), sys.argv[3]
XML = """<node><interface name="org.freedesktop.portal.Email">
<method name="ComposeEmail"><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
<arg type="o" direction="out"/></method>
<property name="version" type="u" access="read"/></interface></node>"""
NODE = Gio.DBusNodeInfo.new_for_xml(XML)
loop = GLib.MainLoop()


def on_call(conn, sender, path, iface, method, params, invocation):
    parent, options = params.unpack()
    fds = invocation.get_message().get_unix_fd_list()
    contents = []
    for index in options.get("attachment_fds", []):
        with os.fdopen(fds.get(index), "rb") as f:
            contents.append(f.read().decode("utf-8", "replace"))
    record = {k: v for k, v in options.items() if k != "attachment_fds"}
    record["attachments"] = contents
    with open(RECORD, "w") as f:
        json.dump(record, f)
    if MODE == "refuse":
        invocation.return_dbus_error("org.freedesktop.portal.Error.Failed", "refused")
        return
    handle = "/org/freedesktop/portal/desktop/request/%s/%s" % (
        sender[1:].replace(".", "_"), options["handle_token"])
    invocation.return_value(GLib.Variant("(o)", (handle,)))

    def respond(code):
        conn.emit_signal(sender, handle, "org.freedesktop.portal.Request", "Response",
                         GLib.Variant("(ua{sv})", (code, {})))
        return False

    if MODE == "ok":
        GLib.idle_add(respond, 0)
    elif MODE == "cancel":
        GLib.idle_add(respond, 1)
    elif MODE == "slow":
        GLib.timeout_add(2000, respond, 0)


def get_property(conn, sender, path, iface, name):
    return GLib.Variant("u", VERSION)


def on_bus(conn, name):
    conn.register_object("/org/freedesktop/portal/desktop", NODE.interfaces[0], on_call,
                         get_property, None)


def on_name(conn, name):
    print("ready", flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop",
                 Gio.BusNameOwnerFlags.NONE, on_bus, on_name, lambda *a: loop.quit())
loop.run()
