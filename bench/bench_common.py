"""What the benchmarks share: the statistics of a run's clicks, their rows and the table, and
how they drive and watch the program's window."""

import statistics
import subprocess
import sys
import time


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def xdotool(*args, capture=False):
    result = subprocess.run(["xdotool", *map(str, args)], check=True, text=True,
                            stdout=subprocess.PIPE if capture else subprocess.DEVNULL)
    return result.stdout.strip() if capture else None


def wait_until(ready, timeout, every):
    """Until ready() holds, asked every `every` s; False when timeout ran out."""
    limit = time.monotonic() + timeout
    while time.monotonic() < limit:
        if ready():
            return True
        time.sleep(every)
    return False


def wait_title(window, wanted, timeout, every):
    """Until the window's title is what wanted(title) accepts; False when timeout ran out."""
    return wait_until(lambda: wanted(xdotool("getwindowname", window, capture=True)), timeout,
                      every)


def percentile(ordered, pct):
    return ordered[min(len(ordered) - 1, len(ordered) * pct // 100)]


def period_stats(presses, interval):
    gaps = [b - a for a, b in zip(presses, presses[1:])]
    if len(gaps) < 2:
        return None
    mean = statistics.fmean(gaps)
    deviations = sorted(abs(gap * 1e3 - interval) for gap in gaps)
    tenth = max(1, len(gaps) // 10)
    return {
        "n": len(presses),
        "mean_ms": mean * 1e3,
        "error_pct": (mean * 1e3 - interval) / interval * 100,
        "stdev_ms": statistics.stdev(gaps) * 1e3,
        "worst_ms": max(gaps) * 1e3,
        # Two clicks much closer together than the interval read as a double click.
        "shortest_ms": min(gaps) * 1e3,
        # How far a period strays from the interval for most clicks: the standard deviation is
        # set by the few late wake-ups, these by the rest.
        "p50_dev_ms": percentile(deviations, 50),
        "p99_dev_ms": percentile(deviations, 99),
        # Mean of the last tenth of the periods against the first tenth.
        "drift_ms": (statistics.fmean(gaps[-tenth:]) - statistics.fmean(gaps[:tenth])) * 1e3,
    }


def period_row(stats, sd=True, drift=False):
    """The result cell of a period row: the mean and its error, the spread, the worst."""
    parts = [f"mean {stats['mean_ms']:.3f} ms", f"error {stats['error_pct']:+.2f}%"]
    if sd:
        parts.append(f"sd {stats['stdev_ms']:.3f} ms")
    parts.append(f"off by at most {stats['p50_dev_ms']:.2f} ms in half the periods and "
                 f"{stats['p99_dev_ms']:.2f} ms in 99%")
    parts.append(f"worst {stats['worst_ms']:.2f} ms")
    if drift:
        parts.append(f"drift {stats['drift_ms']:+.3f} ms")
    return ", ".join(parts) + f" (n={stats['n']})"


def rate(presses):
    if len(presses) < 2:
        return 0.0
    return (len(presses) - 1) / (presses[-1] - presses[0])


def print_rows(rows):
    print("| measure | who | result |")
    print("|---|---|---|")
    for row in rows:
        print(f"| {row[0]} | {row[1]} | {row[2]} |")
