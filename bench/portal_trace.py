"""Where the time of a click through the RemoteDesktop portal goes, at an interval of 0.

Both the program and the bare portal loop make each button a D-Bus call. From the kernel's
scheduler events and the clicking thread's calls, each click is split from its press going out
to the next press:
  the press's answer      the press written until the reply wakes the thread (the portal's
                          part: the bus, the portal, its backend, the compositor)
  to the release          the reply read, the release written
  the release's answer    as for the press
  to the next press       the bare loop: straight on after the release's answer
The program's worker hands each step to the main thread between two clicks:
  the hand-off            the worker waits from handing the step over until it runs again: the
                          main thread wakes, runs the step and wakes it (this may run while the
                          portal takes the release: then the whole click is not the stages' sum)
  to the next press       once both the release's answer and the step are done
Besides, per click: how often the program's main thread woke, and how much CPU time the
clicking process used in all. Needs perf (linux-perf) with the sched and syscalls
tracepoints; used by wayland_bench.py --trace.
"""

import time

from handoff_trace import Tracer, field, parse

EVENTS = ["sched:sched_wakeup", "sched:sched_switch", "syscalls:sys_enter_sendmsg",
          "syscalls:sys_exit_ppoll"]

TOTAL = "the whole click"
CALL_STAGES = ["the press's answer", "to the release", "the release's answer"]
BARE_STAGES = CALL_STAGES + ["to the next press", TOTAL]
PROGRAM_STAGES = CALL_STAGES + ["the hand-off", "to the next press", TOTAL]
# A click longer than this lost events of the trace (perf drops some under load): left out.
SANE_MS = 1000.0


def portal_tracer():
    tracer = Tracer(EVENTS)
    time.sleep(1)  # perf takes a moment before it records: the clicks start after it
    return tracer


def _threads(events, process):
    return {tid for _, pid, tid, _, _ in events if pid == process}


def _cpu_ms(events, threads):
    """CPU time of the threads in ms, from the switches in and out, and how often each ran."""
    since = {}
    total = 0.0
    runs = {}
    for t, _, _, event, trace in events:
        if event != "sched_switch":
            continue
        prev = int(field(trace, "prev_pid") or -1)
        nxt = int(field(trace, "next_pid") or -1)
        if prev in since:
            total += t - since.pop(prev)
        if nxt in threads:
            since[nxt] = t
            runs[nxt] = runs.get(nxt, 0) + 1
    return total * 1e3, runs


def _answers(events, worker, own):
    """For each button call of the clicking thread: the time it was written and the time its
    answer woke the thread (or the thread came out of its wait, when it did not sleep)."""
    calls = []
    pending = None
    for t, _, tid, event, trace in events:
        if event == "sys_enter_sendmsg" and tid == worker:
            pending = [t, None]
            calls.append(pending)
        elif pending is not None and pending[1] is None:
            if event == "sched_wakeup" and int(field(trace, "pid") or -1) == worker \
                    and tid not in own:
                pending[1] = t
            elif event == "sys_exit_ppoll" and tid == worker:
                pending[1] = t
    return calls


def bare_clicks(text, pid, clicks):
    """Per click of the bare loop (process pid, one thread), the stages' lengths in ms."""
    events = parse(text)
    calls = [c for c in _answers(events, pid, {pid}) if c[1] is not None]
    calls = calls[-2 * clicks:]  # the session's own calls come first
    result = []
    for i in range(0, len(calls) - 2, 2):
        press, release, following = calls[i], calls[i + 1], calls[i + 2]
        stages = [(press[1] - press[0]) * 1e3, (release[0] - press[1]) * 1e3,
                  (release[1] - release[0]) * 1e3, (following[0] - release[1]) * 1e3,
                  (following[0] - press[0]) * 1e3]
        if all(0 <= s < SANE_MS for s in stages):
            result.append(stages)
    return result, _per_click(events, {pid}, None, len(result))


def program_clicks(text, pid):
    """Per click of the program (process pid: its main thread; the worker is the thread that
    writes the button calls), the stages' lengths in ms."""
    events = parse(text)
    own = _threads(events, pid)
    senders = {}
    for _, process, tid, event, _ in events:
        if event == "sys_enter_sendmsg" and process == pid and tid != pid:
            senders[tid] = senders.get(tid, 0) + 1
    if not senders:
        return [], {}
    worker = max(senders, key=senders.get)
    main = pid
    # The hand-off between two clicks: the worker stops, the main thread wakes it, it runs.
    handoffs = []
    blocked = woken = None
    for t, _, tid, event, trace in events:
        if event == "sched_switch":
            prev = int(field(trace, "prev_pid") or -1)
            nxt = int(field(trace, "next_pid") or -1)
            if prev == worker and field(trace, "prev_state") != "R":
                blocked, woken = t, None
            elif nxt == worker and woken is not None:
                handoffs.append((blocked, woken, t))
                blocked = woken = None
        elif event == "sched_wakeup" and tid == main and blocked is not None \
                and int(field(trace, "pid") or -1) == worker:
            woken = t
    calls = [c for c in _answers(events, worker, own) if c[1] is not None]
    result = []
    h = 0
    i = 0
    while i + 2 < len(calls):
        press, release, following = calls[i], calls[i + 1], calls[i + 2]
        # The hand-off of this click: after the release went out, before the next press.
        while h < len(handoffs) and handoffs[h][0] < release[0]:
            h += 1
        if h >= len(handoffs) or handoffs[h][2] > following[0]:
            i += 1  # no hand-off between them: the two calls were not release and press
            continue
        blocked, _, running = handoffs[h]
        stages = [(press[1] - press[0]) * 1e3, (release[0] - press[1]) * 1e3,
                  (release[1] - release[0]) * 1e3, (running - blocked) * 1e3,
                  (following[0] - max(release[1], running)) * 1e3,
                  (following[0] - press[0]) * 1e3]
        if all(0 <= s < SANE_MS for s in stages):
            result.append(stages)
        i += 2
    return result, _per_click(events, own, main, len(result))


def _per_click(events, threads, main, clicks):
    if not clicks:
        return {}
    # Only while the clicks went out: from the first button call to the last.
    sends = [t for t, _, tid, event, _ in events if event == "sys_enter_sendmsg" and tid in threads]
    if not sends:
        return {}
    inside = [e for e in events if sends[0] <= e[0] <= sends[-1]]
    cpu, runs = _cpu_ms(inside, threads)
    calls = len([e for e in inside if e[3] == "sys_enter_sendmsg" and e[2] in threads])
    per = max(1, calls // 2)
    result = {"cpu_ms": cpu / per}
    if main is not None:
        result["main_runs"] = runs.get(main, 0) / per
    return result


def summary(clicks, names):
    """Per stage: median and 99th percentile in ms."""
    if not clicks:
        return []
    rows = []
    for name, values in zip(names, zip(*clicks)):
        ordered = sorted(values)
        rows.append((name, ordered[len(ordered) // 2],
                     ordered[min(len(ordered) - 1, len(ordered) * 99 // 100)]))
    return rows
