"""Where the time of a click goes: the program's threads traced by the kernel's scheduler events.

For each click of a run at an interval of 10 or 100 ms, from the moment the worker's last
slice ended (its timer woke it) to its press going out to the X server:
  worker wake-up     the timer's wake-up until the worker runs
  to the main thread the worker's own work until it waits for the main thread (the status
                     text, handing the step over)
  main thread        until the main thread has run the step and woken the worker: its own
                     wake-up when it slept, whatever it was busy with when not, and the step
  worker resumes     the main thread's wake-up of the worker until the worker runs
  to the press       the worker's work until its press is written
And for each period that the recorder saw late by over 0.8 ms, which part grew: the worker's
timer (its wake-up came late), the hand-off (from that wake-up to the press written) or the
server (from the press written until the recorder had it). The trace runs on the monotonic
clock, as the recorder's stamps do.
Needs perf (linux-perf) with the sched and syscalls tracepoints; used by bench.py --trace.
"""

import bisect
import os
import re
import subprocess
import tempfile

EVENTS = ["sched:sched_wakeup", "sched:sched_switch", "syscalls:sys_enter_clock_nanosleep",
          "syscalls:sys_enter_writev", "syscalls:sys_enter_futex"]
STAGES = ["worker wake-up", "to the main thread", "main thread", "worker resumes",
          "to the press"]

LINE = re.compile(r"^\s*(\d+)/(\d+)\s+\[\d+\]\s+([\d.]+):\s+(\S+):\s*(.*)$")


class Tracer:
    """perf record of the whole machine while it lives (the wake-ups come from other tasks)."""

    def __init__(self, events=EVENTS):
        self.dir = tempfile.mkdtemp()
        self.data = os.path.join(self.dir, "perf.data")
        self.proc = subprocess.Popen(
            ["perf", "record", "-a", "-q", "-k", "CLOCK_MONOTONIC", "-o", self.data,
             *sum((["-e", e] for e in events), [])],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        self.proc.send_signal(2)
        self.proc.wait()
        text = subprocess.run(["perf", "script", "-i", self.data, "-F", "pid,tid,cpu,time,event,trace"],
                              text=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        subprocess.run(["rm", "-rf", self.dir])
        return text


def field(trace, name):
    match = re.search(r"\b" + name + r"=(\S+)", trace)
    return match.group(1) if match else None


def parse(text):
    events = []
    for line in text.splitlines():
        match = LINE.match(line)
        if match:
            process, tid, t, event, trace = match.groups()
            events.append((float(t), int(process), int(tid), event.split(":")[-1], trace))
    return events


KEYS = ("woken", "running", "blocked", "resumed_by", "resumed", "press")


def stage_lengths(moments):
    """Per click, the stages' lengths in ms, from click_moments."""
    return [[(state[b] - state[a]) * 1e3 for a, b in zip(KEYS, KEYS[1:])] for state in moments]


def click_moments(text, pid):
    """Per click, the moments (s) of KEYS: the worker woken by its timer, running, waiting for
    the main thread, woken by it, running again, writing its press. pid is the program's
    process (its main thread)."""
    events = parse(text)
    main = pid
    sleepers = {}
    for _, process, tid, event, _ in events:
        if event == "sys_enter_clock_nanosleep" and process == pid:
            sleepers[tid] = sleepers.get(tid, 0) + 1
    if not sleepers:
        return []
    worker = max(sleepers, key=sleepers.get)  # the thread that sleeps its slices
    clicks = []
    state = None
    for t, _, tid, event, trace in events:
        if event == "sys_enter_clock_nanosleep" and tid == worker:
            state = {"sleep": t}
        if state is None:
            continue
        if event == "sched_wakeup":
            target = int(field(trace, "pid") or -1)
            if target == worker and "woken" not in state:
                state["woken"] = t
            elif target == worker and "blocked" in state and "resumed_by" not in state:
                if tid == main:
                    state["resumed_by"] = t
            elif target == main and tid == worker and "running" in state and "main_woken" not in state:
                state["main_woken"] = t
        elif event == "sched_switch":
            nxt = int(field(trace, "next_pid") or -1)
            prev = int(field(trace, "prev_pid") or -1)
            if nxt == worker and "woken" in state and "running" not in state:
                state["running"] = t
            elif prev == worker and "running" in state and "blocked" not in state \
                    and field(trace, "prev_state") != "R":
                state["blocked"] = t
            elif nxt == worker and "resumed_by" in state and "resumed" not in state:
                state["resumed"] = t
        elif event == "sys_enter_writev" and tid == worker and "resumed" in state:
            state["press"] = t
            if all(k in state for k in KEYS):
                clicks.append(state)
            state = None
    return clicks


def late_periods(moments, presses, interval, late_ms=0.8):
    """How many periods the recorder saw late by over late_ms, and for how many of them the
    timer, the hand-off or the server grew the most against the click before (of the periods
    whose two clicks were both found in the trace). presses are the recorder's stamps (s) on the
    same clock as the trace."""
    matched = []
    for state in moments:
        seen = bisect.bisect_left(presses, state["press"])
        if seen < len(presses) and presses[seen] - state["press"] < 0.02:
            matched.append((seen, state["woken"], state["press"], presses[seen]))
    causes = {"timer": 0, "hand-off": 0, "server": 0}
    late = 0
    for (i, woken_a, press_a, seen_a), (j, woken_b, press_b, seen_b) in zip(matched, matched[1:]):
        # Only two clicks in a row of the recorder's: a period.
        if j != i + 1 or (seen_b - seen_a) * 1e3 - interval <= late_ms:
            continue
        late += 1
        grew = {"timer": (woken_b - woken_a) * 1e3 - interval,
                "hand-off": ((press_b - woken_b) - (press_a - woken_a)) * 1e3,
                "server": ((seen_b - press_b) - (seen_a - press_a)) * 1e3}
        causes[max(grew, key=grew.get)] += 1
    return late, causes, len(matched)


def summary(clicks):
    """Per stage: median and 99th percentile in ms, and the share of the total at the 99th."""
    if not clicks:
        return []
    totals = sorted(sum(c) for c in clicks)
    rows = []
    for i, name in enumerate(STAGES):
        values = sorted(c[i] for c in clicks)
        p50 = values[len(values) // 2]
        p99 = values[min(len(values) - 1, len(values) * 99 // 100)]
        rows.append((name, p50, p99))
    p50 = totals[len(totals) // 2]
    p99 = totals[min(len(totals) - 1, len(totals) * 99 // 100)]
    rows.append(("total", p50, p99))
    return rows
