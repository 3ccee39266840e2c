#!/usr/bin/env python3
"""Tapwright's timing on a Wayland desktop (KDE Plasma, headless), against a bare loop.

Run inside scripts/with-kde.sh (bench/run-wayland.sh does): the program clicks through the
RemoteDesktop portal into the tests' witness window, whose reports are stamped here on arrival.
Measures, side by side in one run, the click period at 10 and 100 ms and clicks per second at
an interval of 0, against portal_loop, which sends the same portal calls as fast as the portal
answers. Prints a Markdown table; nothing here is a pass/fail test.
"""

import argparse
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import Program, log, period_stats, rate  # noqa: E402

F2 = 60


class Witness:
    """The full-screen Wayland window of the tests, its button presses stamped on arrival."""

    def __init__(self, binary):
        self.proc = subprocess.Popen([binary], stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lock = threading.Lock()
        self.changed = threading.Condition(self.lock)
        self.stamps = []
        self.states = set()
        threading.Thread(target=self._read, daemon=True).start()
        with self.changed:
            self.changed.wait_for(lambda: {"ready", "focus", "pointer"} <= self.states, 20)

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


def program_run(build, program, clicks, interval):
    """One run of the program started with F2 while the witness has the focus."""
    program.set_field("click", str(clicks))
    program.set_field("edit1", str(interval))
    witness = Witness(os.path.join(build, "tests/wayland/wayland-witness"))
    subprocess.run([os.path.join(build, "bench/portal_loop"), "--keys", str(F2)], check=True)
    presses = witness.wait_presses(clicks, 60 + clicks * (interval + 20) / 1000)
    if len(presses) < clicks:
        log(f"  tapwright: only {len(presses)} of {clicks} clicks")
    program.wait_idle(30)
    witness.stop()
    return presses


def bare_loop(build, clicks):
    witness = Witness(os.path.join(build, "tests/wayland/wayland-witness"))
    subprocess.run([os.path.join(build, "bench/portal_loop"), str(clicks)], check=True)
    presses = witness.wait_presses(clicks, 60)
    witness.stop()
    return presses


def period_row(stats):
    if not stats:
        return "too few clicks"
    return (f"mean {stats['mean_ms']:.3f} ms, error {stats['error_pct']:+.2f}%, "
            f"sd {stats['stdev_ms']:.3f} ms, off by at most {stats['p50_dev_ms']:.2f} ms in half "
            f"the periods and {stats['p99_dev_ms']:.2f} ms in 99%, worst "
            f"{stats['worst_ms']:.2f} ms (n={stats['n']})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the release build folder")
    parser.add_argument("--quick", action="store_true", help="fewer clicks")
    args = parser.parse_args()
    if not os.environ.get("WAYLAND_DISPLAY"):
        sys.exit("wayland_bench.py: run it inside scripts/with-kde.sh")
    periods = 100 if args.quick else 500
    fast = 500 if args.quick else 2000

    program = Program(os.path.join(args.build, "app/tapwright"))
    rows = []
    try:
        for interval in (100, 10):
            log(f"period at {interval} ms")
            stats = period_stats(program_run(args.build, program, periods, interval), interval)
            rows.append((f"period {interval} ms", "tapwright", period_row(stats)))
        log("clicks per second at 0 ms")
        ours = rate(program_run(args.build, program, fast, 0))
        log("bare portal loop")
        ceiling = rate(bare_loop(args.build, fast))
        rows.append(("clicks/s at 0 ms", "tapwright",
                     f"{ours:,.0f} ({ours / ceiling:.2f}x the bare portal loop)"))
        rows.append(("clicks/s at 0 ms", "bare portal loop", f"{ceiling:,.0f}"))
    finally:
        program.stop()
    print("| measure | who | result |")
    print("|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
