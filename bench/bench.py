#!/usr/bin/env python3
"""Tapwright's timing benchmark against xdotool, on an X server of its own.

Measures, in one run and side by side: the click period at 10 and 100 ms (each peer alone, then
both clicking at once, so that both meet the same quiet and noisy moments), clicks per second
at an interval of 0 (against xdotool and a bare XTEST loop), stop latency after Escape, CPU
time while idle and while clicking, and resident memory against a bare Qt window. Prints a
Markdown table. Also times a paste of 100,000 lines into the delay list against a plain Qt
text edit. Absolute figures vary between runs on a shared machine; compare the ratios
within one run. Nothing here is a pass/fail test.

    bench/run.sh [--quick]         (builds the release preset, then runs this)
    bench/run.sh --trace           where each click's time goes at 10 and 100 ms (perf)
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

from bench_common import (log, period_row, period_stats, print_rows, rate,  # noqa: F401
                          wait_title, wait_until, xdotool)

TITLE = "Tapwright v2.2 by Norvane"
CLIENT_W, CLIENT_H = 442, 267
# Centres of the number fields, relative to the client area (the form's places).
FIELD_CENTRES = {"click": (110 + 38, 14 + 9), "edit1": (110 + 38, 38 + 9)}
# Where the clicks land: a spot of the bare desktop, away from the window.
CLICK_SPOT = (60, 60)


class XServer:
    """An Xvfb of our own, so that nothing else on a desktop disturbs the figures."""

    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp"], pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        os.environ["DISPLAY"] = self.display

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


class Recorder:
    """Every button event (and key press) the server handles, stamped on the monotonic clock."""

    def __init__(self, binary):
        self.proc = subprocess.Popen([binary, "--keys"], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        if self.proc.stderr.readline().strip() != "ready":
            raise RuntimeError("button-recorder did not start")
        self.lock = threading.Lock()
        self.events = []  # (seconds, kind, detail, server ms): kind press|release|key
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            parts = line.split()
            if len(parts) < 4:
                continue
            ns, server_ms, detail, kind = parts[:4]
            with self.lock:
                self.events.append((int(ns) / 1e9, kind, detail, int(server_ms)))

    def clear(self):
        with self.lock:
            self.events.clear()

    def snapshot(self):
        with self.lock:
            return list(self.events)

    def settled(self, keys, timeout, quiet=0.1):
        """The events once at least `keys` key presses are in and nothing new came for `quiet` s."""
        limit = time.monotonic() + timeout
        last = None
        while time.monotonic() < limit:
            events = self.snapshot()
            have_keys = sum(1 for _, kind, *_ in events if kind == "key") >= keys
            if have_keys and last is not None and len(events) == len(last):
                return events
            last = events
            time.sleep(quiet)
        return self.snapshot()

    def presses(self):
        return [t for t, kind, *_ in self.snapshot() if kind == "press"]

    def server_presses(self):
        """The presses' times as the server stamped them (ms): what a program under the pointer
        compares to tell a double click from two clicks."""
        return [ms for _, kind, _, ms in self.snapshot() if kind == "press"]

    def wait_presses(self, count, timeout):
        return wait_until(lambda: len(self.presses()) >= count, timeout, 0.02)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def client_origin(window):
    """Where the window's client area (below the caption bar) starts on the screen."""
    geometry = xdotool("getwindowgeometry", "--shell", window, capture=True)
    values = dict(line.split("=") for line in geometry.splitlines())
    x, y, h = int(values["X"]), int(values["Y"]), int(values["HEIGHT"])
    return (x, y + h - CLIENT_H)


def process_times(pid):
    """User plus system CPU seconds of a process."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def memory_kib(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


class Program:
    """The real tapwright, driven through its window as a user would, with xdotool."""

    def __init__(self, binary):
        self.proc = subprocess.Popen([binary], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self.window = xdotool("search", "--sync", "--pid", self.proc.pid, "--name", TITLE,
                              capture=True).split()[0]
        time.sleep(0.5)
        self.client_origin = client_origin(self.window)
        self.fields = {}

    def set_field(self, name, value):
        if self.fields.get(name) == value:
            return
        cx, cy = FIELD_CENTRES[name]
        xdotool("mousemove", self.client_origin[0] + cx, self.client_origin[1] + cy)
        xdotool("click", 1)
        self.type_over(value)
        self.fields[name] = value

    def type_over(self, value):
        """Replaces the text of the field that has the focus, then puts the pointer back where
        the clicks land."""
        xdotool("key", "ctrl+a")
        xdotool("type", "--delay", 20, value)
        xdotool("mousemove", *CLICK_SPOT)

    def wait_idle(self, timeout):
        return wait_title(self.window, lambda title: title == TITLE, timeout, 0.05)

    def wait_clicking(self, timeout):
        """Until the countdown has ended and progress shows in the title."""
        return wait_title(self.window, lambda title: "[" in title, timeout, 0.02)

    def run(self, clicks, interval, recorder, timeout):
        self.set_field("click", str(clicks))
        self.set_field("edit1", str(interval))
        recorder.clear()
        xdotool("key", "F2")
        if not recorder.wait_presses(clicks, timeout):
            log(f"  tapwright: only {len(recorder.presses())} of {clicks} clicks")
        self.wait_idle(30)
        return recorder.presses()

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def shortest_server_gap(stamps):
    return min((b - a for a, b in zip(stamps, stamps[1:])), default=None)


def xdotool_clicks(clicks, delay, recorder):
    recorder.clear()
    xdotool("mousemove", *CLICK_SPOT)
    xdotool("click", "--repeat", clicks, "--delay", delay, 1)
    recorder.wait_presses(clicks, 30)
    return recorder.presses()


def bare_loop_clicks(binary, clicks, recorder):
    recorder.clear()
    subprocess.run([binary, str(clicks)], check=True)
    recorder.wait_presses(clicks, 30)
    return recorder.presses()


def side_by_side(program, recorder, clicks, interval):
    """The program (left button) and xdotool (right button) clicking at the same time in this
    server: the periods of both in the same moments of the machine, whose quiet and noisy
    spells otherwise fall on one peer's run and not the other's."""
    program.set_field("click", str(clicks))
    program.set_field("edit1", str(interval))
    recorder.clear()
    xdotool("key", "F2")
    program.wait_clicking(10)
    subprocess.run(["xdotool", "click", "--repeat", str(clicks), "--delay", str(interval), "3"],
                   check=True)
    program.wait_idle(10 + clicks * interval / 1000 * 2)
    recorder.settled(0, 5)
    events = recorder.snapshot()
    return {who: [t for t, kind, detail, _ in events if kind == "press" and detail == button]
            for who, button in (("tapwright", "1"), ("xdotool", "3"))}


def stop_latencies(program, recorder, interval, stops):
    """Escape while clicking: time from the key event to the last recorded button event."""
    program.set_field("click", "1000000")
    program.set_field("edit1", str(interval))
    latencies = []
    for _ in range(stops):
        recorder.clear()
        xdotool("key", "F2")
        if not program.wait_clicking(10):
            continue
        time.sleep(0.3 + (len(latencies) % 5) * 0.037)  # stop at varied points of a period
        xdotool("key", "Escape")
        program.wait_idle(10)
        # The recorder's stream may trail the server under load: read on until it holds both
        # key presses (F2, then Escape) and has gone quiet, so that the Escape is never taken
        # for the F2 of the same round.
        events = recorder.settled(keys=2, timeout=10)
        keys = [t for t, kind, *_ in events if kind == "key"]
        buttons = [t for t, kind, *_ in events if kind in ("press", "release")]
        if len(keys) < 2 or not buttons:
            log("  a stop was not recorded in full; left out")
            continue
        escape = keys[1]
        latencies.append(max(0.0, buttons[-1] - escape) * 1e3)
    return latencies


def cpu_share(pid, seconds):
    start_cpu, start = process_times(pid), time.monotonic()
    time.sleep(seconds)
    return (process_times(pid) - start_cpu) / (time.monotonic() - start) * 100


def child_cpu_share(argv):
    """CPU share of one core of a program run to its end, from its own resource usage."""
    start = time.monotonic()
    proc = subprocess.Popen(list(map(str, argv)), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return (usage.ru_utime + usage.ru_stime) / (time.monotonic() - start) * 100


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the release build folder")
    parser.add_argument("--quick", action="store_true", help="fewer clicks and stops")
    parser.add_argument("--trace", action="store_true",
                        help="only the periods, with the program's threads traced (perf)")
    args = parser.parse_args()
    build = args.build
    quick = args.quick
    binaries = {
        "tapwright": os.path.join(build, "app", "tapwright"),
        "recorder": os.path.join(build, "tests", "support", "button-recorder"),
        "xtest_loop": os.path.join(build, "bench", "xtest_loop"),
        "bare_window": os.path.join(build, "bench", "bare_window"),
        "memo_paste": os.path.join(build, "bench", "memo_paste"),
        "sleep_slices": os.path.join(build, "bench", "sleep_slices"),
    }
    for name, path in binaries.items():
        if not os.access(path, os.X_OK):
            sys.exit(f"bench: {path} is missing; build the release preset first")
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            sys.exit(f"bench: {tool} is not installed (scripts/install-deps.sh)")

    period_clicks = 220 if quick else 1000
    fast_clicks = 5000 if quick else 20000
    stops = 5 if quick else 20
    soak_clicks = 10000 if quick else 100000

    server = XServer()
    recorder = Recorder(binaries["recorder"])
    rows = []
    try:
        xdotool("mousemove", *CLICK_SPOT)
        if args.trace:
            import handoff_trace
            program = Program(binaries["tapwright"])
            pid = program.proc.pid
            for interval in (100, 10):
                log(f"traced period at {interval} ms ...")
                tracer = handoff_trace.Tracer()
                presses = program.run(period_clicks, interval, recorder,
                                      10 + period_clicks * interval / 1000 * 2)
                moments = handoff_trace.click_moments(tracer.stop(), pid)
                clicks = handoff_trace.stage_lengths(moments)
                late, causes, matched = handoff_trace.late_periods(moments, presses, interval)
                stats = period_stats(presses, interval)
                if stats:
                    rows.append((f"period {interval} ms, traced", "tapwright",
                                 f"off by at most {stats['p50_dev_ms']:.2f} ms in half the periods "
                                 f"and {stats['p99_dev_ms']:.2f} ms in 99% (n={stats['n']})"))
                for name, p50, p99 in handoff_trace.summary(clicks):
                    rows.append((f"period {interval} ms, traced", name,
                                 f"median {p50:.3f} ms, 99% within {p99:.3f} ms "
                                 f"(n={len(clicks)})"))
                rows.append((f"period {interval} ms, traced", "periods late by over 0.8 ms",
                             f"{late}; the part that grew most: the worker's timer "
                             f"{causes['timer']}, the hand-off {causes['hand-off']}, the server "
                             f"{causes['server']} ({matched} presses found in the trace)"))
            program.stop()
            return print_rows(rows)

        def window_peak(*args):
            window = subprocess.Popen([binaries["bare_window"], *args],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            xdotool("search", "--sync", "--pid", window.pid, "--name", "bare Qt window")
            time.sleep(1.0)
            peak = memory_kib(window.pid, "VmHWM")
            window.terminate()
            window.wait()
            return peak

        bare_peak = window_peak()
        text_peak = window_peak("--text")  # what drawing one line of text adds

        log("pasting a 100,000-line delay list ...")
        pasted = subprocess.run([binaries["memo_paste"], "100000"], check=True, text=True,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        paste = {who: (float(a), float(b)) for who, a, b in
                 (line.split() for line in pasted.splitlines())}
        for who, label in (("tapwright", "tapwright"), ("qt", "plain Qt text edit")):
            rows.append(("paste 100,000 lines into the delay list", label,
                         f"{paste[who][0]:.0f} ms to show it with its line count, "
                         f"then {paste[who][1]:.1f} ms per key typed"))

        program = Program(binaries["tapwright"])
        pid = program.proc.pid
        log("idle CPU ...")
        idle_cpu = cpu_share(pid, 5 if quick else 10)

        shortest_rows = []
        for interval in (100, 10):
            log(f"period at {interval} ms ...")
            ours = period_stats(program.run(period_clicks, interval, recorder,
                                            10 + period_clicks * interval / 1000 * 2), interval)
            ours_server = shortest_server_gap(recorder.server_presses())
            peer = period_stats(xdotool_clicks(period_clicks, interval, recorder), interval)
            peer_server = shortest_server_gap(recorder.server_presses())
            for who, stats, server_gap in (("tapwright", ours, ours_server),
                                           ("xdotool", peer, peer_server)):
                if stats:
                    rows.append((f"period {interval} ms", who, period_row(stats, drift=True)))
                    shortest_rows.append((f"shortest gap between two clicks at {interval} ms", who,
                                          f"{server_gap} ms in the server's event times, "
                                          f"{stats['shortest_ms']:.2f} ms as the recorder read "
                                          f"them (n={stats['n']})"))
        rows.extend(shortest_rows)

        for interval in (100, 10):
            log(f"period at {interval} ms, both at once ...")
            for who, presses in side_by_side(program, recorder, period_clicks, interval).items():
                stats = period_stats(presses, interval)
                if stats:
                    strays = sum(1 for a, b in zip(presses, presses[1:])
                                 if abs((b - a) * 1e3 - interval) > 0.8)
                    rows.append((f"period {interval} ms, both clicking at once", who,
                                 f"off by at most {stats['p50_dev_ms']:.2f} ms in half the "
                                 f"periods and {stats['p99_dev_ms']:.2f} ms in 99%; "
                                 f"{strays} off by over 0.8 ms (n={stats['n']})"))

        log("clicks per second at 0 ms ...")
        ours_rate = rate(program.run(fast_clicks, 0, recorder, 120))
        peer_rate = rate(xdotool_clicks(fast_clicks, 0, recorder))
        loop_rate = rate(bare_loop_clicks(binaries["xtest_loop"], fast_clicks, recorder))
        rows.append(("clicks/s at 0 ms", "tapwright",
                     f"{ours_rate:,.0f} ({ours_rate / peer_rate:.2f}x xdotool, "
                     f"{ours_rate / loop_rate:.2f}x bare XTEST loop)"))
        rows.append(("clicks/s at 0 ms", "xdotool", f"{peer_rate:,.0f}"))
        rows.append(("clicks/s at 0 ms", "bare XTEST loop", f"{loop_rate:,.0f}"))

        for interval in (0, 100):
            log(f"stop latency at {interval} ms ...")
            latencies = stop_latencies(program, recorder, interval, stops)
            if latencies:
                rows.append((f"stop latency at {interval} ms", "tapwright",
                             f"median {statistics.median(latencies):.2f} ms, "
                             f"worst {max(latencies):.2f} ms (n={len(latencies)})"))

        log("CPU while clicking at 100 ms ...")
        program.set_field("click", "200")
        program.set_field("edit1", "100")
        recorder.clear()
        xdotool("key", "F2")
        program.wait_clicking(10)
        busy_cpu = cpu_share(pid, 5 if quick else 10)
        xdotool("key", "Escape")
        program.wait_idle(10)
        busy_seconds = 5 if quick else 10
        peer_cpu = child_cpu_share(["xdotool", "click", "--repeat", busy_seconds * 10,
                                    "--delay", 100, 1])
        floor_cpu = child_cpu_share([binaries["sleep_slices"], busy_seconds * 100])
        rows.append(("CPU, share of one core", "tapwright",
                     f"idle {idle_cpu:.2f}%, clicking at 100 ms {busy_cpu:.2f}%"))
        rows.append(("CPU, share of one core", "xdotool", f"clicking at 100 ms {peer_cpu:.2f}%"))
        rows.append(("CPU, share of one core", "the worker's 10 ms sleep slices alone",
                     f"{floor_cpu:.2f}% (ten a click at 100 ms)"))

        log(f"memory over a {soak_clicks}-click run ...")
        before = memory_kib(pid, "VmRSS")
        program.run(soak_clicks, 0, recorder, 600)
        after = memory_kib(pid, "VmRSS")
        peak = memory_kib(pid, "VmHWM")
        rows.append(("peak resident memory", "tapwright",
                     f"{peak / 1024:.1f} MiB ({peak / bare_peak:.2f}x the bare Qt window, "
                     f"{peak / text_peak:.2f}x with one line of text)"))
        rows.append(("peak resident memory", "bare Qt window", f"{bare_peak / 1024:.1f} MiB"))
        rows.append(("peak resident memory", "bare Qt window, one line of text",
                     f"{text_peak / 1024:.1f} MiB"))
        rows.append((f"resident memory over {soak_clicks:,} clicks", "tapwright",
                     f"{before / 1024:.1f} MiB before, {after / 1024:.1f} MiB after"))
        program.stop()
    finally:
        recorder.stop()
        server.stop()

    print_rows(rows)



if __name__ == "__main__":
    main()
