#!/usr/bin/env python3
"""Load run of the multiplayer server: many ENet clients (driven from one
process by the outside C client, tests/net/enet_client.c) connected to one
server for a while, each sending one reliable and one unreliable remote call per
tick. Checks that the server stays up and that no reliable call is lost,
duplicated or reordered, and reports the server's CPU time per call received.
Runs two servers in turn: orvane running the server project tests/projects/
net_host (the calls run OVScript functions), and the host program
tests/net/net_host.cpp (the same tree with native methods).

    bench/net_load.py [--build build-rel] [--clients 64] [--seconds 20] [--hz 60] [--drop 0]

Build first (a Release build gives the meaningful figure):
    cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build-rel orvane net_host enet_client
The short form of this run is the CTest test net.load_short.
"""

import argparse
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build-rel"))
    ap.add_argument("--clients", type=int, default=64)
    ap.add_argument("--seconds", type=float, default=20)
    ap.add_argument("--hz", type=float, default=60)
    ap.add_argument("--drop", type=float, default=0.0)
    args = ap.parse_args()
    host = os.path.join(args.build, "tests", "net_host")
    client = os.path.join(args.build, "tests", "enet_client")
    orvane = os.path.join(args.build, "bin", "orvane")
    for b in (host, client, orvane):
        if not os.path.exists(b):
            sys.exit(f"missing {b}: build the targets orvane, net_host and enet_client in {args.build}")
    cmd = [sys.executable, os.path.join(ROOT, "tests", "net", "net_test.py"), "load", "--host", host, "--client", client,
           "--clients", str(args.clients), "--seconds", str(args.seconds), "--hz", str(args.hz), "--drop", str(args.drop)]
    status = 0
    for label, extra in (("orvane, server project net_host", ["--orvane", orvane, "--project", os.path.join(ROOT, "tests", "projects", "net_host")]),
                         ("host program (native methods)", [])):
        print(f"=== {label}", flush=True)
        status |= subprocess.call(cmd + extra)
    return status


if __name__ == "__main__":
    sys.exit(main())
