#!/usr/bin/env python3
"""Runs one OVScript case through `orvane -s` and checks what it printed.

A case is a script tests/modules/ovscript/scripts/<area>/<case>.ov that extends
SceneTree or MainLoop, prints from its callbacks and quits. What the run must do is
written in the script itself, as comments at the start of a line:

  # expect: <line>         the next line of standard output (the start-up banner is
                           left out). Standard output must hold exactly these lines,
                           in this order; "# expect:" alone is an empty line.
  # expect-error: <text>   a line of standard error containing <text> ("*" matches any
                           run of characters), in order after the previous one.
                           Every ERROR, SCRIPT ERROR and WARNING line the run writes
                           must be matched by one of these, so an unexpected error
                           fails the case. "{line}" stands for the number of the next
                           line of the script that is not a comment, so a case can
                           check where an error was reported.
  # expect-status: <n>     the exit status (default 0).
  # setting: <key>=<value> a project setting, e.g. debug/settings/ovscript/max_call_stack=1024
                           (the value in the text value format).
  # args: <a> <b> ...      extra command-line arguments placed before "-s".
  # timeout: <seconds>     seconds before the run counts as hung (default 20).

The run happens in a fresh project in a private folder: project.orvane with the
settings, the case as res://<case>.ov and a copy of the area's lib/ folder, which
holds the helper scripts the cases of that area load (as res://lib/...). The other
cases are not copied, so one case's deliberate errors never reach another's run.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "e2e"))
import run_case  # noqa: E402  (shared sandbox environment and ANSI stripping)

DIRECTIVE = re.compile(r"^\s*#\s*(expect|expect-error|expect-status|setting|args|timeout):(?: (.*))?$")
LABELLED = re.compile(r"^(ERROR|SCRIPT ERROR|WARNING): ")


def read_directives(path):
    case = {"stdout": [], "stderr": [], "status": "0", "settings": [], "args": [], "timeout": 20.0}
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for number, line in enumerate(lines, 1):
        m = DIRECTIVE.match(line)
        if not m:
            continue
        kind, value = m.group(1), m.group(2) or ""
        if kind == "expect":
            case["stdout"].append(value)
        elif kind == "expect-error":
            if "{line}" in value:
                following = next((n for n, text in enumerate(lines[number:], number + 1)
                                  if text.strip() and not text.strip().startswith("#")), 0)
                value = value.replace("{line}", str(following))
            case["stderr"].append(value)
        elif kind == "expect-status":
            case["status"] = value.strip()
        elif kind == "setting":
            key, _, val = value.partition("=")
            case["settings"].append((key.strip(), val.strip()))
        elif kind == "args":
            case["args"].extend(value.split())
        elif kind == "timeout":
            case["timeout"] = float(value)
    return case


def write_project(folder, settings):
    # Keys without "/" (such as _global_script_classes) belong before any section.
    sections = {}
    lines = ["config_version=4", ""]
    for key, value in settings:
        section, _, rest = key.partition("/")
        if rest:
            sections.setdefault(section, []).append((rest, value))
        else:
            lines.append(f"{key}={value}")
    lines += ["", "[application]", "", 'config/name="OVScript case"']
    for rest, value in sections.pop("application", []):
        lines.append(f"{rest}={value}")
    for section, entries in sections.items():
        lines += ["", f"[{section}]", ""]
        lines += [f"{rest}={value}" for rest, value in entries]
    with open(os.path.join(folder, "project.orvane"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def pattern(text):
    return re.compile(".*".join(re.escape(part) for part in text.split("*")))


def check_stderr(expected, lines):
    """Failures: expected texts not found in order, and labelled lines nobody expected."""
    failures = []
    matched = set()
    pos = 0
    for text in expected:
        want = pattern(text)
        while pos < len(lines) and not want.search(lines[pos]):
            pos += 1
        if pos == len(lines):
            failures.append(f"standard error lacks (in order): {text!r}")
            break
        matched.add(pos)
        pos += 1
    for i, line in enumerate(lines):
        if LABELLED.match(line) and i not in matched:
            failures.append(f"unexpected on standard error: {line!r}")
    return failures


def strip_banner(lines):
    if lines and lines[0].startswith("Orvane Engine v"):
        lines = lines[1:]
        if lines and lines[0] == " ":
            lines = lines[1:]
    return lines


def run(binary, script):
    case = read_directives(script)
    sandbox = tempfile.mkdtemp(prefix="orvane-ovs-")
    try:
        project = os.path.join(sandbox, "work")
        area = os.path.dirname(os.path.abspath(script))
        helpers = os.path.join(area, "lib")
        if os.path.isdir(helpers):
            shutil.copytree(helpers, os.path.join(project, "lib"))
        else:
            os.makedirs(project)
        shutil.copy(script, project)
        write_project(project, case["settings"])
        env = run_case.build_env(sandbox, sandbox)
        args = ["orvane"] + case["args"] + ["-s", os.path.basename(script)]
        proc = subprocess.Popen(args, executable=binary, cwd=project, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            out, err = proc.communicate(timeout=case["timeout"])
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            return [f"timed out after {case['timeout']}s"], out, err
    finally:
        shutil.rmtree(sandbox, ignore_errors=True)

    failures = []
    status = f"signal {-proc.returncode}" if proc.returncode < 0 else str(proc.returncode)
    if status != case["status"]:
        failures.append(f"exit status {status}, expected {case['status']}")

    out_lines = out.decode("utf-8", errors="replace").split("\n")
    if out_lines and out_lines[-1] == "":
        out_lines.pop()
    out_lines = strip_banner(out_lines)
    if out_lines != case["stdout"]:
        import difflib
        failures.append("standard output differs:\n" + "".join(
            difflib.unified_diff([l + "\n" for l in case["stdout"]], [l + "\n" for l in out_lines], "expected", "actual")))

    err_lines = run_case.ANSI.sub("", err.decode("utf-8", errors="replace")).split("\n")
    failures += check_stderr(case["stderr"], err_lines)
    return failures, out, err


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--case", required=True)
    opts = parser.parse_args()

    failures, out, err = run(opts.binary, opts.case)
    name = os.path.relpath(opts.case, os.path.dirname(os.path.dirname(os.path.abspath(opts.case))))
    return run_case.report(name, failures, out, err)


if __name__ == "__main__":
    sys.exit(main())
