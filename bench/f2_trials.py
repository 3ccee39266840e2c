#!/usr/bin/env python3
"""Where the EIS benchmark's F2 goes on KDE Plasma, run after run, each run a program of its own.

Run inside a Plasma session of scripts/env/with-debian.sh. Each trial does what the EIS
benchmark does for a run on Plasma 6.7: the last program's window closed, 3 s, a new program,
its fields typed on the portal's keyboard, the witness shown, F2 pressed on the portal's
keyboard, and then (unlike the benchmark) no second press. Beside it a bus monitor records the
shortcuts' traffic (the program's binds and their answers, the portal's Activated signals,
kglobalaccel's calls), so each trial's line says, in seconds from the program's launch, when
its window showed, when the desktop had answered its F2 bind, when F2 was pressed (and whether
it was bound for the program then), whether the countdown came, where F2 went (the witness,
the program), the witness's lines with their times, the titles the run showed and how many
clicks arrived.
    f2_trials.py --build B [--trials N] [--as-was] [--wait-bound] [--bare] [--monitor-log FILE]
--as-was waits after F2 as the benchmark did until it looked for the countdown (the witness
quiet, woken by any of its lines; the title idle; the witness again) and says what that counted,
then watches the run to its end. --wait-bound presses F2 only once the desktop has bound it for
the program, as the benchmark does now. --bare adds a bare libei loop's run after each run at 0.
"""

import argparse
import os
import re
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_common import log, xdotool  # noqa: E402
from bench import TITLE  # noqa: E402
from eis_bench import F2, F2_ID, BoundedProgram, Kde, StampedWitness  # noqa: E402

HEADER = re.compile(r"^(signal|method call|method return|error) time=([0-9.]+) sender=(\S+) "
                    r"-> destination=(\S+) serial=(\d+)(?: reply_serial=(\d+))?"
                    r"(?: path=([^;]+); interface=([^;]+); member=(\S+))?")
RULES = [
    "interface='org.freedesktop.portal.GlobalShortcuts'",
    "interface='org.freedesktop.impl.portal.GlobalShortcuts'",
    "interface='org.freedesktop.portal.Request'",
    "interface='org.freedesktop.portal.Session'",
    "interface='org.freedesktop.impl.portal.Session'",
    "interface='org.kde.KGlobalAccel'",
    "interface='org.kde.kglobalaccel.Component'",
    "type='method_return'",
    "type='error'",
]


class Monitor:
    """dbus-monitor on the session bus, each message's header and first lines kept with the
    time the monitor gave it."""

    def __init__(self, path):
        self.messages = []  # (kind, time, sender, destination, serial, reply, path, iface, member, body)
        self.lock = threading.Lock()
        self.file = open(path, "w") if path else None
        self.proc = subprocess.Popen(["dbus-monitor", "--session", *RULES],
                                     stdout=subprocess.PIPE, text=True, bufsize=1)
        threading.Thread(target=self._read, daemon=True).start()
        time.sleep(1)

    def _read(self):
        current = None
        for line in self.proc.stdout:
            if self.file:
                self.file.write(line)
            m = HEADER.match(line)
            if m:
                current = [m.group(1), float(m.group(2)), m.group(3), m.group(4), m.group(5),
                           m.group(6), m.group(7), m.group(8), m.group(9), []]
                with self.lock:
                    self.messages.append(current)
            elif current is not None and len(current[9]) < 40:
                current[9].append(line.strip())

    def since(self, start):
        with self.lock:
            return [m for m in self.messages if m[1] >= start]

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        if self.file:
            self.file.close()


def program_names(messages, pid):
    """The unique names the program's process has on the bus (both its connections)."""
    names = set()
    for m in messages:
        if m[0] == "method call" and m[7] == "org.freedesktop.portal.GlobalShortcuts":
            names.add(m[2])
    found = set()
    for name in names:
        out = subprocess.run(["busctl", "--user", "status", name], text=True,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        if re.search(rf"^PID={pid}$", out, re.M):
            found.add(name)
    return found or names


def timeline(messages, launch, sender):
    """What the trial's bus traffic says of F2: when its bind was answered (Response of the
    BindShortcuts request whose shortcuts carry tapwright_f2), and the Activated signals."""
    part = sender[1:].replace(".", "_")
    requests = {}
    bind_called = bind_answered = None
    answer_code = None
    activated = []
    kglobal = []
    for m in messages:
        kind, when, src, dst, serial, reply, path, iface, member, body = m
        t = when - launch
        if kind == "method call" and src == sender and member == "BindShortcuts":
            text = " ".join(body)
            if "tapwright_f2" in text.lower():
                token = re.search(r'"handle_token"\s+variant\s+string "([^"]+)"', text)
                if token:
                    requests[f"/org/freedesktop/portal/desktop/request/{part}/{token.group(1)}"] = t
                if bind_called is None:
                    bind_called = t
        elif kind == "signal" and member == "Response" and path in requests and bind_answered is None:
            bind_answered = t
            answer_code = body[0].split()[-1] if body else "?"
        elif kind == "signal" and member == "Activated" and iface.endswith("GlobalShortcuts"):
            text = " ".join(body)
            if "tapwright_f2" in text.lower():
                activated.append((t, iface.split(".")[-2], part in text.replace(".", "_")))
        elif iface and "kglobalaccel" in iface.lower() and member in (
                "setInactive", "unregister", "setShortcutKeys", "doRegister", "setForeignShortcutKeys",
                "globalShortcutPressed", "globalShortcutReleased"):
            kglobal.append((t, member, " ".join(body)[:200]))
    return bind_called, bind_answered, answer_code, activated, kglobal


class DiaryWitness(StampedWitness):
    """The witness, every line but the buttons kept with the time it came (and the first
    press's)."""

    def __init__(self, binary, wanted=("ready", "focus", "pointer")):
        self.diary = []
        super().__init__(binary, wanted)

    def _read(self):
        for line in self.proc.stdout:
            now = time.monotonic()
            words = line.split()
            with self.changed:
                if words[:1] == ["button"] and len(words) >= 3:
                    self.buttons.append(words[2])
                    if words[2] == "pressed":
                        if not self.stamps:
                            self.diary.append((time.time(), "first button"))
                        self.stamps.append(now)
                else:
                    self.diary.append((time.time(), line.strip()))
                    if words[:1] == ["key"] and words[2:3] == ["pressed"]:
                        self.keys.append(int(words[1]))
                    elif len(words) == 1:
                        self.states.add(words[0])
                self.changed.notify_all()


def settled_as_was(witness, count, timeout, quiet):
    """The benchmark's first wait as it was: woken by any line of the witness, it ended at
    the first that was not a press (the pointer entering as F2's keyboard session closed)."""
    limit = time.monotonic() + timeout
    with witness.changed:
        while len(witness.stamps) < count and time.monotonic() < limit:
            seen = len(witness.stamps)
            witness.changed.wait(quiet)
            if len(witness.stamps) == seen:
                break
        return list(witness.stamps)


class TimedProgram(BoundedProgram):
    def __init__(self, binary):
        self.launched = time.time()
        super().__init__(binary)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--trials", type=int, default=12)
    parser.add_argument("--wait-bound", action="store_true")
    parser.add_argument("--monitor-log")
    parser.add_argument("--as-was", action="store_true",
                        help="after F2, wait as the benchmark did before it looked for the "
                        "countdown: the witness quiet, the title idle, the witness again")
    parser.add_argument("--binary", help="another build's program (the D-Bus one, say)")
    parser.add_argument("--bare", action="store_true",
                        help="a bare libei loop's run after each run at 0, as the benchmark has")
    args = parser.parse_args()
    desktop = Kde(args.build)
    monitor = Monitor(args.monitor_log)
    binary = args.binary or os.path.join(args.build, "app/tapwright")
    log(desktop.versions())
    plans = [(2000, 0), (200, 10), (30, 100)]
    program = None
    results = []
    results_as_was = []
    try:
        for i in range(args.trials):
            clicks, interval = plans[i % len(plans)]
            if program:
                try:
                    program.wait_idle(5)
                    xdotool("windowclose", program.window)
                    program.proc.wait(5)
                except Exception:  # noqa: BLE001
                    program.proc.kill()
                    program.proc.wait()
                time.sleep(3)
            program = TimedProgram(binary)
            shown = time.time() - 0.5
            time.sleep(0.5)
            desktop.type_fields(clicks, interval)
            typed = time.time()
            witness = DiaryWitness(os.path.join(args.build, "tests/desktops/wayland-witness"))
            ready = time.time()
            if args.wait_bound:
                desktop.f2_bound(program, 30)
            bound_at_press = desktop.binds.bound_for(program.proc.pid, F2_ID)
            pressed = time.time()
            desktop.press_f2(True)
            titles = []
            watching = threading.Event()

            def watch_titles():
                # The titles the window shows meanwhile: the countdown, then "N [COUNT]".
                while not watching.is_set():
                    try:
                        t = program.title()
                    except Exception:  # noqa: BLE001 - the program ended: said below
                        return
                    if t and (not titles or titles[-1][1] != t) and len(titles) < 400:
                        titles.append((time.time(), t))
                    time.sleep(0.05)
            watcher = threading.Thread(target=watch_titles, daemon=True)
            watcher.start()
            steps = []
            if args.as_was:
                settled_as_was(witness, clicks, 120 + clicks * (interval + 20) / 1000, 8.0)
                steps.append(("quiet", time.time()))
                program.wait_idle(60)
                steps.append(("idle", time.time()))
                time.sleep(0.5)
                presses = witness.settled(clicks, 1.0, quiet=0.5)
                steps.append(("counted", time.time()))
                counted_then = len(presses)
                # What came after: the run itself, seen by the same witness.
                program.wait_started(10)
                witness.settled(clicks, 60 + clicks * (interval + 20) / 1000, quiet=8.0)
                program.wait_idle(60)
                time.sleep(0.5)
                presses = witness.settled(clicks, 1.0, quiet=0.5)
                started = any(t != TITLE for _, t in titles)
                began = next((w for w, t in titles if t != TITLE), None)
            else:
                started = program.wait_started(10)
                began = time.time() if started else None
                presses = []
            if started and not args.as_was:
                witness.settled(clicks, 60 + clicks * (interval + 20) / 1000, quiet=8.0)
                program.wait_idle(60)
                time.sleep(0.5)
                presses = witness.settled(clicks, 1.0, quiet=0.5)
            watching.set()
            watcher.join()
            windows = subprocess.run(["xdotool", "search", "--pid", str(program.proc.pid),
                                      "--name", "."], text=True, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL).stdout.split()
            names = [subprocess.run(["xdotool", "getwindowname", w], text=True,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.strip()
                     for w in windows]
            witness.stop()
            time.sleep(0.5)
            if args.bare and interval == 0:
                bare = DiaryWitness(os.path.join(args.build, "tests/desktops/wayland-witness"))
                subprocess.run(desktop.eis_loop(clicks))
                got = bare.settled(clicks, 60, quiet=3.0)
                bare.stop()
                log(f"    bare libei loop: {len(got)} of {clicks}")
            launch = program.launched
            messages = monitor.since(launch - 0.1)
            bus_names = program_names(messages, program.proc.pid)
            best = (None, None, None, [], [])
            for name in bus_names:
                line = timeline(messages, launch, name)
                if line[0] is not None:
                    best = line
            called, answered, code, activated, kglobal = best
            went = ("witness" if F2 in witness.keys else "") + (
                " program" if started else "")
            f = lambda v: "-" if v is None else f"{v:.2f}"  # noqa: E731
            row = (f"trial {i + 1:2} at {interval:3} ms: window {f(shown - launch)}, "
                   f"bind called {f(called)}, answered {f(answered)} (code {code}), typed "
                   f"{f(typed - launch)}, witness {f(ready - launch)}, F2 {f(pressed - launch)} "
                   f"({'bound' if bound_at_press else 'NOT bound'} for it), "
                   f"countdown {f(began - launch if began else None)}, F2 went: "
                   f"{went.strip() or 'nowhere seen'}, Activated "
                   f"{[f'{t:.2f}' for t, _, _ in activated]}, witness {sorted(witness.states)}, "
                   f"{len(presses)} of {clicks} arrived")
            log(row)
            if args.as_was:
                log("    as the benchmark was: " + ", ".join(f"{n} {t - launch:.2f}" for n, t in steps)
                    + f"; it counted {counted_then} of {clicks}")
                results_as_was.append(counted_then)
            shown_titles = [t for _, t in titles]
            log(f"    titles: {shown_titles[:3]} ... {shown_titles[-3:]} ({len(titles)}); "
                f"windows of the program: {names}")
            log("    witness: " + ", ".join(f"{t - launch:.2f} {what}" for t, what in witness.diary)
                + (f", last button {witness.stamps[-1] - time.monotonic() + time.time() - launch:.2f}"
                   if witness.stamps else ""))
            if not started or len(presses) < clicks:
                with open(program.log_path) as said:
                    log(f"    the program said: {said.read()[-1500:]!r}")
            for t, member, text in kglobal:
                log(f"    kglobalaccel {t:.2f} {member} {text}")
            results.append((started, F2 in witness.keys, answered is not None and answered < pressed - launch))
    finally:
        if program:
            program.proc.kill()
            program.proc.wait()
        monitor.stop()
        desktop.stop()
    lost = sum(1 for s, _, _ in results if not s)
    print(f"{desktop.versions()}: {len(results)} trials, F2 started no run in {lost}; of those "
          f"F2 reached the witness in {sum(1 for s, w, _ in results if not s and w)}, "
          f"F2 pressed before its bind was answered in "
          f"{sum(1 for s, _, b in results if not s and not b)}; F2 pressed before the answer in "
          f"all: {sum(1 for _, _, b in results if not b)}")
    if results_as_was:
        print(f"as the benchmark was: {sum(1 for c in results_as_was if c == 0)} of "
              f"{len(results_as_was)} runs counted with none of their clicks")


if __name__ == "__main__":
    main()
