#!/usr/bin/env python3
"""Runs the built `orvane` on one end-to-end case and compares what it did.

A case is a folder under tests/e2e/cases/. Adding a folder adds a CTest test; no
code changes. The files of a case:

  args                   one command-line argument per line (required; may be empty).
                         "{project}" is replaced by the run's copy of the fixture
                         project, "{sandbox}" by the run's private folder.
  project                optional: the name of a fixture under tests/projects/. The
                         fixture is copied into the sandbox and the process starts in
                         that copy, so a run can never change the fixture.
  cwd                    optional: "sandbox" starts the process in the sandbox root
                         instead of the project copy.
  expected_status        the exit status (required). A process killed by a signal
                         reads as "signal N".
  expected_stdout        optional: standard output, compared whole.
  expected_stdout_lines  optional: lines that must appear in standard output, in order;
                         "*" in a line matches any run of characters.
  expected_stderr_lines  optional: the same for standard error (ANSI colour sequences
                         are removed first).
  env                    optional: NAME=VALUE lines added to the environment; "-NAME"
                         removes a variable (e.g. "-HOME").
  signal                 optional: "SIGNAME SECONDS": send that signal once the
                         process has run for SECONDS.
  timeout                optional: seconds before the run counts as hung (default 30).
  expected_files         optional: paths relative to the sandbox that must exist after
                         the run, one per line; a line "!path" must not exist.
  binary_copy            optional: a file name; the executable is copied into the
                         sandbox under that name and the run uses the copy, so packs
                         beside it or appended to it are found through its own path.
  packs                  optional: lines "<fixture> <target>": the fixture project is
                         written as a pack file at <target> (relative to the sandbox);
                         the target "+binary" appends it to the binary copy instead.

Every run gets its own HOME and XDG folders inside a fresh sandbox, a fixed locale
and nothing else from the caller's environment except PATH and the sanitizer
options, so results do not depend on the machine.
"""

import argparse
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile

ANSI = re.compile(r"\x1b\[[0-9;]*m")


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if text.endswith("\n"):
        text = text[:-1]
    return text.split("\n") if text else []


def read_opt(case, name):
    path = os.path.join(case, name)
    return read_lines(path) if os.path.exists(path) else None


def in_order(expected, actual):
    """Returns the first expected line not found (in order) in actual, or None."""
    def matches(want, got):
        if "*" not in want:
            return got == want
        return re.fullmatch(".*".join(re.escape(part) for part in want.split("*")), got) is not None

    pos = 0
    for line in expected:
        while pos < len(actual) and not matches(line, actual[pos]):
            pos += 1
        if pos == len(actual):
            return line
        pos += 1
    return None


def build_env(case, sandbox):
    home = os.path.join(sandbox, "home")
    os.makedirs(home)
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "LANG": "C",
    }
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    for line in read_opt(case, "env") or []:
        if not line.strip():
            continue
        if line.startswith("-"):
            env.pop(line[1:], None)
        else:
            name, _, value = line.partition("=")
            env[name] = value.replace("{sandbox}", sandbox)
    return env


def pack_bytes(folder, base=0):
    """The fixture folder as a pack: header, directory, then the files' data.
    Written here independently of the engine's own pack writer. Offsets are
    absolute positions in the final file, which starts the pack at base."""
    files = []
    for root, _, names in os.walk(folder):
        for name in sorted(names):
            full = os.path.join(root, name)
            rel = os.path.relpath(full, folder).replace(os.sep, "/")
            with open(full, "rb") as f:
                files.append(("res://" + rel, f.read()))
    files.sort()
    header = b"OVPC" + struct.pack("<IIII", 1, 3, 2, 0) + b"\0" * 64 + struct.pack("<I", len(files))
    dir_size = sum(4 + len(p.encode()) + 8 + 8 + 16 for p, _ in files)
    offset = base + len(header) + dir_size
    directory, data = b"", b""
    for path, content in files:
        encoded = path.encode()
        directory += struct.pack("<I", len(encoded)) + encoded + struct.pack("<QQ", offset + len(data), len(content)) + b"\0" * 16
        data += content
    return header + directory + data


def prepare_binary(binary, case, projects, sandbox):
    """The binary to run: the build's, or a copy in the sandbox (with packs)."""
    copy = read_opt(case, "binary_copy")
    target = binary
    if copy:
        target = os.path.join(sandbox, copy[0].strip())
        shutil.copy2(binary, target)
    for line in read_opt(case, "packs") or []:
        if not line.strip():
            continue
        fixture, dest = line.split()
        folder = os.path.join(projects, fixture)
        if dest == "+binary":
            base = os.path.getsize(target)
            pack = pack_bytes(folder, base)
            with open(target, "ab") as f:
                f.write(pack + struct.pack("<Q", len(pack)) + b"OVPC")
        else:
            with open(os.path.join(sandbox, dest), "wb") as f:
                f.write(pack_bytes(folder))
    return target


def run(binary, case, projects):
    sandbox = tempfile.mkdtemp(prefix="orvane-e2e-")
    try:
        return run_in(binary, case, projects, sandbox)
    finally:
        shutil.rmtree(sandbox, ignore_errors=True)


def run_in(binary, case, projects, sandbox):
    cwd = os.path.join(sandbox, "work")
    project = read_opt(case, "project")
    if project:
        shutil.copytree(os.path.join(projects, project[0].strip()), cwd, symlinks=True)
    else:
        os.makedirs(cwd)
    start_dir = sandbox if (read_opt(case, "cwd") or [""])[0].strip() == "sandbox" else cwd
    args = [a.replace("{project}", cwd).replace("{sandbox}", sandbox) for a in read_lines(os.path.join(case, "args"))]
    env = build_env(case, sandbox)
    binary = prepare_binary(binary, case, projects, sandbox)
    timeout = float((read_opt(case, "timeout") or ["30"])[0])

    # argv[0] is the bare name, so the usage text does not depend on the build folder.
    proc = subprocess.Popen(["orvane"] + args, executable=binary, cwd=start_dir, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    sig = read_opt(case, "signal")
    try:
        if sig:
            name, delay = sig[0].split()
            try:
                proc.wait(timeout=float(delay))
            except subprocess.TimeoutExpired:
                proc.send_signal(getattr(signal, name))
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        return [f"timed out after {timeout}s"], out, err

    failures = []
    status = proc.returncode
    status_text = f"signal {-status}" if status < 0 else str(status)
    expected_status = read_lines(os.path.join(case, "expected_status"))[0].strip()
    if status_text != expected_status:
        failures.append(f"exit status {status_text}, expected {expected_status}")

    out_text = out.decode("utf-8", errors="replace")
    err_lines = ANSI.sub("", err.decode("utf-8", errors="replace")).split("\n")

    expected_out_path = os.path.join(case, "expected_stdout")
    if os.path.exists(expected_out_path):
        with open(expected_out_path, encoding="utf-8") as f:
            expected_out = f.read().replace("{sandbox}", sandbox)
        if out_text != expected_out:
            failures.append("standard output differs")
            import difflib
            diff = difflib.unified_diff(expected_out.splitlines(True), out_text.splitlines(True), "expected", "actual")
            failures.append("".join(diff))

    for name, actual in (("stdout", out_text.split("\n")), ("stderr", err_lines)):
        expected = read_opt(case, f"expected_{name}_lines")
        if expected:
            expected = [e.replace("{sandbox}", sandbox) for e in expected]
            missing = in_order(expected, actual)
            if missing is not None:
                failures.append(f"standard {name.replace('std', '')} lacks the line (in order): {missing!r}")

    for line in read_opt(case, "expected_files") or []:
        line = line.strip()
        if not line:
            continue
        absent = line.startswith("!")
        path = os.path.join(sandbox, line.lstrip("!"))
        if os.path.exists(path) == absent:
            failures.append(f"{line.lstrip('!')} should {'not ' if absent else ''}exist")
    return failures, out, err


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--case", required=True)
    parser.add_argument("--projects", required=True)
    opts = parser.parse_args()

    failures, out, err = run(opts.binary, opts.case, opts.projects)
    return report(os.path.basename(opts.case), failures, out, err)


def report(name, failures, out, err):
    """Prints the verdict of a run (with both outputs when it failed); the exit status."""
    if failures:
        print(f"FAIL {name}")
        for f in failures:
            print("  " + f)
        print("--- stdout ---")
        sys.stdout.write(out.decode("utf-8", errors="replace"))
        print("--- stderr ---")
        sys.stdout.write(err.decode("utf-8", errors="replace"))
        return 1
    print(f"ok {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
