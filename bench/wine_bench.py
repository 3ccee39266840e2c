#!/usr/bin/env python3
"""The Windows program's timing under Wine, beside bare Windows loops of the same calls.

Runs the installed tapwright.exe and, in the same run, the bare loop of its mouse_event pairs
(bench/windows/click_loop.cpp): at an interval of 0 without waits (clicks per second), and at
10 and 100 ms with the same 10 ms waits on a high-resolution waitable timer (the period). Every
click is stamped by the Windows click recorder (tests/wine/tools) with QueryPerformanceCounter
as its button message is handled. Prints a Markdown table. Needs a display with a window
manager and a Wine prefix with its wineserver running; bench/run-wine.sh sets all of it up.

    bench/wine_bench.py --program PATH/tapwright.exe --tools DIR [--quick]
    bench/wine_bench.py --tools DIR [--quick]       (the bare loops alone)
"""

import argparse
import os
import subprocess
import threading
import time

from bench_common import (log, period_row, period_stats, print_rows, rate, wait_title,
                          wait_until, xdotool)

TITLE = "Tapwright v2.2 by Norvane"
CAPTION_H = 30  # the skin's caption bar above the client area
# Centres of the number fields, relative to the client area (the form's places).
FIELD_CENTRES = {"click": (148, 23), "edit1": (148, 47)}
RECORDER_PLACE = (800, 600, 400, 300)


def find_window(name, timeout):
    limit = time.monotonic() + timeout
    while time.monotonic() < limit:
        found = subprocess.run(["xdotool", "search", "--name", f"^{name}$"], text=True,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.split()
        if found:
            return found[0]
        time.sleep(0.2)
    raise RuntimeError(f"no window named {name!r}")


def place(window):
    geometry = xdotool("getwindowgeometry", "--shell", window, capture=True)
    values = dict(line.split("=") for line in geometry.splitlines())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


class Recorder:
    """The Windows click recorder with stamps: every press its window handles, in seconds."""

    def __init__(self, tools):
        self.proc = subprocess.Popen(
            ["wine", os.path.join(tools, "click-recorder.exe"), "--stamps",
             *map(str, RECORDER_PLACE)],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("the click recorder did not start")
        self.lock = threading.Lock()
        self.stamps = []
        threading.Thread(target=self._read, daemon=True).start()
        self.window = find_window("Click recorder", 30)

    def _read(self):
        for line in self.proc.stdout:
            parts = line.split()
            if len(parts) == 3 and parts[0] == "press":
                with self.lock:
                    self.stamps.append(int(parts[2]) / 1e6)

    def clear(self):
        time.sleep(0.2)
        with self.lock:
            self.stamps.clear()

    def presses(self):
        with self.lock:
            return list(self.stamps)

    def wait_presses(self, count, timeout):
        return wait_until(lambda: len(self.presses()) >= count, timeout, 0.05)

    def point_at(self):
        x, y, w, h = place(self.window)
        xdotool("mousemove", x + w // 2, y + h // 2)

    def focus(self):
        """Gives the recorder the focus with a click of our own, then forgets that click."""
        self.point_at()
        xdotool("click", 1)
        self.wait_presses(1, 10)
        self.clear()

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


class Program:
    """The installed tapwright.exe under Wine, driven through its window as a user would."""

    def __init__(self, path):
        self.proc = subprocess.Popen(["wine", path], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self.window = find_window(TITLE, 60)
        time.sleep(2)  # until it has painted and takes input
        self.fields = {}

    def set_field(self, name, value):
        if self.fields.get(name) == value:
            return
        x, y, _, _ = place(self.window)
        cx, cy = FIELD_CENTRES[name]
        xdotool("mousemove", x + cx, y + CAPTION_H + cy)
        xdotool("click", 1)
        xdotool("key", "--clearmodifiers", "ctrl+a", "BackSpace")
        xdotool("type", "--delay", 30, value)
        self.fields[name] = value

    def wait_idle(self, timeout):
        return wait_title(self.window, lambda title: title == TITLE, timeout, 0.1)

    def run(self, clicks, interval, recorder, timeout):
        self.set_field("click", str(clicks))
        self.set_field("edit1", str(interval))
        recorder.focus()  # F2 pressed while another program has the focus
        xdotool("key", "F2")
        if not recorder.wait_presses(clicks, timeout):
            log(f"  tapwright.exe: only {len(recorder.presses())} of {clicks} clicks")
        self.wait_idle(30)
        return recorder.presses()

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def bare_loop(tools, clicks, interval, recorder, timeout):
    recorder.focus()
    subprocess.run(["wine", os.path.join(tools, "click-loop.exe"), str(clicks), str(interval)],
                   check=True, timeout=timeout)
    recorder.wait_presses(clicks, 30)
    return recorder.presses()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", help="the installed tapwright.exe (else the loops alone)")
    parser.add_argument("--tools", required=True,
                        help="the folder of click-recorder.exe and click-loop.exe")
    parser.add_argument("--quick", action="store_true", help="fewer clicks")
    args = parser.parse_args()
    period_clicks = 220 if args.quick else 1000
    fast_clicks = 3000 if args.quick else 10000

    recorder = Recorder(args.tools)
    program = Program(args.program) if args.program else None
    rows = []
    try:
        for interval in (100, 10):
            log(f"period at {interval} ms ...")
            timeout = 30 + period_clicks * interval / 1000 * 3
            ours = period_stats(program.run(period_clicks, interval, recorder, timeout),
                                interval) if program else None
            peer = period_stats(bare_loop(args.tools, period_clicks, interval, recorder, timeout),
                                interval)
            for who, stats in (("tapwright.exe", ours),
                               ("bare loop, 10 ms high-resolution timer waits", peer)):
                if stats:
                    rows.append((f"period {interval} ms", who, period_row(stats, sd=False)))
        log("clicks per second at 0 ms ...")
        loop_rate = rate(bare_loop(args.tools, fast_clicks, 0, recorder, 300))
        if program:
            ours_rate = rate(program.run(fast_clicks, 0, recorder, 300))
            rows.append(("clicks/s at 0 ms", "tapwright.exe",
                         f"{ours_rate:,.0f} ({ours_rate / loop_rate:.2f}x the bare mouse_event loop)"
                         if loop_rate else f"{ours_rate:,.0f}"))
        rows.append(("clicks/s at 0 ms", "bare mouse_event loop", f"{loop_rate:,.0f}"))
    finally:
        if program:
            program.stop()
        recorder.stop()

    print_rows(rows)


if __name__ == "__main__":
    main()
