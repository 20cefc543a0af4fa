#!/usr/bin/env python3
"""JSON reading and printing beside Python's json module, on the same document.

Usage: bench/json_peer.py build/bench/bench_json

Writes the generated 5 MB document once, runs the engine's JSON benchmarks on it
and times json.loads / json.dumps (the C-accelerated module, compact separators and
non-ASCII text written as is, which is what the engine's printer writes) on the same
text, then prints each pair and the ratio (above 1: the engine is faster).
"""

import json
import os
import subprocess
import sys
import tempfile
import time


def median_of(fn, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return sorted(times)[len(times) // 2]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    binary = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        doc_path = os.path.join(tmp, "document.json")
        subprocess.run([binary, "--write-document", doc_path], check=True)
        with open(doc_path, "rb") as f:
            data = f.read()
        out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=5",
                              "--benchmark_report_aggregates_only=true"],
                             check=True, capture_output=True, text=True).stdout

    engine = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[b["time_unit"]]
            engine[b["run_name"]] = b["real_time"] * scale

    text = data.decode("utf-8")
    value = json.loads(text)
    peers = {
        "BM_JSONParse": ("json.loads(str)", lambda: json.loads(text)),
        "BM_JSONParseFromUTF8": ("json.loads(bytes)", lambda: json.loads(data)),
        "BM_JSONPrint": ("json.dumps", lambda: json.dumps(value, separators=(",", ":"), ensure_ascii=False)),
        "BM_JSONPrintIndentedSorted": ("json.dumps(indent, sort_keys)",
                                       lambda: json.dumps(value, indent="\t", sort_keys=True, ensure_ascii=False)),
    }
    print(f"document: {len(data) / 1e6:.2f} MB")
    print(f"{'benchmark':28} {'engine ms':>10} {'python':>32} {'ms':>8} {'ratio':>7}")
    for name, (label, fn) in peers.items():
        if name not in engine:
            continue
        peer = median_of(fn, 5)
        print(f"{name:28} {engine[name] * 1e3:10.1f} {label:>32} {peer * 1e3:8.1f} {peer / engine[name]:7.2f}")


if __name__ == "__main__":
    main()
