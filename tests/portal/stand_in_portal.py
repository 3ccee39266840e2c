#!/usr/bin/python3
"""A stand-in for xdg-desktop-portal on a private session bus, for the tests: the
RemoteDesktop and GlobalShortcuts portals and the host registry, with behaviours a test picks
and changes through the control interface (org.tapwright.StandIn on /standin), and a log of
every call it took, in order.

  stand_in_portal.py [--replace] [--no-registry] [--no-shortcuts] [--own-request-tokens]
                     [--hold-register | --slow-register MS] [--gnome [--kept FILE]]
                     [--eis-server PATH]

--gnome starts with provider "sets"; --kept FILE keeps what it keeps in FILE, as
gnome-control-center does across restarts of the portal.

Behaviours (SetBehaviour(name, value)):
  start        allow | hold | refuse | cancel | never | error   what Start answers
  bind         bound | code2 | refused | cancel | other | noappid | hold
                                                               what BindShortcuts answers
                                                               (cancel: 1, the user's no;
                                                               hold: at AnswerBinds, as
                                                               bound)
  refuse       ID           a bind of shortcut ID (first in its list) is refused (2) whatever
                            "bind" says; empty: none
  remember     yes | no     whether ListShortcuts lists what an app id bound before
  after_end    fail | take   NotifyPointerButton on a session CloseSessions ended: refused,
                             or taken as if the desktop had not yet let go of it
  buttons      take | stall | fail | failpress | slowpress      NotifyPointerButton
                                                               (slowpress: each press
                                                               answered after 1.5 s)
  provider     ids | sets   how the desktop keeps bindings: per app id and shortcut id, or
                            as GNOME 48 and later do (see bind_as_gnome)
  hold_for     MS           a held start the user answers yes by themselves after MS (0:
                            only at AnswerStart)
  rd_version   1 | 2        RemoteDesktop's version; from 2 it takes persist_mode and
                            restore_token (see select_devices)
  restore      keep | none | refuse   with version 2, a start asked to persist hands out a
                            new token that lets the next session in without asking (keep),
                            or none (the desktop ignores persistence); refuse: a SelectDevices
                            that passes a token fails
  eis          refuse | serve   what ConnectToEIS answers: an error (as portals without EIS),
                                or a connection to the EIS server of --eis-server PATH
                                (eis_server.c), which Eis(order) steers and whose lines
                                ("eis button 272 1", ...) go to the log
ForgetTokens() forgets every token handed out, as a desktop that has lost them.
"""

import json
import os
import socket
import subprocess
import sys

import dbus
import dbus.lowlevel
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PORTAL = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"
RD = "org.freedesktop.portal.RemoteDesktop"
GS = "org.freedesktop.portal.GlobalShortcuts"
REGISTRY = "org.freedesktop.host.portal.Registry"
CONTROL = "org.tapwright.StandIn"

behaviour = {"start": "allow", "bind": "bound", "refuse": "", "remember": "yes",
             "buttons": "take", "provider": "ids", "after_end": "fail", "hold_for": "0",
             "rd_version": "1", "restore": "keep", "eis": "refuse"}
ended = set()  # paths of the sessions that CloseSessions ended
log = []
app_ids = {}  # sender -> registered app id
stored = {}  # (app id, shortcut id) -> trigger
held_starts = []  # (request, session) waiting for AnswerStart
held_binds = []  # (request, session, shortcuts, app id) waiting for AnswerBinds
# Restore tokens handed out and not yet used -> the app id they let in. Each is good for one
# session, as the portal's are.
restore_tokens = {}
token_serial = 0
# Keys that a bind answered after its session had closed left taken, as GNOME 48's do: they
# activate nothing and reach no window until the desktop ends. A session closes also when its
# program leaves the bus (the portal ends a gone caller's sessions), while a dialog shown for
# it stays until the user answers it, unless its request was closed.
taken = set()


# The app id the desktop knows for every program without one of its own (as from its systemd
# unit), when given with --app-id-for-all.
default_app = ""


def app_of(sender):
    return app_ids.get(sender, default_app)


def note(text):
    log.append(text)


def sender_path(sender):
    return sender[1:].replace(".", "_")


class Request(dbus.service.Object):
    def __init__(self, bus, sender, token):
        self.path = "%s/request/%s/%s" % (PATH, sender_path(sender), token)
        self.sender = sender
        self.closed = False
        dbus.service.Object.__init__(self, bus, self.path)

    @dbus.service.method(REQUEST, in_signature="", out_signature="")
    def Close(self):
        note("Request.Close %s" % self.path.rsplit("/", 1)[1])
        self.closed = True
        self.remove_from_connection()

    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, code, results):
        pass

    def late_answer(self, bus, code, results):
        """The Response of a request closed meanwhile: the desktop's answer crossed the
        close on the bus."""
        signal = dbus.lowlevel.SignalMessage(self.path, REQUEST, "Response")
        signal.append(dbus.UInt32(code), dbus.Dictionary(results, signature="sv"),
                      signature="ua{sv}")
        bus.send_message(signal)

    def answer(self, code, results):
        if self.closed:
            return
        self.Response(dbus.UInt32(code), dbus.Dictionary(results, signature="sv"))
        self.closed = True
        self.remove_from_connection()


class Session(dbus.service.Object):
    def __init__(self, bus, sender, token, kind):
        self.path = "%s/session/%s/%s" % (PATH, sender_path(sender), token)
        self.sender = sender
        self.kind = kind
        self.app = app_of(sender)
        self.triggers = {}  # shortcut id -> the key that activates it
        self.open = True
        self.persist = 0  # RemoteDesktop: the persist_mode selected
        self.restored = False  # RemoteDesktop: let in by a restore token, asking nobody
        dbus.service.Object.__init__(self, bus, self.path)

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        note("Session.Close %s %s" % (self.kind, self.path.rsplit("/", 1)[1]))
        self.end()

    @dbus.service.signal(SESSION, signature="a{sv}")
    def Closed(self, details):
        pass

    def end(self):
        if self.open:
            ungrab(self)
            self.open = False
            self.remove_from_connection()
            sessions.pop(self.path, None)


sessions = {}


class ShortcutsPart(dbus.service.Object):
    """GlobalShortcuts.CreateSession: a method of the same name as RemoteDesktop's, found by
    its interface in this base class."""

    @dbus.service.method(GS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        return self.shortcut_session(options, sender)


class Portal(ShortcutsPart):
    def __init__(self, bus, registry, shortcuts):
        dbus.service.Object.__init__(self, bus, PATH)
        self.bus = bus
        self.registry = registry
        self.shortcuts = shortcuts

    # --- registry -----------------------------------------------------------------------
    @dbus.service.method(REGISTRY, in_signature="sa{sv}", out_signature="",
                         sender_keyword="sender", async_callbacks=("ok", "fail"))
    def Register(self, app_id, options, sender=None, ok=None, fail=None):
        if not self.registry:
            fail(dbus.exceptions.DBusException("no registry",
                                               name="org.freedesktop.DBus.Error.UnknownMethod"))
            return
        # As the portal: a connection has its app id from its first call on, and cannot
        # change it after.
        if sender in callers:
            note("Register %s refused: called before" % app_id)
            fail(dbus.exceptions.DBusException(
                "Connection already associated with an application ID",
                name="org.freedesktop.portal.Error.Failed"))
            return
        if hold_register:
            note("Register %s held" % app_id)
            return  # never answered
        note("Register %s" % app_id)
        app_ids[sender] = str(app_id)
        if slow_register:
            GLib.timeout_add(slow_register, lambda: ok() and False)
            return
        ok()

    # --- RemoteDesktop ------------------------------------------------------------------
    def request(self, sender, options):
        global request_serial
        callers.add(sender)
        if own_request_tokens:  # as portals from before handle_token
            request_serial += 1
            return Request(self.bus, sender, "standin%d" % request_serial)
        return Request(self.bus, sender, str(options.get("handle_token", "t")))

    @dbus.service.method(RD, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        note("RemoteDesktop.CreateSession app=%s" % app_of(sender))
        request = self.request(sender, options)
        session = Session(self.bus, sender, str(options["session_handle_token"]), "input")
        sessions[session.path] = session
        GLib.idle_add(lambda: request.answer(0, {"session_handle": session.path}) and False)
        return request.path

    @dbus.service.method(RD, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectDevices(self, session, options, sender=None):
        line = "RemoteDesktop.SelectDevices types=%d" % int(options.get("types", 0))
        v2 = int(behaviour["rd_version"]) >= 2
        token = str(options["restore_token"]) if "restore_token" in options else None
        if "persist_mode" in options:
            line += " persist=%d" % int(options["persist_mode"])
        if token is not None:
            # Which token, never its text: known (handed out and not used), or unknown.
            line += " token=%s" % ("known" if token in restore_tokens else "unknown")
        note(line)
        if v2 and token is not None and behaviour["restore"] == "refuse":
            raise dbus.exceptions.DBusException("the stand-in refuses restore tokens",
                                                name="org.freedesktop.DBus.Error.InvalidArgs")
        request = self.request(sender, options)
        s = sessions.get(str(session))
        if v2 and s is not None:
            s.persist = int(options.get("persist_mode", 0))
            # A token is used up here, whether it lets the session in or not.
            app = restore_tokens.pop(token, None) if token is not None else None
            s.restored = app is not None and app == s.app
        GLib.idle_add(lambda: request.answer(0, {}) and False)
        return request.path

    def started(self, session):
        """Start's results: the devices, and from version 2 a new token for a session that
        asked to persist."""
        results = {"devices": dbus.UInt32(2)}
        s = sessions.get(str(session))
        if (s is not None and s.persist == 2 and int(behaviour["rd_version"]) >= 2
                and behaviour["restore"] != "none"):
            global token_serial
            token_serial += 1
            token = "standin-token-%d" % token_serial
            restore_tokens[token] = s.app
            results["restore_token"] = token
        return results

    @dbus.service.method(RD, in_signature="osa{sv}", out_signature="o", sender_keyword="sender")
    def Start(self, session, parent, options, sender=None):
        how = behaviour["start"]
        s = sessions.get(str(session))
        if s is not None and s.restored:
            how = "restored"
        note("RemoteDesktop.Start %s" % how)
        if how == "error":
            raise dbus.exceptions.DBusException("the stand-in fails Start",
                                                name="org.freedesktop.DBus.Error.Failed")
        request = self.request(sender, options)
        if how in ("allow", "restored"):
            results = self.started(session)
            GLib.idle_add(lambda: request.answer(0, results) and False)
        elif how == "refuse":  # the desktop itself says no
            GLib.idle_add(lambda: request.answer(2, {}) and False)
        elif how == "cancel":  # the user pressed Cancel in the dialog
            GLib.idle_add(lambda: request.answer(1, {}) and False)
        elif how == "hold":
            held_starts.append((request, str(session)))
            hold_for = int(behaviour["hold_for"])
            if hold_for > 0:
                GLib.timeout_add(hold_for, lambda: self.yes_after_hold(request) and False)
        return request.path

    def yes_after_hold(self, request):
        """The user says yes to a start held for a while, unless it was withdrawn."""
        held = [h for h in held_starts if h[0] is request]
        if held and not request.closed:
            held_starts.remove(held[0])
            note("yes after the hold")
            request.answer(0, self.started(held[0][1]))

    @dbus.service.method(RD, in_signature="oa{sv}iu", out_signature="",
                         sender_keyword="sender", async_callbacks=("ok", "fail"))
    def NotifyPointerButton(self, session, options, button, state, sender=None, ok=None,
                            fail=None):
        how = behaviour["buttons"]
        s = sessions.get(str(session))
        if s is None and str(session) in ended and behaviour["after_end"] == "take":
            note("button %d %d after the end" % (button, state))
            ok()
            return
        if s is None or s.sender != sender:
            fail(dbus.exceptions.DBusException("no such session",
                                               name="org.freedesktop.DBus.Error.AccessDenied"))
            return
        note("button %d %d %s" % (button, state, how))
        if how == "stall":
            return  # never answered
        if how == "slowpress" and state == 1:
            GLib.timeout_add(1500, lambda: ok() and False)
            return
        if how == "fail" or (how == "failpress" and state == 1):
            fail(dbus.exceptions.DBusException("the stand-in fails buttons",
                                               name="org.freedesktop.DBus.Error.Failed"))
            return
        ok()

    @dbus.service.method(RD, in_signature="oa{sv}", out_signature="h", sender_keyword="sender")
    def ConnectToEIS(self, session, options, sender=None):
        s = sessions.get(str(session))
        if behaviour["eis"] != "serve" or not eis_server.path:
            note("ConnectToEIS refused")
            raise dbus.exceptions.DBusException("the stand-in hands out no EIS socket",
                                                name="org.freedesktop.DBus.Error.Failed")
        if s is None or s.sender != sender:
            raise dbus.exceptions.DBusException("no such session",
                                                name="org.freedesktop.DBus.Error.AccessDenied")
        note("ConnectToEIS")
        return eis_server.connect()

    # --- GlobalShortcuts ----------------------------------------------------------------
    def check_shortcuts(self):
        if not self.shortcuts:
            raise dbus.exceptions.DBusException("no GlobalShortcuts",
                                                name="org.freedesktop.DBus.Error.UnknownMethod")

    def shortcut_session(self, options, sender):
        self.check_shortcuts()
        token = str(options["session_handle_token"])
        note("GlobalShortcuts.CreateSession %s app=%s sender=%s" % (token, app_of(sender),
                                                                  sender))
        request = self.request(sender, options)
        session = Session(self.bus, sender, token, "shortcuts")
        sessions[session.path] = session
        # A portal from before the registry hands the session's own shortcuts to the desktop,
        # which binds them at once.
        if not self.registry:
            for sid, details in options.get("shortcuts", []):
                session.triggers[str(sid)] = str(details.get("preferred_trigger", ""))
        GLib.idle_add(lambda: request.answer(0, {"session_handle": session.path}) and False)
        return request.path

    @dbus.service.method(GS, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def ListShortcuts(self, session, options, sender=None):
        self.check_shortcuts()
        s = sessions.get(str(session))
        app = app_of(sender)
        listed = []
        if s is not None:
            known = dict(s.triggers)
            if behaviour["remember"] == "yes" and app:
                known.update({sid: t for (a, sid), t in stored.items() if a == app})
            listed = [(sid, {"description": "stored", "trigger_description": t})
                      for sid, t in sorted(known.items())]
        note("ListShortcuts %s" % ",".join(i for i, _ in listed))
        request = self.request(sender, options)
        GLib.idle_add(lambda: request.answer(0, {"shortcuts": dbus.Array(
            [dbus.Struct((i, dbus.Dictionary(d, signature="sv"))) for i, d in listed],
            signature="(sa{sv})")}) and False)
        return request.path

    @dbus.service.method(GS, in_signature="oa(sa{sv})sa{sv}", out_signature="o",
                         sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent, options, sender=None):
        self.check_shortcuts()
        how = behaviour["bind"]
        app = app_of(sender)
        s = sessions.get(str(session))
        ids = [str(sid) for sid, _ in shortcuts]
        if ids and ids[0] == behaviour["refuse"]:
            how = "refused"
        note("BindShortcuts %s app=%s %s" % (",".join(ids), app, how))
        request = self.request(sender, options)
        if behaviour["provider"] == "sets" and how == "bound":
            bind_as_gnome(request, s, shortcuts, app)
            return request.path
        if how == "hold":
            held_binds.append((request, s, shortcuts, app))
            return request.path
        code, bound = self.bind(s, shortcuts, app, how)
        GLib.idle_add(lambda: request.answer(code, {"shortcuts": bound}) and False)
        return request.path

    @staticmethod
    def bind(s, shortcuts, app, how):
        """The answer's code and its list of shortcuts; the session s gets the triggers."""
        bound = []
        code = 0
        if how == "cancel":
            code = 1
        elif how == "refused" or (how == "noappid" and not app):
            code = 2
        else:
            for sid, details in shortcuts:
                sid = str(sid)
                trigger = str(details.get("preferred_trigger", ""))
                if how == "other":
                    trigger = "Shift+" + trigger
                elif app and (app, sid) in stored:
                    trigger = stored[(app, sid)]  # the desktop keeps what it stored
                if app:
                    stored[(app, sid)] = trigger
                if s is not None:
                    s.triggers[sid] = trigger
                bound.append((sid, {"description": details.get("description", ""),
                                    "trigger_description": trigger}))
            if how == "code2":
                code = 2
        return code, dbus.Array(
            [dbus.Struct((i, dbus.Dictionary(d, signature="sv"))) for i, d in bound],
            signature="(sa{sv})")

    @dbus.service.signal(GS, signature="ost" + "a{sv}")
    def Activated(self, session, shortcut, timestamp, options):
        pass

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss",
                         out_signature="v")
    def Get(self, interface, name):
        if interface == GS and not self.shortcuts:
            raise dbus.exceptions.DBusException(
                "no such interface", name="org.freedesktop.DBus.Error.UnknownInterface")
        if interface not in (GS, RD):
            raise dbus.exceptions.DBusException(
                "no such interface", name="org.freedesktop.DBus.Error.UnknownInterface")
        if interface == RD:
            return dbus.UInt32(int(behaviour["rd_version"]))
        return dbus.UInt32(1)


class Control(dbus.service.Object):
    def __init__(self, bus, portal, loop):
        dbus.service.Object.__init__(self, bus, "/standin")
        self.portal = portal
        self.loop = loop

    @dbus.service.method(CONTROL, in_signature="ss", out_signature="")
    def SetBehaviour(self, name, value):
        behaviour[str(name)] = str(value)

    @dbus.service.method(CONTROL, in_signature="", out_signature="as")
    def Log(self):
        return dbus.Array(log, signature="s")

    @dbus.service.method(CONTROL, in_signature="u", out_signature="b")
    def AnswerStart(self, code):
        """The user answers the first held start; one withdrawn meanwhile gets its answer all
        the same, as if it had crossed the close."""
        if not held_starts:
            return False
        request, session = held_starts.pop(0)
        results = self.portal.started(session) if code == 0 else {}
        if request.closed:
            note("late answer %d" % code)
            request.late_answer(self.portal.bus, code, results)
        else:
            request.answer(code, results)
        return True

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def ForgetTokens(self):
        note("tokens forgotten")
        restore_tokens.clear()

    @dbus.service.method(CONTROL, in_signature="", out_signature="b")
    def AnswerBinds(self):
        """The user answers every held bind: each binds as "bound" would, also when its session
        has closed meanwhile (then its keys stay taken); a withdrawn one binds nothing."""
        answered = answer_gnome_dialogs()
        while held_binds:
            request, s, shortcuts, app = held_binds.pop(0)
            if request.closed:
                continue
            code, bound = Portal.bind(s, shortcuts, app, "bound")
            if s is None or not s.open:
                for sid, trigger in sorted(s.triggers.items() if s else []):
                    taken.add(trigger)
                    note("taken %s by %s, bound after its session closed" % (trigger, sid))
            request.answer(code, {"shortcuts": bound})
            answered = True
        return answered

    @dbus.service.method(CONTROL, in_signature="s", out_signature="b")
    def AnswerDialogFor(self, sid):
        """The user presses "Add" in the first dialog shown that asks about shortcut sid."""
        for entry in gnome_dialogs:
            request, s, shortcuts, app = entry
            if any(str(i) == sid and str(i) not in kept_sets.get(app, {}) for i, _ in shortcuts):
                gnome_dialogs.remove(entry)
                finish_gnome_bind(*entry)
                return True
        return False

    @dbus.service.method(CONTROL, in_signature="", out_signature="b")
    def CancelBinds(self):
        """The user presses "Cancel" in every "Add Keyboard Shortcuts" dialog shown: 1, and
        nothing is kept or grabbed."""
        answered = False
        while gnome_dialogs:
            request, s, shortcuts, app = gnome_dialogs.pop(0)
            if request.closed:
                continue
            note("cancel %s" % ",".join(str(sid) for sid, _ in shortcuts))
            request.answer(1, {})
            answered = True
        return answered

    @dbus.service.method(CONTROL, in_signature="s", out_signature="b")
    def Press(self, key):
        """The user presses key: Activated, as the portal, for each shortcut it triggers."""
        if key in taken:
            return False
        if behaviour["provider"] == "sets":
            return self.press_grabbed(key)
        hit = False
        for s in list(sessions.values()):
            for sid, trigger in list(s.triggers.items()):
                if trigger == key:
                    self.portal.Activated(dbus.ObjectPath(s.path), sid, dbus.UInt64(0),
                                          dbus.Dictionary({}, signature="sv"))
                    hit = True
        return hit

    def press_grabbed(self, key):
        """GNOME: the key activates the shortcut of the one session that grabbed it."""
        if key not in grabs:
            return False
        path, sid = grabs[key]
        self.portal.Activated(dbus.ObjectPath(path), sid, dbus.UInt64(0),
                              dbus.Dictionary({}, signature="sv"))
        return True

    @dbus.service.method(CONTROL, in_signature="s", out_signature="b")
    def CloseSessions(self, kind):
        """The desktop ends every session of kind (input or shortcuts)."""
        hit = False
        for s in list(sessions.values()):
            if s.kind == kind:
                s.Closed({})
                s.end()
                ended.add(s.path)
                hit = True
        return hit

    @dbus.service.method(CONTROL, in_signature="s", out_signature="b")
    def Eis(self, order):
        """Gives the EIS server an order (see eis_server.c); false without a server, or when
        the server cannot carry it out."""
        answer = eis_server.order(str(order))
        return answer is not None and answer[0] == b"ok"

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def Quit(self):
        GLib.idle_add(lambda: self.loop.quit() and False)


# --- GNOME 48 and later (provider "sets") ---------------------------------------------------
# gnome-control-center's shortcut provider keeps, per app id, exactly the shortcuts of the last
# bind (the bound set replaces the kept one), and shows its "Add Keyboard Shortcuts" dialog
# when a bind carries an id it has not kept; until the dialog is answered (AnswerBinds) the
# bind waits. xdg-desktop-portal-gnome then grabs every shortcut the provider answered for
# that session, and mutter grabs an accelerator only once: a key another session holds is
# not grabbed again, and a session's close frees the keys it grabbed.
kept_sets = {}  # app id -> {shortcut id: trigger}
gnome_dialogs = []  # (request, session, shortcuts, app id) waiting for the user
grabs = {}  # trigger -> (session path, shortcut id) of the session that grabbed it


def bind_as_gnome(request, s, shortcuts, app):
    if not app:
        GLib.idle_add(lambda: request.answer(2, {}) and False)
        return
    kept = kept_sets.get(app, {})
    new = [str(sid) for sid, _ in shortcuts if str(sid) not in kept]
    if new:
        note("dialog %s" % ",".join(new))
        gnome_dialogs.append((request, s, shortcuts, app))
        return
    GLib.idle_add(lambda: finish_gnome_bind(request, s, shortcuts, app) and False)


def finish_gnome_bind(request, s, shortcuts, app):
    if request.closed:
        note("dialog answered after its request closed: nothing bound")
        return
    kept = kept_sets.get(app, {})
    now = {}
    for sid, details in shortcuts:
        sid = str(sid)
        now[sid] = kept.get(sid, str(details.get("preferred_trigger", "")))
    kept_sets[app] = now
    save_kept()
    bound = []
    for sid, trigger in now.items():
        if s is not None and s.open:
            s.triggers[sid] = trigger
            if trigger not in grabs:
                grabs[trigger] = (s.path, sid)
                note("grab %s for %s" % (trigger, s.path.rsplit("/", 1)[1]))
        elif trigger not in grabs:
            # GNOME 48 grabs the key all the same, for a session that is gone.
            taken.add(trigger)
            note("taken %s by %s, bound after its session closed" % (trigger, sid))
        bound.append(dbus.Struct((sid, dbus.Dictionary(
            {"description": "kept", "trigger_description": trigger}, signature="sv"))))
    request.answer(0, {"shortcuts": dbus.Array(bound, signature="(sa{sv})")})


def answer_gnome_dialogs():
    """The user presses "Add" in every dialog shown."""
    answered = False
    while gnome_dialogs:
        finish_gnome_bind(*gnome_dialogs.pop(0))
        answered = True
    return answered


kept_file = ""


def load_kept():
    if kept_file:
        try:
            with open(kept_file) as f:
                kept_sets.update(json.load(f))
        except (OSError, ValueError):
            pass


def save_kept():
    if kept_file:
        with open(kept_file, "w") as f:
            json.dump(kept_sets, f)


def caller_gone(name, old, new):
    """A program left the bus: the portal ends its sessions, as xdg-desktop-portal does."""
    if new or not name.startswith(":"):
        return
    gone = [s for s in list(sessions.values()) if s.sender == name]
    if gone:
        note("caller gone, %d sessions ended" % len(gone))
    for s in gone:
        s.end()
        ended.add(s.path)


def ungrab(session):
    for trigger, (path, _) in list(grabs.items()):
        if path == session.path:
            del grabs[trigger]


class EisServer:
    """The EIS server behind ConnectToEIS (eis_server.c), started at the first connection; what
    it says goes to the log."""

    def __init__(self):
        self.path = ""
        self.control = None
        self.pending = b""

    def start(self):
        self.control, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.process = subprocess.Popen([self.path, str(theirs.fileno())],
                                        pass_fds=[theirs.fileno()], stdout=subprocess.PIPE)
        theirs.close()
        GLib.io_add_watch(self.process.stdout.fileno(), GLib.IO_IN | GLib.IO_HUP, self.said)

    def said(self, fd, condition):
        data = os.read(fd, 4096)
        if not data:
            return False
        self.pending += data
        *lines, self.pending = self.pending.split(b"\n")
        for line in lines:
            note(line.decode())
        return True

    def order(self, text):
        """The server's answer: its message and the descriptors beside it; None without one."""
        if not self.path:
            return None
        if self.control is None:
            self.start()
        self.control.send(text.encode())
        message, fds, _, _ = socket.recv_fds(self.control, 16, 1)
        return message, fds

    def connect(self):
        _, fds = self.order("connect")
        handed = dbus.types.UnixFd(fds[0])
        os.close(fds[0])
        return handed


eis_server = EisServer()

# --own-request-tokens: requests are named by the portal, whatever handle_token says.
own_request_tokens = False
request_serial = 0
# --hold-register: Register is never answered; --slow-register MS: answered after MS.
hold_register = False
slow_register = 0
callers = set()  # senders that have made a request: Register is refused them from then on


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    global default_app, own_request_tokens, hold_register, slow_register
    own_request_tokens = "--own-request-tokens" in sys.argv
    hold_register = "--hold-register" in sys.argv
    if "--slow-register" in sys.argv:
        slow_register = int(sys.argv[sys.argv.index("--slow-register") + 1])
    if "--eis-server" in sys.argv:
        eis_server.path = sys.argv[sys.argv.index("--eis-server") + 1]
    if "--app-id-for-all" in sys.argv:
        default_app = sys.argv[sys.argv.index("--app-id-for-all") + 1]
    global kept_file
    if "--gnome" in sys.argv:
        behaviour["provider"] = "sets"
    if "--kept" in sys.argv:
        kept_file = sys.argv[sys.argv.index("--kept") + 1]
        load_kept()
    registry = "--no-registry" not in sys.argv
    shortcuts = "--no-shortcuts" not in sys.argv
    portal = Portal(bus, registry, shortcuts)
    loop = GLib.MainLoop()
    Control(bus, portal, loop)
    flags = dbus.bus.NAME_FLAG_ALLOW_REPLACEMENT
    if "--replace" in sys.argv:
        flags |= dbus.bus.NAME_FLAG_REPLACE_EXISTING
    bus.request_name(PORTAL, flags)
    # Replaced: the name has gone to the next one; this one ends. A bus that allows no watch
    # leaves it running.
    try:
        bus.add_signal_receiver(lambda name: loop.quit(), "NameLost", "org.freedesktop.DBus")
        bus.add_signal_receiver(caller_gone, "NameOwnerChanged", "org.freedesktop.DBus",
                                path="/org/freedesktop/DBus")
    except dbus.exceptions.DBusException:
        pass
    print("ready", flush=True)
    loop.run()


if __name__ == "__main__":
    main()
