#!/usr/bin/env python3
"""Where the time of a click through EIS goes on KDE Plasma: for the program at an interval of 0
and for the bare libei loop (in one burst, and spinning a gap after each click), the rate at the
witness beside the CPU time and the context switches (the wake-ups) of KWin, Xwayland, the
witness and the sender over the run, per click. Run inside Plasma of scripts/env/with-debian.sh:
    eis_probe.py --build B [--clicks N] [--gaps 0,20,100] [--rounds N] [--programs A,B]
--programs names builds of the program copied into the build's app folder (tapwright by
default), run in turn in each round; CPU shares are of the span from the first click's arrival
to the last one's. A worker thread that has ended before the figures are read is not in them.
"""

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_common import rate  # noqa: E402
from eis_bench import Clicker, Kde  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
# The program under any name its build was copied to (the kernel keeps 15 characters of it).
NAMES = ("kwin_wayland", "Xwayland.real", "Xwayland", "wayland-witness", "program")


def pids():
    found = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/comm") as comm:
                    name = comm.read().strip()
            except OSError:
                continue
            if name.startswith("tapwright"):
                name = "program"
            if name in NAMES:
                found.setdefault(name, []).append(int(entry))
    return found


def usage(pid):
    """CPU seconds and context switches (voluntary, involuntary) over the process's threads."""
    cpu, vol, invol = 0.0, 0, 0
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            cpu += (int(fields[11]) + int(fields[12])) / TICK
            with open(f"/proc/{pid}/task/{task}/status") as status:
                for line in status:
                    if line.startswith("voluntary_ctxt_switches"):
                        vol += int(line.split()[1])
                    elif line.startswith("nonvoluntary_ctxt_switches"):
                        invol += int(line.split()[1])
    except OSError:
        pass
    return cpu, vol, invol


def snapshot():
    return {name: [sum(x) for x in zip(*(usage(p) for p in ps))] for name, ps in pids().items()}


def threads():
    """CPU seconds of every thread of the machine's processes, by process and thread name."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/comm") as comm:
                process = comm.read().strip()
            for task in os.listdir(f"/proc/{entry}/task"):
                with open(f"/proc/{entry}/task/{task}/stat") as stat:
                    head, tail = stat.read().rsplit(")", 1)
                fields = tail.split()
                key = (process, int(entry), head.split("(", 1)[1], int(task))
                found[key] = (int(fields[11]) + int(fields[12])) / TICK
        except OSError:
            continue
    return found


def busiest(before, after, span, clicks):
    """The threads that worked most meanwhile, as a share of the clicks' span and per click."""
    rows = sorted(((after[k] - before.get(k, 0.0), k) for k in after), reverse=True)[:8]
    for cpu, (process, _, thread, _) in rows:
        if cpu > 0:
            print(f"    {process}/{thread}: {cpu:.2f} s, {100 * cpu / span:.0f}% of the span, "
                  f"{cpu * 1e6 / clicks:.0f} us per click", flush=True)


def report(what, presses, before, after, clicks, extra=None):
    line = f"{what}: {len(presses)} arrived, {rate(presses):,.0f} clicks/s"
    for name in NAMES:
        if name in before and name in after:
            d = [a - b for a, b in zip(after[name], before[name])]
            line += (f"; {name} {d[0] * 1e6 / clicks:.0f} us cpu, "
                     f"{(d[1] + d[2]) / clicks:.2f} switches per click")
    if extra:
        d = extra
        line += (f"; sender {d[0] * 1e6 / clicks:.0f} us cpu, "
                 f"{(d[1] + d[2]) / clicks:.2f} switches per click")
    print(line, flush=True)


def bare(desktop, build, clicks, gap):
    witness = desktop.witness()
    argv = [os.path.join(build, "bench/eis_loop")]
    if gap is not None:
        argv += ["--gap", str(gap)]
    before, t0 = snapshot(), threads()
    proc = subprocess.Popen(argv + [str(clicks)])
    _, _, ru = os.wait4(proc.pid, 0)
    presses = witness.settled(clicks, 60, quiet=3.0)
    after, t1 = snapshot(), threads()
    witness.stop()
    report(f"bare loop gap {gap}", presses, before, after, clicks,
           (ru.ru_utime + ru.ru_stime, ru.ru_nvcsw, ru.ru_nivcsw))
    busiest(t0, t1, presses[-1] - presses[0], clicks)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--clicks", type=int, default=10000)
    parser.add_argument("--gaps", default="0,50,200")
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--programs", default="tapwright",
                        help="the program's builds in the build's app folder, run in turn")
    args = parser.parse_args()
    desktop = Kde(args.build)
    programs = args.programs.split(",")
    for _ in range(args.rounds):
        for program in programs:
            clicker = Clicker(desktop, os.path.join(args.build, "app", program))
            try:
                clicker.warm_up()
                before, t0 = snapshot(), threads()
                presses = clicker.run(args.clicks, 0)
                after, t1 = snapshot(), threads()
                report(f"{program} at 0", presses, before, after, args.clicks)
                busiest(t0, t1, presses[-1] - presses[0], args.clicks)
            finally:
                clicker.stop()
        bare(desktop, args.build, args.clicks, None)
        for gap in filter(None, args.gaps.split(",")):
            bare(desktop, args.build, args.clicks, int(gap))


if __name__ == "__main__":
    main()
