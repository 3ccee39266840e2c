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
Needs perf (linux-perf) with the sched and syscalls tracepoints; used by bench.py --trace.
"""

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
            ["perf", "record", "-a", "-q", "-o", self.data, *sum((["-e", e] for e in events), [])],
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


def stages(text, pid):
    """Per click, the stages' lengths in ms; pid is the program's process (its main thread)."""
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
            keys = ("woken", "running", "blocked", "resumed_by", "resumed", "press")
            if all(k in state for k in keys):
                clicks.append([(state["running"] - state["woken"]) * 1e3,
                               (state["blocked"] - state["running"]) * 1e3,
                               (state["resumed_by"] - state["blocked"]) * 1e3,
                               (state["resumed"] - state["resumed_by"]) * 1e3,
                               (state["press"] - state["resumed"]) * 1e3])
            state = None
    return clicks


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
