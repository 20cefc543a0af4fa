#!/usr/bin/env python3
"""Multi-process network runs: servers and clients as separate processes on
loopback, on ports picked free at run time.

  net_test.py wire  --host BIN --client BIN
      Random datagrams to the server's port, then the outside C client's
      conformance run against it; then checks the server's log: reports about
      one peer's packets are rate-limited and peer text is escaped.
  net_test.py load  --host BIN --client BIN --clients N --seconds S --hz H [--drop P] [--range-coder]
      (wire and load take --orvane BIN --project DIR to run the server project
      tests/projects/net_host in orvane instead of the host program)
      N clients sending reliable and unreliable calls at H Hz for S seconds (with
      --drop, through a UDP relay that loses that share of datagrams both ways);
      no reliable call may be lost, duplicated or reordered. Prints the server's
      CPU time per call.
  net_test.py kill  --host BIN [--orvane BIN --project DIR --projects DIR]
      A server and three clients; one client is killed (SIGKILL): the server,
      the other engine client (its peer-disconnected signal) and an outside
      client (the system message) must see it disconnect. With --project the server is
      orvane running that project and the clients run the net_client project.
  net_test.py projects --orvane BIN --projects DIR [--drop P]
      Three orvane processes running the fixture projects net_server and
      net_client (see run_projects below); with --drop the clients talk through
      the lossy relay.

Every process gets generous time-outs: CI machines are small and loaded.
"""

import argparse
import os
import queue
import random
import re
import selectors
import signal
import socket
import subprocess
import sys
import threading
import time

TICKS = os.sysconf("SC_CLK_TCK")
ANSI_COLOUR = re.compile(r"\x1b\[[0-9;]*m")


def free_udp_port():
    """A port free for UDP on both address families (servers bind the wildcard,
    which on a dual-stack socket takes the port for IPv4 too)."""
    for _ in range(50):
        s4 = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s4.bind(("0.0.0.0", 0))
        port = s4.getsockname()[1]
        s4.close()
        try:
            s6 = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
        except OSError:
            return port  # No IPv6 here: the IPv4 port is what counts.
        try:
            s6.bind(("::", port))
            return port
        except OSError:
            continue
        finally:
            s6.close()
    raise RuntimeError("no free UDP port")


class Proc:
    """A child process whose output lines are collected by reader threads."""

    def __init__(self, name, argv, env=None):
        self.name = name
        self.argv = argv
        self.lines = queue.Queue()
        self.out = []
        self.err = []
        self.p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self._threads = [
            threading.Thread(target=self._read, args=(self.p.stdout, self.out, True), daemon=True),
            threading.Thread(target=self._read, args=(self.p.stderr, self.err, False), daemon=True),
        ]
        for t in self._threads:
            t.start()

    def _read(self, stream, store, to_queue):
        for raw in iter(stream.readline, b""):
            line = raw.decode("utf-8", "backslashreplace").rstrip("\n")
            store.append(line)
            if to_queue:
                self.lines.put(line)
        stream.close()

    def wait_line(self, pattern, timeout):
        """The first new stdout line matching pattern (a regex), or None."""
        rx = re.compile(pattern)
        end = time.monotonic() + timeout
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return None
            try:
                line = self.lines.get(timeout=min(left, 0.5))
            except queue.Empty:
                if self.p.poll() is not None and self.lines.empty():
                    return None
                continue
            m = rx.search(line)
            if m:
                return m

    def cpu_seconds(self):
        """(user, system) CPU seconds so far."""
        with open(f"/proc/{self.p.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        # utime and stime are fields 14 and 15 of the whole line.
        return int(fields[11]) / TICKS, int(fields[12]) / TICKS

    def stop(self, timeout=30):
        if self.p.poll() is None:
            self.p.send_signal(signal.SIGTERM)
        try:
            self.p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()
        for t in self._threads:
            t.join(timeout=5)
        return self.p.returncode

    def dump(self):
        sys.stdout.write(f"--- {self.name}: {' '.join(self.argv)} (status {self.p.poll()})\n")
        for line in self.out[-40:]:
            sys.stdout.write(f"  out| {line}\n")
        for line in self.err[-40:]:
            sys.stdout.write(f"  err| {line}\n")


class Relay:
    """A UDP relay between clients and a server that drops a share of the
    datagrams in each direction. Each client address gets its own upstream
    socket, so the server sees one address per client and replies find their way
    back."""

    def __init__(self, server_port, drop, seed=1):
        self.server = ("127.0.0.1", server_port)
        self.drop = drop
        self.rng = random.Random(seed)
        self.listen = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.listen.bind(("127.0.0.1", 0))
        self.port = self.listen.getsockname()[1]
        self.sel = selectors.DefaultSelector()
        self.sel.register(self.listen, selectors.EVENT_READ, None)
        self.upstream = {}
        self.stats = {"up": 0, "up_dropped": 0, "down": 0, "down_dropped": 0}
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while self.running:
            for key, _ in self.sel.select(timeout=0.2):
                sock = key.fileobj
                try:
                    data, addr = sock.recvfrom(65536)
                except OSError:
                    continue
                if key.data is None:
                    up = self.upstream.get(addr)
                    if up is None:
                        up = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                        up.bind(("127.0.0.1", 0))
                        self.upstream[addr] = up
                        self.sel.register(up, selectors.EVENT_READ, addr)
                    self.stats["up"] += 1
                    if self.rng.random() < self.drop:
                        self.stats["up_dropped"] += 1
                        continue
                    up.sendto(data, self.server)
                else:
                    self.stats["down"] += 1
                    if self.rng.random() < self.drop:
                        self.stats["down_dropped"] += 1
                        continue
                    self.listen.sendto(data, key.data)

    def close(self):
        self.running = False
        self.thread.join(timeout=5)
        for s in list(self.upstream.values()) + [self.listen]:
            s.close()


def fail_all(procs, error):
    """Stops every process, shows what each printed, and fails the run."""
    for p in procs:
        p.stop(timeout=10)
        p.dump()
    print("FAIL:", error)
    return 1


def start_server(make, attempts=3):
    """Starts a server with make(port) on a free port and waits for READY. The
    port is free when picked but another test may take it before the server
    binds it: a server that fails to start is tried again on another port."""
    for attempt in range(attempts):
        port = free_udp_port()
        server = make(port)
        m = server.wait_line(r"^(READY|SERVER_FAILED.*)$", 60)
        if m and m.group(1) == "READY":
            return server, port
        server.stop(timeout=10)
        if attempt == attempts - 1:
            server.dump()
    raise SystemExit("the server did not start")


def start_host_server(args):
    """The server the outside client talks to: the host program, or with
    --project an orvane process running a copy of that project (same nodes)."""
    if args.project:
        import tempfile
        import atexit
        import shutil
        home = tempfile.mkdtemp(prefix="ov_net_host_")
        atexit.register(shutil.rmtree, home, True)

        def make(port):
            dest = f"server{port}"
            proj = copy_project(os.path.dirname(args.project), os.path.basename(args.project), home, dest, {"port": port})
            return Proc("server", [args.orvane, "--path", proj], project_env(home))
    else:
        env = dict(os.environ)
        if getattr(args, "range_coder", False):
            env["NET_HOST_RANGE_CODER"] = "1"

        def make(port):
            return Proc("server", [args.host, "server", str(port)], env)
    return start_server(make)


def send_udp_junk(port, count=3000, seed=7):
    """Datagrams that are not the transport's protocol at all: random bytes of
    random sizes, and valid-looking headers with random rest, to the server's
    port. The server must ignore them and go on serving."""
    rng = random.Random(seed)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        for i in range(count):
            n = rng.choice((0, 1, 2, 3, 4, 8, 12, 16, 40, 100, 500, 1400, rng.randrange(1, 2000)))
            data = bytes(rng.getrandbits(8) for _ in range(n))
            if i % 3 == 0 and n >= 4:
                # A peer id of "none" and a connect command, the rest random.
                data = b"\xff\x0f" + data[2:3] + b"\x82" + data[4:]
            s.sendto(data, ("127.0.0.1", port))
            if i % 200 == 0:
                time.sleep(0.01)
    finally:
        s.close()


def run_wire(args):
    server, port = start_host_server(args)
    send_udp_junk(port)
    client = subprocess.run([args.client, "wire", "127.0.0.1", str(port)], capture_output=True, text=True, timeout=300)
    sys.stdout.write(client.stdout)
    sys.stdout.write(client.stderr)
    alive = server.p.poll() is None
    status = server.stop()
    failures = []
    if client.returncode != 0:
        failures.append(f"the client's checks failed (status {client.returncode})")
    if not alive:
        failures.append("the server died during the run")
    if status != 0:
        failures.append(f"the server exited with status {status}")
    # orvane colours its terminal reports: those sequences are its own.
    err = ANSI_COLOUR.sub("", "\n".join(server.err))
    out = ANSI_COLOUR.sub("", "\n".join(server.out))
    if "\x1b" in err or "\x1b" in out:
        failures.append("a control character from a peer reached the server's log")
    if "\\x1b[2Jgame\\x0a" not in err:
        failures.append("the escaped path is missing from the server's report")
    for text in ("Failed to get path from RPC: ../root/game.", "Failed to get path from RPC: /root/game.",
                 "Condition ' source != *id ' is true.", "Suppressed "):
        if text not in err:
            failures.append(f"the server's log lacks: {text}")
    # 500 junk packets in well under a second: the log holds a bounded number of
    # reports about them (the per-second budget, over the few seconds of the run).
    junk_reports = err.count("Condition ' p_packet_len < 6 ' is true.")
    if junk_reports > 100:
        failures.append(f"{junk_reports} reports about one peer's junk: not rate-limited")
    call_reports = err.count("RPC - ")
    if call_reports > 100 or call_reports == 0:
        failures.append(f"{call_reports} reports about 300 failing calls: expected a rate-limited few")
    if failures:
        server.dump()
        for f in failures:
            print("FAIL:", f)
        return 1
    print(f"wire: ok (server log {len(server.err)} lines, {junk_reports} junk reports)")
    return 0


def run_load(args):
    server, port = start_host_server(args)
    relay = Relay(port, args.drop) if args.drop > 0 else None
    target_port = relay.port if relay else port
    env = dict(os.environ)
    if args.range_coder:
        env["ENET_CLIENT_RANGE_CODER"] = "1"
    client = Proc("load", [args.client, "load", "127.0.0.1", str(target_port), str(args.clients), str(args.seconds), str(args.hz)], env)
    started = client.wait_line(r"^LOAD start", 120)
    cpu_start = server.cpu_seconds() if started else (0.0, 0.0)
    done = client.wait_line(r"^LOAD done .*reliable_received=(\d+) .*unreliable_received=(\d+)", args.seconds + 180)
    cpu_end = server.cpu_seconds() if done else (0.0, 0.0)
    try:
        client.p.wait(timeout=60)
    except subprocess.TimeoutExpired:
        client.p.kill()
    client.stop()
    alive = server.p.poll() is None
    status = server.stop()
    if relay:
        relay.close()
    ok = started and done and client.p.returncode == 0 and alive and status == 0
    for line in client.out:
        if line.startswith("LOAD"):
            print(line)
    if relay:
        print("relay: " + " ".join(f"{k}={v}" for k, v in relay.stats.items()))
    if done:
        calls = int(done.group(1)) + int(done.group(2))
        user = cpu_end[0] - cpu_start[0]
        system = cpu_end[1] - cpu_start[1]
        per_call = (user + system) / calls * 1e6 if calls else float("nan")
        print(f"server CPU: {user + system:.2f} s ({user:.2f} user, {system:.2f} system) for {calls} calls received"
              f" = {per_call:.2f} us per call")
    if not ok:
        client.dump()
        server.dump()
        print("FAIL: load run (started=%s done=%s client=%s alive=%s server=%s)" % (bool(started), bool(done), client.p.returncode, alive, status))
        return 1
    return 0


def run_kill(args):
    server, port = start_host_server(args)
    procs = [server]
    if args.project:
        # orvane clients running copies of the client project (watching only).
        import atexit
        import shutil
        import tempfile
        home = tempfile.mkdtemp(prefix="ov_net_kill_")
        atexit.register(shutil.rmtree, home, True)
        env = project_env(home)

        def client(name):
            proj = copy_project(args.projects, "net_client", home, name, {"port": port})
            return Proc(name, [args.orvane, "--path", proj], env)
        joined, left = "PEER", "PEER_GONE"
    else:
        def client(name):
            return Proc(name, [args.host, "client", "127.0.0.1", str(port)])
        joined, left = "CONNECTED", "DISCONNECTED"
    try:
        observer = client("observer")
        procs.append(observer)
        m = observer.wait_line(r"^ID (\d+)$", 60)
        if not m:
            raise RuntimeError("the observer did not connect")
        # And one outside client that reads the system messages themselves.
        raw = Proc("raw observer", [args.client, "idle", "127.0.0.1", str(port), str(random.randrange(10000, 1000000)), "120"])
        procs.append(raw)
        if not raw.wait_line(r"^CONNECTED", 60):
            raise RuntimeError("the outside observer did not connect")
        victim = client("victim")
        procs.append(victim)
        v = victim.wait_line(r"^ID (\d+)$", 60)
        if not v:
            raise RuntimeError("the victim did not connect")
        vid = v.group(1)
        if not observer.wait_line(rf"^{joined} {vid}$", 60):
            raise RuntimeError("the observer was not told about the victim")
        victim.p.kill()
        victim.p.wait()
        # Nothing tells the server a killed process is gone: it notices by the
        # transport's time-out, which takes some seconds.
        if not server.wait_line(rf"^DISCONNECTED {vid}$", 90):
            raise RuntimeError("the server did not see the victim go")
        if not observer.wait_line(rf"^{left} {vid}$", 30):
            raise RuntimeError("the other client did not see the victim go")
        if not raw.wait_line(rf"^REMOVE {vid}$", 30):
            raise RuntimeError("the outside observer got no system message about the victim")
        raw.stop()
        if server.p.poll() is not None or observer.p.poll() is not None:
            raise RuntimeError("a survivor died")
        observer_status = observer.stop()
        if not server.wait_line(rf"^DISCONNECTED {m.group(1)}$", 30):
            raise RuntimeError("the server did not see the observer leave")
        server_status = server.stop()
        if observer_status != 0 or server_status != 0:
            raise RuntimeError(f"exit status: observer {observer_status}, server {server_status}")
    except RuntimeError as e:
        return fail_all(procs, e)
    print(f"kill: ok (victim {vid})")
    return 0


def project_env(home):
    env = {"PATH": os.environ.get("PATH", ""), "HOME": home, "LANG": "C.UTF-8",
           "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CONFIG_HOME": os.path.join(home, "config"),
           "XDG_CACHE_HOME": os.path.join(home, "cache")}
    for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if k in os.environ:
            env[k] = os.environ[k]
    return env


def copy_project(projects, name, home, as_name, properties):
    """A copy of a fixture project whose game node has the given properties."""
    import shutil
    dest = os.path.join(home, as_name)
    shutil.copytree(os.path.join(projects, name), dest)
    scene = os.path.join(dest, "main.tscn")
    with open(scene, encoding="utf-8") as f:
        text = f.read()
    lines = "".join(f"{k} = {v}\n" for k, v in properties.items())
    text = text.replace("script = ExtResource( 1 )\n", "script = ExtResource( 1 )\n" + lines)
    with open(scene, "w", encoding="utf-8") as f:
        f.write(text)
    return dest


def run_projects(args):
    """A server and two clients, each an orvane process running a fixture
    project: client A calls and sets in every mode, client C only watches. What
    each printed must show the modes' rules, the true sender ids and C seeing A's
    relayed broadcast."""
    import shutil
    import tempfile
    home = tempfile.mkdtemp(prefix="ov_net_projects_")
    env = project_env(home)
    # Each process runs its own copy of a fixture, with the port (and the client's
    # role) written into the scene's properties of the game node.
    def make(port):
        server_dir = copy_project(args.projects, "net_server", home, f"server{port}", {"port": port})
        return Proc("server", [args.orvane, "--path", server_dir], env)
    server, port = start_server(make)
    # With --drop the clients reach the server through a relay that loses that
    # share of the datagrams both ways.
    relay = Relay(port, args.drop) if args.drop > 0 else None
    client_port = relay.port if relay else port
    watcher_dir = copy_project(args.projects, "net_client", home, "watcher", {"port": client_port})
    actor_dir = copy_project(args.projects, "net_client", home, "actor", {"port": client_port, "act": "true"})
    procs = [server]
    try:
        watcher = Proc("watcher", [args.orvane, "--path", watcher_dir], env)
        procs.append(watcher)
        c = watcher.wait_line(r"^ID (\d+)$", 60)
        if not c:
            raise RuntimeError("the watching client did not connect")
        actor = Proc("actor", [args.orvane, "--path", actor_dir], env)
        procs.append(actor)
        a = actor.wait_line(r"^ID (\d+)$", 60)
        if not a:
            raise RuntimeError("the acting client did not connect")
        aid = a.group(1)
        for p in procs:
            try:
                p.p.wait(timeout=90)
            except subprocess.TimeoutExpired:
                raise RuntimeError(f"{p.name} did not finish")
        for p in procs:
            p.stop()
            if p.p.returncode != 0:
                raise RuntimeError(f"{p.name} exited with status {p.p.returncode}")
        expect = {
            server: ([f"ARRIVED r_call A from {aid}", f"ARRIVED m_call A from {aid}", f"ARRIVED rs_call A from {aid}",
                      f"ARRIVED ms_call A from {aid}", f"ARRIVED shout hello from {aid}",
                      "VALUES r=42 m=42 p=0 rs=42 ms=42 ps=0 d=0", "ARRIVED sync_all S from 1", "ALL_GONE"],
                     ["ARRIVED p_call", "ARRIVED ps_call", "ARRIVED d_call", "TIMEOUT"]),
            actor: (["ARRIVED c_remote S from 1", "ARRIVED c_puppet S from 1", "ARRIVED c_remotesync S from 1",
                     "ARRIVED c_puppetsync S from 1", "ARRIVED sync_all S from 1", "VALUES cr=7 cm=0 cp=8", "FINISH"],
                    ["ARRIVED c_master", "ARRIVED c_mastersync", "ARRIVED c_disabled", "ARRIVED shout", "TIMEOUT"]),
            watcher: ([f"PEER {aid}", f"ARRIVED shout hello from {aid}", "ARRIVED sync_all S from 1", "FINISH"],
                      ["ARRIVED c_", "TIMEOUT"]),
        }
        problems = []
        for p, (present, absent) in expect.items():
            for line in present:
                if line not in p.out:
                    problems.append(f"{p.name} did not print: {line}")
            for prefix in absent:
                for line in p.out:
                    if line.startswith(prefix):
                        problems.append(f"{p.name} printed: {line}")
        if problems:
            raise RuntimeError("; ".join(problems))
    except RuntimeError as e:
        return fail_all(procs, e)
    finally:
        shutil.rmtree(home, ignore_errors=True)
        if relay:
            relay.close()
    if relay:
        print("relay: " + " ".join(f"{k}={v}" for k, v in relay.stats.items()))
    print(f"projects: ok (acting client {aid}, watching client {c.group(1)})")
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mode", choices=["wire", "load", "kill", "projects"])
    ap.add_argument("--orvane")
    ap.add_argument("--projects")
    ap.add_argument("--project", help="wire/load: run this server project in orvane instead of the host program")
    ap.add_argument("--host")
    ap.add_argument("--client")
    ap.add_argument("--clients", type=int, default=8)
    ap.add_argument("--seconds", type=float, default=3)
    ap.add_argument("--hz", type=float, default=60)
    ap.add_argument("--drop", type=float, default=0.0)
    ap.add_argument("--range-coder", action="store_true", help="load: both ends compress with the range coder")
    args = ap.parse_args()
    return {"wire": run_wire, "load": run_load, "kill": run_kill, "projects": run_projects}[args.mode](args)


if __name__ == "__main__":
    sys.exit(main())
