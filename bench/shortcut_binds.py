"""What the desktop portal has bound for the programs on the session bus, read as a bus monitor
(dbus-monitor) sees it: each GlobalShortcuts.BindShortcuts call, the answer to its request, each
close of a shortcuts session, and each Activated signal. Nothing is sent to the portal. The
benchmark presses a program's F2 only once the desktop has bound it for that program: a key
pressed before reaches the focused window instead (as the desktop tests do, in
tests/desktops/shortcut_binds.cpp)."""

import re
import subprocess
import threading
import time

from gi.repository import Gio, GLib

HEADER = re.compile(r"^(signal|method call|method return|error) time=([0-9.]+) sender=(\S+) "
                    r"-> destination=(\S+) serial=(\d+)")
FIELD = re.compile(r"(path|interface|member)=([^;\s]+)")
REQUESTS = "/org/freedesktop/portal/desktop/request/"
RULES = [
    "type='method_call',interface='org.freedesktop.portal.GlobalShortcuts',member='BindShortcuts'",
    "type='signal',interface='org.freedesktop.portal.Request',member='Response'",
    "type='method_call',interface='org.freedesktop.portal.Session',member='Close'",
    "type='signal',interface='org.freedesktop.portal.Session',member='Closed'",
    "type='signal',interface='org.freedesktop.portal.GlobalShortcuts',member='Activated'",
]


class Message:
    def __init__(self, kind, when, sender, fields):
        self.kind = kind
        self.when = when  # the monitor's wall clock
        self.sender = sender
        self.path = fields.get("path", "")
        self.interface = fields.get("interface", "")
        self.member = fields.get("member", "")
        self.body = []


class ShortcutBinds:
    """The monitor, from its start on. log, when given, gets every line it reads."""

    def __init__(self, log_path=None):
        self.lock = threading.Lock()
        self.changed = threading.Condition(self.lock)
        self.asked = {}  # request path -> (session, ids)
        self.bound = {}  # (sender, shortcut id) -> session it is bound in
        self.activations = []  # (time, sender's session path, shortcut id)
        self.pids = {}
        self.log = open(log_path, "w") if log_path else None
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        self.proc = subprocess.Popen(["dbus-monitor", "--session", *RULES],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True, bufsize=1)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        # The monitor is in place once its own name has been announced to it.
        with self.changed:
            self.changed.wait_for(lambda: self.ready, 10)

    ready = False

    def _read(self):
        current = None
        for line in self.proc.stdout:
            if self.log:
                self.log.write(line)
            header = HEADER.match(line)
            if header:
                if current:
                    self._take(current)
                current = Message(header.group(1), float(header.group(2)), header.group(3),
                                  dict(FIELD.findall(line[header.end():])))
            elif current is not None:
                current.body.append(line.strip())
                # A message's end shows only as the next one begins: an answer is taken at its
                # code, its first line, so that a bind is known without waiting for more.
                if current.member == "Response" and len(current.body) == 1:
                    self._take(current)
                    current = None
            if not self.ready:
                with self.changed:
                    self.ready = True
                    self.changed.notify_all()
        if current:
            self._take(current)

    def _take(self, m):
        text = " ".join(m.body)
        strings = re.findall(r'string "([^"]*)"', text)
        with self.changed:
            if m.kind == "method call" and m.member == "BindShortcuts":
                token = re.search(r'string "handle_token" variant\s+string "([^"]*)"', text)
                session = re.search(r'object path "([^"]*)"', text)
                if token and session:
                    part = m.sender.lstrip(":").replace(".", "_")
                    ids = [s for s in strings if s.startswith("tapwright_")]
                    self.asked[REQUESTS + part + "/" + token.group(1)] = (
                        m.sender, session.group(1), ids)
            elif m.kind == "signal" and m.member == "Response" and m.path in self.asked:
                sender, session, ids = self.asked.pop(m.path)
                code = re.match(r"uint32 (\d+)", m.body[0]) if m.body else None
                if code and code.group(1) == "0":
                    for shortcut in ids:
                        self.bound[(sender, shortcut)] = session
            elif m.member in ("Close", "Closed"):
                for key, session in list(self.bound.items()):
                    if session == m.path:
                        del self.bound[key]
            elif m.kind == "signal" and m.member == "Activated":
                session = re.search(r'object path "([^"]*)"', text)
                self.activations.append((m.when, session.group(1) if session else "",
                                         strings[0] if strings else ""))
            self.changed.notify_all()

    def _pid(self, sender):
        if sender not in self.pids:
            try:
                reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                           GLib.Variant("(s)", (sender,)), None, 0, 5000, None)
                self.pids[sender] = reply.unpack()[0]
            except GLib.Error:
                self.pids[sender] = None  # gone: its binds went with it
        return self.pids[sender]

    def bound_for(self, pid, shortcut):
        """Whether the program of process pid has shortcut bound now."""
        with self.lock:
            senders = [s for (s, i) in self.bound if i == shortcut]
        return any(self._pid(s) == pid for s in senders)

    def wait_bound(self, pid, shortcut, timeout):
        """Until the program of process pid has shortcut bound; False when timeout ran out."""
        limit = time.monotonic() + timeout
        while time.monotonic() < limit:
            if self.bound_for(pid, shortcut):
                return True
            with self.changed:
                self.changed.wait(min(0.5, max(0.0, limit - time.monotonic())))
        return self.bound_for(pid, shortcut)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        if self.log:
            self.log.close()
