#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Drives fourth as an interactive Python parent would, through subprocess
pipes: sends one case, waits for its whole report, then sends the next.

Usage: drive.py FOURTH_BINARY
Exits 0 if every report came within the time limit and the run ended with
status 0 and nothing on standard error; prints what went wrong and exits 1
otherwise.
"""

import json
import os
import pathlib
import selectors
import subprocess
import sys
import time

# Generous: a report that is not written before fourth waits for more input
# never comes at all, so the limit only turns a hang into a failure.
TIMEOUT_SECONDS = 10


def read_lines(fd, lines, deadline):
    """Reads from fd until `lines` newlines came, the output ended or the
    deadline passed; returns what came and whether the output ended."""
    got = b""
    with selectors.DefaultSelector() as selector:
        selector.register(fd, selectors.EVENT_READ)
        while got.count(b"\n") < lines:
            if not selector.select(max(0.0, deadline - time.monotonic())):
                break
            piece = os.read(fd, 65536)
            if not piece:
                return got, True
            got += piece
    return got, False


def main():
    binary = sys.argv[1]
    steps = json.loads(
        (pathlib.Path(__file__).with_name("steps.json")).read_text())["steps"]
    child = subprocess.Popen([binary], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             bufsize=0)
    out_fd = child.stdout.fileno()
    failures = []
    for step in steps:
        child.stdin.write(step["send"].encode())
        want = step["report"].encode()
        got, _ = read_lines(out_fd, want.count(b"\n"),
                         time.monotonic() + TIMEOUT_SECONDS)
        if got != want:
            failures.append(f"after sending {step['send']!r}: "
                            f"got {got!r}, want {want!r}")
    # The end of output must come while standard input is still open.
    rest, ended = read_lines(out_fd, 1, time.monotonic() + TIMEOUT_SECONDS)
    if rest or not ended:
        failures.append(f"no end of output after the last report: {rest!r}")
    child.stdin.close()
    try:
        status = child.wait(TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired:
        child.kill()
        status = child.wait()
        failures.append("fourth did not exit after the last case")
    err = child.stderr.read()
    if status != 0 or err:
        failures.append(f"exit status {status}, standard error {err!r}")
    for failure in failures:
        print(f"drive.py: {failure}", file=sys.stderr)
    print("drive.py: " + ("FAILED" if failures else "all reports on time"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
