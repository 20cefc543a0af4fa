#!/usr/bin/env python3
"""Runs each script benchmark in OVScript, Lua and Python side by side and prints the
times and the ratios orvane/python and orvane/lua.

Every benchmark is one workload written three times (<name>.ov, <name>.lua,
<name>.py) with the same algorithm. Each script prints "checksum <value>", which must
be the same in all three languages, and "usec <n>", the time of its work measured
inside the script (start-up excluded). The wall time of the whole process is measured
here too. Each script runs N times (best of N); the runs of the three languages are
interleaved so that a change of machine load hits them alike.

This builds nothing: point --orvane at a Release build (the default is
build/bin/orvane under the repository root).

Exit status: 0 when every run succeeded and every checksum matched, 1 otherwise.
"""

import argparse
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

BENCHMARKS = [
    ("fib", "recursive fib(27)"),
    ("int_loop", "10M-iteration integer loop"),
    ("string_build", "string of 1e6 pieces"),
    ("array_sort", "1e6 ints: fill, sort, sum"),
    ("dictionary", "2e5 string keys: insert, look up, erase"),
    ("method_call", "1e6 method calls on an instance"),
    ("vector_math", "float vector-math loop, 1e6 steps"),
]

CHECKSUM_RE = re.compile(r"^checksum\s+(\S+)\s*$", re.M)
USEC_RE = re.compile(r"^usec\s+(\d+)\s*$", re.M)


class RunError(Exception):
    pass


def command_for(lang, name, args):
    if lang == "orvane":
        return [args.orvane, "--path", HERE, "-s", name + ".ov"]
    if lang == "lua":
        return [args.lua, os.path.join(HERE, name + ".lua")]
    return [args.python, os.path.join(HERE, name + ".py")]


def run_once(cmd, timeout, cpu):
    # Pinned to one core when asked: on a shared machine cores differ in what else
    # runs on them (and on their hyperthread siblings), and the three languages
    # should meet the same one.
    pin = (lambda: os.sched_setaffinity(0, {cpu})) if cpu is not None else None
    start = time.perf_counter()
    try:
        proc = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout, cwd=HERE, preexec_fn=pin)
    except subprocess.TimeoutExpired:
        raise RunError("timed out after %d s: %s" % (timeout, " ".join(cmd)))
    except OSError as e:
        raise RunError("cannot run %s: %s" % (cmd[0], e))
    wall = time.perf_counter() - start
    out = proc.stdout
    checksum = CHECKSUM_RE.search(out)
    usec = USEC_RE.search(out)
    if proc.returncode != 0 or not checksum or not usec:
        tail = (out + proc.stderr).strip().splitlines()[-8:]
        raise RunError("%s exited with %d without a checksum and a time:\n    %s" % (" ".join(cmd), proc.returncode, "\n    ".join(tail)))
    return checksum.group(1), int(usec.group(1)) / 1e6, wall


def ratio(a, b):
    return "%.2f" % (a / b) if a is not None and b else "-"


def seconds(v):
    return "%.3f" % v if v is not None else "-"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--orvane", default=os.path.join(ROOT, "build", "bin", "orvane"), help="the orvane executable (default: build/bin/orvane)")
    parser.add_argument("--lua", default="lua5.4", help="the Lua 5.4 interpreter (default: lua5.4)")
    parser.add_argument("--python", default="python3", help="the Python 3 interpreter (default: python3)")
    parser.add_argument("-n", "--runs", type=int, default=3, help="runs per script; the best counts (default: 3)")
    parser.add_argument("--timeout", type=int, default=120, help="seconds before a run is abandoned (default: 120)")
    parser.add_argument("--cpu", type=int, default=None, help="run every process on this one core (default: anywhere)")
    parser.add_argument("names", nargs="*", help="benchmarks to run (default: all)")
    args = parser.parse_args()

    known = [b[0] for b in BENCHMARKS]
    for n in args.names:
        if n not in known:
            parser.error("unknown benchmark '%s' (known: %s)" % (n, ", ".join(known)))
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    args.orvane = os.path.abspath(args.orvane)
    if not os.access(args.orvane, os.X_OK):
        parser.error("no orvane executable at %s (build it, or pass --orvane)" % args.orvane)
    selected = [b for b in BENCHMARKS if not args.names or b[0] in args.names]

    load = os.getloadavg()
    if args.cpu is not None and args.cpu not in os.sched_getaffinity(0):
        parser.error("core %d is not available here" % args.cpu)
    where = "on core %d" % args.cpu if args.cpu is not None else "on any core"
    print("machine: %d cores, load average %.2f %.2f %.2f; best of %d runs, %s" % (os.cpu_count() or 0, load[0], load[1], load[2], args.runs, where))
    print("in-script seconds (work only), wall seconds of the process in brackets\n")
    header = "%-14s %17s %17s %17s %9s %9s  %s" % ("benchmark", "orvane", "lua5.4", "python3", "ov/py", "ov/lua", "checksum")
    print(header)
    print("-" * len(header))

    failed = False
    langs = ("orvane", "lua", "python")
    for name, _ in selected:
        best = {lang: None for lang in langs}
        best_wall = {lang: None for lang in langs}
        sums = {lang: set() for lang in langs}
        errors = []
        for _ in range(args.runs):
            for lang in langs:
                try:
                    checksum, t, wall = run_once(command_for(lang, name, args), args.timeout, args.cpu)
                except RunError as e:
                    errors.append(str(e))
                    continue
                sums[lang].add(checksum)
                best[lang] = t if best[lang] is None else min(best[lang], t)
                best_wall[lang] = wall if best_wall[lang] is None else min(best_wall[lang], wall)
        all_sums = set().union(*sums.values())
        match = len(all_sums) == 1 and all(len(s) == 1 for s in sums.values())
        if errors or not match:
            failed = True
        cells = ["%7s (%7s)" % (seconds(best[lang]), seconds(best_wall[lang])) for lang in langs]
        if errors:
            status = "FAILED"
        elif match:
            status = next(iter(all_sums))
        else:
            status = "MISMATCH " + " ".join("%s=%s" % (l, "/".join(sorted(sums[l])) or "none") for l in langs)
        print("%-14s %17s %17s %17s %9s %9s  %s" % (name, cells[0], cells[1], cells[2], ratio(best["orvane"], best["python"]), ratio(best["orvane"], best["lua"]), status))
        sys.stdout.flush()
        for e in dict.fromkeys(errors):
            print("  error: " + e)
    print("\nratios are of in-script times: below 1.00 orvane is faster")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
