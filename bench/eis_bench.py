#!/usr/bin/env python3
"""Tapwright's clicks through EIS on a headless GNOME or KDE Plasma desktop, beside its peers.

Run inside a desktop of scripts/env/with-debian.sh (bench/eis_bench.sh does it for GNOME and Plasma
in the Debian 13 and 14 roots). Measures, in rounds on the same desktop, each click seen by the
tests' witness window (stamped here on arrival):
  - the program through EIS: clicks per second at an interval of 0, and the period at 10 and
    100 ms; every run's count must reach the witness (the rows say how many did);
  - the bare libei loop (bench/eis_loop: a button and a frame per press and per release,
    nothing else), on KDE through the portal's ConnectToEIS, on GNOME through mutter's own
    remote-desktop interface (bench/mutter_eis.py), which shows no consent dialog;
  - the program's D-Bus path: the same program built with TAPWRIGHT_EIS=OFF (--dbus-build),
    each click the portal's two button calls as on a desktop without EIS, and beside it the
    bare loop of those calls (bench/portal_loop).
The rounds take turns (EIS program, bare libei loop, then D-Bus program, bare portal loop), and
the table gives the minimum and median of the rounds' rates and ratios. Nothing here is a
pass/fail test.
    eis_bench.py --build B --dbus-build D [--rounds N] [--quick]
"""

import argparse
import os
import re
import resource
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import Program, TITLE, client_origin  # noqa: E402
from bench_common import log, period_row, period_stats, print_rows, rate, xdotool  # noqa: E402
from shortcut_binds import ShortcutBinds  # noqa: E402
from wayland_bench import Witness  # noqa: E402

from gi.repository import Gio, GLib  # noqa: E402

APP_ID = "example.norvane.Tapwright"
F2 = 60
F2_ID = "tapwright_F2"  # the program's shortcut id of F2
SHIFT = 42
BTN_LEFT = 272
SCREEN = (1280, 1024)
HERE = os.path.dirname(os.path.abspath(__file__))


def version_of(package):
    result = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package], text=True,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return result.stdout.split(":")[-1].split("-")[0] if result.returncode == 0 else "?"


class ProgramEnded(RuntimeError):
    pass


def allow_core():
    resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))


class StampedWitness(Witness):
    """The witness, its presses stamped on arrival, and every button's state in order."""

    def __init__(self, binary, wanted=("ready", "focus", "pointer")):
        self.buttons = []
        self.keys = []  # the codes of the keys pressed in it
        super().__init__(binary, wanted)

    def _read(self):
        for line in self.proc.stdout:
            now = time.monotonic()
            words = line.split()
            with self.changed:
                if words[:1] == ["button"] and len(words) >= 3:
                    self.buttons.append(words[2])
                    if words[2] == "pressed":
                        self.stamps.append(now)
                elif words[:1] == ["key"] and words[2:3] == ["pressed"]:
                    self.keys.append(int(words[1]))
                elif len(words) == 1:
                    self.states.add(words[0])
                self.changed.notify_all()

    def clear(self):
        with self.changed:
            self.stamps.clear()
            self.buttons.clear()

    def settled(self, count, timeout, quiet=3.0):
        """The presses once count came, or once none came for quiet seconds (at most timeout)."""
        limit = time.monotonic() + timeout
        with self.changed:
            while len(self.stamps) < count and time.monotonic() < limit:
                seen = len(self.stamps)
                # Woken by presses only: a line that is not one (the pointer entering as F2's
                # keyboard session ends) ended this wait before the countdown, once.
                if not self.changed.wait_for(lambda: len(self.stamps) != seen,
                                             min(quiet, max(0.0, limit - time.monotonic()))):
                    break
            return list(self.stamps)


class BoundedProgram(Program):
    """The program, its window found within a minute (Program waits for it without end), and
    found again when the one found has gone (Xwayland may hand the program a new one)."""

    count = 0

    def __init__(self, binary):
        BoundedProgram.count += 1
        # What the program says goes to the session's folder, shown when it ends early.
        folder = os.environ.get("TAPWRIGHT_DESKTOP_DIR") or tempfile.gettempdir()
        self.log_path = os.path.join(folder, f"tapwright-{BoundedProgram.count}.log")
        with open(self.log_path, "w") as log_file:
            # A crash leaves its core in the build folder (the program starts there).
            self.proc = subprocess.Popen([os.path.abspath(binary)], stdout=subprocess.DEVNULL,
                                         stderr=log_file, cwd=os.path.dirname(
                                             os.path.dirname(os.path.abspath(binary))),
                                         preexec_fn=allow_core)
        self.window = self.find_window(60)
        if not self.window:
            self.proc.kill()
            raise RuntimeError("the program's window did not show")
        time.sleep(0.5)
        self.client_origin = client_origin(self.window)
        self.fields = {}
        self.counts = set()  # the counts the run's progress showed in the title

    def find_window(self, timeout):
        limit = time.monotonic() + timeout
        while time.monotonic() < limit and self.proc.poll() is None:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                    str(self.proc.pid), "--name", "^" + TITLE], text=True,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
            if found.split():
                return found.split()[0]
            time.sleep(0.2)
        return None

    def title(self):
        result = subprocess.run(["xdotool", "getwindowname", self.window], text=True,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if result.returncode == 0:
            return result.stdout.strip()
        if self.proc.poll() is not None:
            with open(self.log_path) as said:
                log(said.read())
            raise ProgramEnded(f"the program ended ({self.proc.returncode})")
        log("  the program's window went; looking for it again")
        self.window = self.find_window(10) or self.window
        return None

    def wait_started(self, timeout):
        """Whether the run began (the countdown or its progress in the title) in time."""
        limit = time.monotonic() + timeout
        while time.monotonic() < limit:
            title = self.title()
            if title is not None and title != TITLE:
                self.seen_counts(title)
                return True
            time.sleep(0.05)
        return False

    def wait_idle(self, timeout):
        limit = time.monotonic() + timeout
        while time.monotonic() < limit:
            title = self.title()
            if title == TITLE:
                return True
            self.seen_counts(title)
            time.sleep(0.05)
        return False

    def seen_counts(self, title=None):
        """The counts the run's progress showed in the title ("N [COUNT]") as the waits read
        it, title's among them; cleared by clear_counts."""
        found = re.search(r"\[(\d+)\]", title or "")
        if found:
            self.counts.add(int(found.group(1)))
        return self.counts

    def clear_counts(self):
        self.counts.clear()


class Kde:
    """Plasma 6: the program and the bare loops allowed ahead in the permission store, F2 through
    a RemoteDesktop session of the portal's (bench/portal_loop --keys)."""

    name = "KDE Plasma"
    portal_loop = True

    TAB, END, BACKSPACE = 15, 107, 14
    DIGITS = {"0": 11, **{str(i): i + 1 for i in range(1, 10)}}

    def __init__(self, build):
        self.build = build
        # From Plasma 6.7 xdotool's clicks through Xwayland no longer reach the window once
        # the pointer has moved: each run gets a program of its own, whose fields are typed
        # on the portal's keyboard from the first control of the tab order.
        kwin = version_of("kwin-wayland").split(".")
        self.fields_by_keys = tuple(map(int, kwin[:2])) >= (6, 7) if kwin[0].isdigit() else False
        folder = os.environ.get("TAPWRIGHT_DESKTOP_DIR") or tempfile.gettempdir()
        self.binds = ShortcutBinds(os.path.join(folder, "shortcut-binds.log"))
        bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        store = "org.freedesktop.impl.portal.PermissionStore"
        for app in ("", APP_ID):
            bus.call_sync(store, "/org/freedesktop/impl/portal/PermissionStore", store,
                          "SetPermission",
                          GLib.Variant("(sbssas)", ("kde-authorized", True, "remote-desktop",
                                                    app, ["yes"])),
                          None, 0, 10000, None)

    def versions(self):
        return (f"KWin {version_of('kwin-wayland')}, xdg-desktop-portal-kde "
                f"{version_of('xdg-desktop-portal-kde')}")

    def witness(self):
        return StampedWitness(os.path.join(self.build, "tests/desktops/wayland-witness"))

    def settle(self, first_wait=0.0):
        pass

    def keys(self, *codes):
        subprocess.run([os.path.join(self.build, "bench/portal_loop"), "--keys",
                        *map(str, codes)], check=True)

    def f2_bound(self, program, timeout):
        """Whether the desktop has bound F2 for program (waited for up to timeout)."""
        return self.binds.wait_bound(program.proc.pid, F2_ID, timeout)

    def press_f2(self, first):
        self.keys(F2)

    def type_fields(self, clicks, interval):
        """In a program just started: the interval (the fourth control) and the count (the
        fifth, the edit between them disabled) typed over."""
        clear = (self.END, *[self.BACKSPACE] * 10)
        self.keys(self.TAB, self.TAB, self.TAB, *clear, *[self.DIGITS[c] for c in str(interval)])
        self.keys(self.TAB, *clear, *[self.DIGITS[c] for c in str(clicks)])

    def eis_loop(self, clicks):
        return [os.path.join(self.build, "bench/eis_loop"), str(clicks)]

    def stop(self):
        self.binds.stop()


class Gnome:
    """GNOME: keys and the pointer through mutter's own remote-desktop session, the portal's
    consent dialog and the shell's "Add Keyboard Shortcuts" dialog answered with that pointer
    as a user would (the dialogs' places as in the desktop tests), only between runs."""

    name = "GNOME"
    fields_by_keys = False
    # The bare portal loop's consent dialog was not answered in time here: the program built
    # without EIS is the D-Bus peer on GNOME.
    portal_loop = False
    MUTTER = "org.gnome.Mutter.RemoteDesktop"
    RESTING = (1270, 1014)  # on the full-screen witness, away from the dialogs and the corner
    ALLOW, SHARE = (884, 382), (922, 300)  # the consent dialog of GNOME 48 and later

    def __init__(self, build):
        self.build = build
        self.version = int(os.environ.get("TAPWRIGHT_DESKTOP_VERSION", "0") or 0)
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        self.lock = threading.RLock()
        # The shell lists its windows only to a few names of the desktop's own.
        self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "RequestName",
                           GLib.Variant("(su)", ("org.freedesktop.impl.portal.desktop.gtk", 0)),
                           None, 0, 10000, None)
        self.session = self.bus.call_sync(
            self.MUTTER, "/org/gnome/Mutter/RemoteDesktop", self.MUTTER, "CreateSession", None,
            GLib.VariantType("(o)"), 0, 10000, None).unpack()[0]
        self.call("Start")
        time.sleep(2)  # input sent at once after the start may be lost
        self.tap(SHIFT)  # the session's keyboard comes with its first key
        for i in range(50):
            if not self.overview():
                break
            if i % 10 == 0:
                self.tap(1)  # Escape
            time.sleep(0.1)
        self.pointer_to(*self.RESTING)
        if self.version >= 50:
            # Xwayland drops the first fake click it is given: one on no window.
            xdotool("mousemove", *self.RESTING, "click", 1)

    def call(self, method, args=None):
        with self.lock:
            return self.bus.call_sync(self.MUTTER, self.session, self.MUTTER + ".Session", method,
                                      args, None, 0, 10000, None)

    def tap(self, code):
        self.call("NotifyKeyboardKeycode", GLib.Variant("(ub)", (code, True)))
        time.sleep(0.03)
        self.call("NotifyKeyboardKeycode", GLib.Variant("(ub)", (code, False)))

    def pointer_to(self, x, y):
        with self.lock:
            self.call("NotifyPointerMotionRelative", GLib.Variant("(dd)", (10000.0, 10000.0)))
            time.sleep(0.1)
            self.call("NotifyPointerMotionRelative",
                      GLib.Variant("(dd)", (x - (SCREEN[0] - 1), y - (SCREEN[1] - 1))))
            time.sleep(0.2)

    def click(self):
        for pressed in (True, False):
            self.call("NotifyPointerButton", GLib.Variant("(ib)", (BTN_LEFT, pressed)))
            time.sleep(0.05)

    def overview(self):
        reply = self.bus.call_sync("org.gnome.Shell", "/org/gnome/Shell",
                                   "org.freedesktop.DBus.Properties", "Get",
                                   GLib.Variant("(ss)", ("org.gnome.Shell", "OverviewActive")),
                                   None, 0, 10000, None)
        return reply.unpack()[0]

    def windows(self):
        reply = self.bus.call_sync("org.gnome.Shell", "/org/gnome/Shell/Introspect",
                                   "org.gnome.Shell.Introspect", "GetWindows", None, None, 0,
                                   10000, None)
        return list(reply.unpack()[0].values())

    def shortcuts_dialog(self):
        return next((w for w in self.windows() if w.get("title") == "Add Keyboard Shortcuts"
                     and not w.get("is-hidden")), None)

    def consent_shown(self):
        return any(w.get("title", "").lower() == "remote desktop" and not w.get("is-hidden")
                   and "xdg-desktop-portal-gnome" in w.get("app-id", "") for w in self.windows())

    def settle(self, first_wait=0.0):
        """Answers "Add Keyboard Shortcuts" with "Add" until none has shown for a second;
        waits first_wait seconds at most for the first one."""
        limit = time.monotonic() + 60
        quiet_since = time.monotonic()
        wait_first = first_wait
        while time.monotonic() < limit:
            dialog = self.shortcuts_dialog()
            if dialog:
                height = dialog.get("height", 0)
                add_y = 447 if not 0 < height <= 900 else 528 + 22 - height // 2
                time.sleep(0.5)
                self.pointer_to(839, add_y)
                self.click()
                self.pointer_to(*self.RESTING)
                time.sleep(1)
                quiet_since = time.monotonic()
                wait_first = 0.0
            elif time.monotonic() - quiet_since >= max(1.0, wait_first):
                return
            time.sleep(0.2)

    def versions(self):
        return (f"GNOME Shell {version_of('gnome-shell')}, mutter {version_of('mutter-common')}, "
                f"xdg-desktop-portal-gnome {version_of('xdg-desktop-portal-gnome')}")

    def witness(self):
        # GNOME gives a new window the keyboard only when the user asked for it: a click.
        witness = StampedWitness(os.path.join(self.build, "tests/desktops/wayland-witness"),
                                 ("ready",))
        for _ in range(3):
            if "focus" in witness.states:
                break
            self.pointer_to(*self.RESTING)
            self.click()
            time.sleep(1)
        time.sleep(0.3)
        witness.clear()
        return witness

    def f2_bound(self, program, timeout):
        """Not watched here: press_f2 answers the dialogs first, and GNOME binds F2 for a
        program once (its first run's F2 waits for "Add Keyboard Shortcuts", answered)."""
        return None

    def press_f2(self, first):
        self.settle()
        self.tap(F2)
        if first:
            self.answer_consent()

    def answer_consent(self):
        """Waits for the portal's consent dialog and allows."""
        limit = time.monotonic() + 30
        while not self.consent_shown() and time.monotonic() < limit:
            time.sleep(0.1)
        time.sleep(1)  # drawn and ready for the pointer
        for _ in range(3):
            if not self.consent_shown():
                break
            self.pointer_to(*self.ALLOW)
            self.click()
            time.sleep(0.5)
            self.pointer_to(*self.SHARE)
            self.click()
            for _ in range(30):
                if not self.consent_shown():
                    break
                time.sleep(0.1)
        self.pointer_to(*self.RESTING)

    def eis_loop(self, clicks):
        return ["python3", os.path.join(HERE, "mutter_eis.py"),
                os.path.join(self.build, "bench/eis_loop"), str(clicks)]

    def stop(self):
        try:
            self.call("Stop")
        except GLib.Error:
            pass


class Clicker:
    """One program process on the desktop, its runs started with F2 on the witness."""

    def __init__(self, desktop, binary):
        self.desktop = desktop
        self.binary = binary
        self.program = BoundedProgram(binary)
        self.started = False
        desktop.settle(first_wait=10.0)  # GNOME asks to bind F2 as the program starts

    crashes = 0
    pressed_again = 0
    unbound = 0  # presses made with F2 not bound for the program
    miscounted = 0  # runs whose title showed another count than the one typed

    def run(self, clicks, interval):
        """The presses the witness saw of one run; a program that crashed (Qt's xcb plugin, at
        a change of Xwayland's input devices) is started again and the run made again, once."""
        try:
            return self.run_once(clicks, interval)
        except ProgramEnded as ended:
            Clicker.crashes += 1
            log(f"  {ended}; once more with a new program")
            self.program = BoundedProgram(self.binary)
            self.started = False
            self.desktop.settle(first_wait=10.0)
            return self.run_once(clicks, interval)

    def run_once(self, clicks, interval):
        if self.desktop.fields_by_keys:
            if self.started:
                self.stop()
                # The last program's sessions (its keys) are closed by the portal meanwhile.
                time.sleep(3)
                self.program = BoundedProgram(self.binary)
                self.started = False
            time.sleep(0.5)
            self.desktop.type_fields(clicks, interval)
        else:
            self.program.set_field("click", str(clicks))
            self.program.set_field("edit1", str(interval))
        witness = self.desktop.witness()
        self.program.clear_counts()
        first = not self.started
        # F2 pressed before the desktop has bound it for the program goes to the focused
        # window (the witness) and starts nothing: it is pressed once the desktop has
        # answered the program's bind (Plasma; the program binds F2 again as each run ends).
        if self.desktop.f2_bound(self.program, 30) is False:
            log("  the desktop did not bind F2 for the program within 30 s; pressed all the same")
            Clicker.unbound += 1
        self.desktop.press_f2(first)
        self.started = True
        # An F2 that started no run all the same is pressed again, and the log says where it
        # went. An F2 the program took may wait for a dialog (GNOME asks before it binds
        # Escape): answered.
        for _ in range(5):
            if self.program.wait_started(10):
                break
            if F2 not in witness.keys:
                self.desktop.settle()
                if self.program.wait_started(10):
                    break
            went = "reached the witness" if F2 in witness.keys else "the program took it"
            log(f"  F2 started no run ({went}); pressed again")
            Clicker.pressed_again += 1
            witness.keys.clear()
            self.desktop.press_f2(False)
        presses = witness.settled(clicks, 120 + clicks * (interval + 20) / 1000, quiet=8.0)
        self.program.wait_idle(60)
        time.sleep(0.5)
        presses = witness.settled(clicks, 1.0, quiet=0.5)
        # The count the program ran, where its progress showed: a field typed into nothing
        # leaves the last run's count, or the default.
        counts = self.program.seen_counts()
        if counts and counts != {clicks}:
            log(f"  the run went with {sorted(counts)} as its count, not {clicks}: the field "
                "did not take what was typed")
            Clicker.miscounted += 1
        if len(presses) < clicks:
            # Where they went: what the program said, and whether the witness had the
            # pointer and the keyboard.
            with open(self.program.log_path) as said:
                log(f"  {len(presses)} of {clicks} arrived; the witness had "
                    f"{sorted(witness.states)}; the program said: {said.read()[-2000:]}")
        witness.stop()
        self.desktop.settle()  # GNOME asks again as a run binds Escape and gives it back
        return presses

    def warm_up(self):
        """A short run first: the session and its consent, out of the figures."""
        self.run(20, 0)

    def stop(self):
        try:
            self.program.wait_idle(5)
            xdotool("windowclose", self.program.window)
            self.program.proc.wait(5)
        except Exception:  # noqa: BLE001 - a box may keep it; then it is ended
            self.program.proc.kill()
            self.program.proc.wait()
        self.desktop.settle()


def bare_run(desktop, argv, clicks):
    """The presses the witness saw of one bare loop's run, and whether the loop said it ended
    well."""
    witness = desktop.witness()
    status = subprocess.run(argv).returncode
    presses = witness.settled(clicks, 60, quiet=3.0)
    witness.stop()
    return presses, status


def spread(values, fmt="{:,.0f}"):
    values = [v for v in values if v]  # a run of which nothing arrived is told by its count
    if not values:
        return "none"
    return f"min {fmt.format(min(values))}, median {fmt.format(statistics.median(values))}"


def counted(arrived, asked):
    return ", ".join(f"{a:,}" for a in arrived) + f" of {asked:,} each"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the build with libei")
    parser.add_argument("--dbus-build", required=True, help="the build with TAPWRIGHT_EIS=OFF")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--quick", action="store_true", help="fewer clicks")
    args = parser.parse_args()
    kind = os.environ.get("TAPWRIGHT_DESKTOP")
    if kind not in ("gnome", "kde") or not os.environ.get("WAYLAND_DISPLAY"):
        sys.exit("eis_bench.py: run it in GNOME or KDE Plasma of scripts/env/with-debian.sh")
    desktop = (Gnome if kind == "gnome" else Kde)(args.build)
    fast = 2000 if args.quick else 20000  # at 0 through EIS and for the bare libei loop
    slow = 500 if args.quick else 2000  # at 0 through D-Bus and for the bare portal loop
    periods = {100: 100 if args.quick else 300, 10: 200 if args.quick else 1000}
    versions = (f"{desktop.versions()}, xdg-desktop-portal {version_of('xdg-desktop-portal')}, "
                f"libei {version_of('libei1')}")
    log(versions)
    ours, bare, dbus, portal = [], [], [], []
    arrived = {"ours": [], "bare": [], "dbus": [], "portal": []}
    bare_status = []
    period_runs = {100: [], 10: []}
    held = []  # what the witness saw of a button held by a sender that went
    try:
        measure(desktop, args, fast, slow, periods, ours, bare, dbus, portal, arrived,
                bare_status, period_runs, held)
    finally:
        desktop.stop()
        # What was measured, also when a later part failed.
        print_table(desktop, versions, fast, slow, ours, bare, dbus, portal, arrived,
                    bare_status, period_runs, held)


def measure(desktop, args, fast, slow, periods, ours, bare, dbus, portal, arrived, bare_status,
            period_runs, held):
    clicker = Clicker(desktop, os.path.join(args.build, "app/tapwright"))
    try:
        clicker.warm_up()
        for i in range(args.rounds):
            log(f"round {i + 1} of {args.rounds}: through EIS at 0, the bare libei loop")
            presses = clicker.run(fast, 0)
            arrived["ours"].append(len(presses))
            ours.append(rate(presses))
            presses, status = bare_run(desktop, desktop.eis_loop(fast), fast)
            arrived["bare"].append(len(presses))
            bare.append(rate(presses))
            bare_status.append(status)
        for interval, clicks in periods.items():
            for i in range(args.rounds):
                log(f"round {i + 1} of {args.rounds}: period at {interval} ms")
                presses = clicker.run(clicks, interval)
                period_runs[interval].append((len(presses), clicks,
                                              period_stats(presses, interval)))
    finally:
        clicker.stop()
    log("a button held by a sender whose connection goes")
    witness = desktop.witness()
    subprocess.run(desktop.eis_loop("--hold"))
    time.sleep(2)
    held.extend(witness.buttons)
    witness.stop()
    clicker = Clicker(desktop, os.path.join(args.dbus_build, "app/tapwright"))
    try:
        clicker.warm_up()
        for i in range(args.rounds):
            log(f"round {i + 1} of {args.rounds}: through D-Bus at 0, the bare portal loop")
            presses = clicker.run(slow, 0)
            arrived["dbus"].append(len(presses))
            dbus.append(rate(presses))
            if desktop.portal_loop:
                presses, _ = bare_run(desktop, [os.path.join(args.build, "bench/portal_loop"),
                                                str(slow)], slow)
                arrived["portal"].append(len(presses))
                portal.append(rate(presses))
    finally:
        clicker.stop()



def print_table(desktop, versions, fast, slow, ours, bare, dbus, portal, arrived, bare_status,
                period_runs, held):
    median_dbus = statistics.median(dbus) if dbus else 0
    rows = [
        ("versions", "", versions),
        ("clicks/s at 0 ms", "tapwright through EIS",
         f"{spread(ours)} ({counted(arrived['ours'], fast)} arrived)"),
        ("clicks/s at 0 ms", "bare libei loop",
         f"{spread(bare)} ({counted(arrived['bare'], fast)} arrived"
         + ("" if all(s == 0 for s in bare_status) else "; the loop failed in some") + ")"),
        ("clicks/s at 0 ms", "tapwright through D-Bus (built without EIS)",
         f"{spread(dbus)} ({counted(arrived['dbus'], slow)} arrived)"),
        ("clicks/s at 0 ms", "bare portal loop",
         f"{spread(portal)} ({counted(arrived['portal'], slow)} arrived)" if portal
         else "not run here"),
        ("ratio", "EIS to the bare libei loop, per round",
         spread([o / b for o, b in zip(ours, bare) if b], "{:.2f}")),
        ("ratio", "EIS to D-Bus (each round against the D-Bus median)",
         spread([o / median_dbus for o in ours if median_dbus], "{:.1f}")),
        ("ratio", "D-Bus to the bare portal loop, per round",
         spread([d / p for d, p in zip(dbus, portal) if p], "{:.2f}")),
    ]
    for interval in (100, 10):
        for got, clicks, stats in period_runs[interval]:
            cell = period_row(stats) if stats else "too few clicks"
            rows.append((f"period {interval} ms", "tapwright through EIS",
                         f"{cell}; {got:,} of {clicks:,} arrived"))
    if held:
        fate = ("released by the compositor" if held[-1] == "released" else "left down")
        rows.append(("a button down when the sender's connection goes", "bare libei loop --hold",
                     f"{fate} (the witness saw: {', '.join(held)})"))
    if Clicker.pressed_again:
        rows.append(("F2 pressed again", "the benchmark",
                     f"{Clicker.pressed_again} (a press that started no run; the log says "
                     "where it went)"))
    if Clicker.unbound:
        rows.append(("F2 pressed unbound", "the benchmark",
                     f"{Clicker.unbound} (the desktop had not bound F2 for the program in 30 s)"))
    if Clicker.miscounted:
        rows.append(("runs with another count", "the benchmark",
                     f"{Clicker.miscounted} (the title showed a count other than the one typed)"))
    if Clicker.crashes:
        rows.append(("runs made again", "tapwright",
                     f"{Clicker.crashes} (the program crashed in Qt's xcb plugin)"))
    print(f"On {desktop.name}:\n")
    print_rows(rows)


if __name__ == "__main__":
    main()
