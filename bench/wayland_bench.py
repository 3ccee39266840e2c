#!/usr/bin/env python3
"""Tapwright's timing on a Wayland desktop (KDE Plasma or sway, headless), against a bare loop.

Run inside scripts/env/with-kde.sh or with-sway.sh (bench/run-wayland.sh does both): the
program clicks into the tests' witness window, whose reports are stamped here on arrival. On
KDE it clicks through the RemoteDesktop portal, on sway through the wlroots virtual pointer.
Measures, side by side in one run, the click period at 10 and 100 ms and clicks per second at
an interval of 0, against a bare loop of the same requests as fast as the desktop takes them
(portal_loop, virtual_pointer_loop). Prints a Markdown table; nothing here is a pass/fail test.
With --trace (KDE only) it measures clicks per second at 0 alone, the program and the bare loop
each traced (perf), and splits their clicks into stages (portal_trace.py). With --pairs N it
measures clicks per second at 0 only, in N pairs of runs back to back, the program and the bare
loop taking turns to go first, and gives the median of the pairs' ratios: on a busy machine a
single run's ratio moves by a tenth or more.
"""

import argparse
import os
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import Program  # noqa: E402
from bench_common import log, period_row, period_stats, print_rows, rate, xdotool  # noqa: E402

F2 = 60


class Witness:
    """The full-screen Wayland window of the tests, its button presses stamped on arrival."""

    def __init__(self, binary, wanted=("ready", "focus", "pointer")):
        self.proc = subprocess.Popen([binary], stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lock = threading.Lock()
        self.changed = threading.Condition(self.lock)
        self.stamps = []
        self.states = set()
        threading.Thread(target=self._read, daemon=True).start()
        with self.changed:
            self.changed.wait_for(lambda: set(wanted) <= self.states, 20)

    def _read(self):
        for line in self.proc.stdout:
            now = time.monotonic()
            words = line.split()
            with self.changed:
                if words[:1] == ["button"] and words[2:3] == ["pressed"]:
                    self.stamps.append(now)
                elif len(words) == 1:
                    self.states.add(words[0])
                self.changed.notify_all()

    def wait_presses(self, count, timeout):
        with self.changed:
            self.changed.wait_for(lambda: len(self.stamps) >= count, timeout)
            return list(self.stamps)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        # Xwayland learns where the pointer is when it enters its windows again; a move of
        # the pointer before that would be undone.
        time.sleep(0.5)


class Desktop:
    """How F2 is pressed and what the bare loop is on one kind of desktop."""

    def __init__(self, name, build):
        self.name = name
        self.build = build
        self.sway = name == "sway"

    def witness(self):
        # sway's seat has a pointer only once a virtual one exists (the program's).
        wanted = ("ready", "focus") if self.sway else ("ready", "focus", "pointer")
        return Witness(os.path.join(self.build, "tests/desktops/wayland-witness"), wanted)

    def press_f2(self):
        if self.sway:
            subprocess.run(["wtype", "-k", "F2"], check=True)
        else:
            subprocess.run([os.path.join(self.build, "bench/portal_loop"), "--keys", str(F2)],
                           check=True)

    def loop_name(self):
        return "bare virtual-pointer loop" if self.sway else "bare portal loop"

    def run_loop(self, clicks):
        """Runs the bare loop to its end; returns its process id."""
        loop = "virtual_pointer_loop" if self.sway else "portal_loop"
        proc = subprocess.Popen([os.path.join(self.build, "bench", loop), str(clicks)])
        if proc.wait() != 0:
            raise subprocess.CalledProcessError(proc.returncode, loop)
        return proc.pid


class SwayProgram(Program):
    """On sway the fields are typed with wtype: Xwayland's keymap is that of the virtual
    keyboard that typed last, which may lack what xdotool would type."""

    def type_over(self, value):
        subprocess.run(["wtype", "-s", "200", "-d", "20", "-M", "ctrl", "a", "-m", "ctrl", "-k", "BackSpace",
                        value], check=True)


def program_run(desktop, program, clicks, interval):
    """One run of the program started with F2 while the witness has the focus."""
    program.set_field("click", str(clicks))
    program.set_field("edit1", str(interval))
    witness = desktop.witness()
    desktop.press_f2()
    presses = witness.wait_presses(clicks, 60 + clicks * (interval + 20) / 1000)
    if len(presses) < clicks:
        log(f"  tapwright: only {len(presses)} of {clicks} clicks")
    program.wait_idle(30)
    witness.stop()
    return presses


def bare_loop(desktop, clicks, pid=None):
    """The bare loop's presses; pid, a list, gets its process id."""
    witness = desktop.witness()
    ran = desktop.run_loop(clicks)
    if pid is not None:
        pid.append(ran)
    presses = witness.wait_presses(clicks, 60)
    witness.stop()
    return presses


def period_cell(stats):
    return period_row(stats) if stats else "too few clicks"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the release build folder")
    parser.add_argument("--quick", action="store_true", help="fewer clicks")
    parser.add_argument("--desktop", choices=("kde", "sway"), default="kde")
    parser.add_argument("--trace", action="store_true",
                        help="only clicks per second at 0, the program and the bare loop traced")
    parser.add_argument("--pairs", type=int, default=0, metavar="N",
                        help="only clicks per second at 0, in N pairs of runs")
    args = parser.parse_args()
    if not os.environ.get("WAYLAND_DISPLAY"):
        sys.exit("wayland_bench.py: run it inside scripts/env/with-kde.sh or with-sway.sh")
    if args.trace and args.desktop != "kde":
        sys.exit("wayland_bench.py: --trace splits the portal's clicks: KDE only")
    desktop = Desktop(args.desktop, args.build)
    periods = 100 if args.quick else 500
    fast = 500 if args.quick else 2000

    program = (SwayProgram if desktop.sway else Program)(os.path.join(args.build, "app/tapwright"))
    rows = []
    try:
        if args.trace:
            rows = traced_rates(desktop, program, fast)
            return print_table(desktop, rows)
        if args.pairs:
            rows = paired_rates(desktop, program, fast, args.pairs)
            return print_table(desktop, rows)
        for interval in (100, 10):
            log(f"period at {interval} ms")
            stats = period_stats(program_run(desktop, program, periods, interval), interval)
            rows.append((f"period {interval} ms", "tapwright", period_cell(stats)))
        log("clicks per second at 0 ms")
        ours = rate(program_run(desktop, program, fast, 0))
        log(desktop.loop_name())
        ceiling = rate(bare_loop(desktop, fast))
        rows.append(("clicks/s at 0 ms", "tapwright",
                     f"{ours:,.0f} ({ours / ceiling:.2f}x the {desktop.loop_name()})"))
        rows.append(("clicks/s at 0 ms", desktop.loop_name(), f"{ceiling:,.0f}"))
    finally:
        program.stop()
    print_table(desktop, rows)


def paired_rates(desktop, program, clicks, pairs):
    """Clicks per second at 0 of the program and of the bare loop, in pairs of runs back to
    back, each taking its turn to go first."""
    program_run(desktop, program, 20, 0)  # the session, made before the first pair
    ours, ceilings, ratios = [], [], []
    for i in range(pairs):
        log(f"pair {i + 1} of {pairs}")
        if i % 2:
            ceiling = rate(bare_loop(desktop, clicks))
            mine = rate(program_run(desktop, program, clicks, 0))
        else:
            mine = rate(program_run(desktop, program, clicks, 0))
            ceiling = rate(bare_loop(desktop, clicks))
        ours.append(mine)
        ceilings.append(ceiling)
        ratios.append(mine / ceiling if ceiling else 0.0)
    each = ", ".join(f"{r:.2f}" for r in ratios)
    return [
        ("clicks/s at 0 ms, median of pairs", "tapwright", f"{statistics.median(ours):,.0f}"),
        ("clicks/s at 0 ms, median of pairs", desktop.loop_name(),
         f"{statistics.median(ceilings):,.0f}"),
        ("ratio, median of pairs", f"tapwright to the {desktop.loop_name()}",
         f"{statistics.median(ratios):.2f} (each pair: {each}; n={pairs})"),
    ]


def traced_rates(desktop, program, clicks):
    """Clicks per second at 0 of the program and of the bare loop, each traced, with where
    the time of a click goes."""
    import portal_trace
    program_run(desktop, program, 20, 0)  # the session, made before the trace
    rows = []
    log("clicks per second at 0 ms, traced")
    tracer = portal_trace.portal_tracer()
    ours = rate(program_run(desktop, program, clicks, 0))
    stages, per_click = portal_trace.program_clicks(tracer.stop(), program.proc.pid)
    rows += traced_rows("tapwright", ours, stages, portal_trace.PROGRAM_STAGES, per_click)
    log(desktop.loop_name() + ", traced")
    pid = []
    tracer = portal_trace.portal_tracer()
    ceiling = rate(bare_loop(desktop, clicks, pid))
    stages, per_click = portal_trace.bare_clicks(tracer.stop(), pid[0], clicks)
    rows += traced_rows(desktop.loop_name(), ceiling, stages, portal_trace.BARE_STAGES, per_click)
    return rows


def traced_rows(who, clicks_per_second, stages, names, per_click):
    import portal_trace
    rows = [("clicks/s at 0 ms, traced", who, f"{clicks_per_second:,.0f}")]
    for name, p50, p99 in portal_trace.summary(stages, names):
        rows.append(("a click at 0 ms, traced", f"{who}: {name}",
                     f"median {p50:.3f} ms, 99% within {p99:.3f} ms (n={len(stages)})"))
    if "cpu_ms" in per_click:
        text = f"{per_click['cpu_ms']:.3f} ms of CPU"
        if "main_runs" in per_click:
            text += f", the main thread ran {per_click['main_runs']:.1f} times"
        rows.append(("a click at 0 ms, traced", f"{who}: per click", text))
    return rows


def print_table(desktop, rows):
    print(f"On {'sway' if desktop.sway else 'KDE Plasma'}:\n")
    print_rows(rows)


if __name__ == "__main__":
    main()
