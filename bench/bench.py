#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times fourth on generated workloads against peers and limits, checking
every run's exit status and output.

Workloads, at --scale 1 (--scale shrinks all but the six-line one):

  output-heavy  one case, a 1,000-byte reported line, n = 2,000,000: about
                2 GB out through a pipe into dd.  Peer: yes with the same line
                into the same dd.  Limit: the reader alone - the same dd
                draining the same bytes from a pipe that this script fills by
                splice(2) from a cached file, so the writing side copies
                nothing and the pipe is as large as the system allows (fourth
                grows its own to 1 MiB).  What is left is the reader's copy:
                dd is busy for about nine tenths of such a run (a loop of
                tee(2) from a private pipe fed it more slowly).
  input-heavy   one case of 10,000,000 lines of 100 bytes (1 GB) read from a
                regular file, a 5-byte reported line, output to /dev/null.
                Peer: wc -l on the same file.  Limit: dd if=FILE of=/dev/null
                bs=256k, the kernel's copy, which read(2) cannot beat.
  case-heavy    5,000,000 tiny cases (line counts 0, 1, -1, 2 in turn) after
                one case of four lines, output to /dev/null.  Peer and limit
                as for input-heavy.
  six-line      the README's example, stdin a pipe, output into a fresh pipe
                (read after the run) against output into /dev/null, the two
                alternating run by run; a sample is the mean of 200 runs of
                each, so that starting a process, which costs this script
                the same either way, is timed too.
  huge-line     one 1 GiB reported line written 5 times into a pipe that this
                script reads: peak memory (and the time, for information).
                --huge runs it; it is on by default at --scale 1 and above.

  python3 bench/bench.py --binary build/fourth --runs 9 --label "AVX-512"

Checks.  Every run is checked; a wrong one is named on stderr and withholds
every figure of its workload, and the script then exits with status 2.  Each
command must exit with status 0 (yes, stopped by dd, must die of SIGPIPE), and
each dd must report copying exactly the bytes expected.  Output is checked in
size and SHA-256 against what the workload must produce, always one known line
repeated, whose hash is computed once by streaming the repetition.  fourth's
timed runs write into dd or /dev/null, as the targets are defined: hashing in
the timed path would time the hash (about 1.5 GB/s here) instead of fourth,
and /dev/null cannot be read back.  So each round also has a checked run of
fourth, into the same kind of sink as the timed one (a pipe that this script
reads for output-heavy; a regular file, the same write(2) path as /dev/null,
for input-heavy and case-heavy), and that run's output is checked in full.
The timed runs themselves are checked by exit status and dd's byte count;
wc -l's count, and every six-line run into a pipe, in full.

Figures.  Commands start by posix_spawn(3); a time is time.perf_counter()
from the first start to the last exit, and a figure is the median over --runs
rounds, each running the checked run, fourth, the peer and the limit in turn
(min and max follow it, to show the noise).  A ratio to the peer or the limit
is the ratio of the medians.
Peak memory is fourth's resident high-water mark in the checked runs, from
/usr/bin/time -f %M (which counts about 1 MiB of its own forked image).

Targets, judged at --scale 1 and above only (exit status 1 if one is missed):
output-heavy at least 8x faster than yes; input-heavy at most 0.75x the time
of wc -l; case-heavy at most --case-heavy-target (1.5; 2 when measuring an
AVX2-only path) times wc -l's; the six-line example into a pipe at most 1.05x
its time into /dev/null; peak memory at most 8 MiB for the first three
workloads, and at most the line plus 8 MiB for huge-line.  --label names the
build or path measured in the header; the CPU model and its SIMD features
that the fast paths use are printed there too.
"""

import argparse
import collections
import fcntl
import functools
import hashlib
import os
import platform
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

MIB = 1 << 20
PEAK_LIMIT_KIB = 8 * 1024
TIME = "/usr/bin/time"
ENV = dict(os.environ, LC_ALL="C")  # dd's byte count in one language
SIMD_FEATURES = ("avx512_vbmi2", "avx512bw", "avx2", "sse2", "asimd")


class Output(collections.namedtuple("Output", "text times count")):
    """`count` copies of the line `text * times`, each ending in a newline."""

    @property
    def line_size(self):
        return len(self.text) * self.times + 1

    @property
    def size(self):
        return self.line_size * self.count

    def blocks(self):
        """The bytes, in blocks of about 1 MiB, never the whole line at once
        when it is longer."""
        if self.line_size <= MIB:
            line = self.text * self.times + b"\n"
            per_block = MIB // self.line_size
            for _ in range(self.count // per_block):
                yield line * per_block
            yield line * (self.count % per_block)
            return
        per_piece = max(1, MIB // len(self.text))
        for _ in range(self.count):
            for _ in range(self.times // per_piece):
                yield self.text * per_piece
            yield self.text * (self.times % per_piece) + b"\n"


@functools.lru_cache(maxsize=None)
def expected_sha256(output):
    digest = hashlib.sha256()
    for block in output.blocks():
        digest.update(block)
    return digest.hexdigest()


def write_pieces(path, pieces):
    """Writes each (chunk, count) of `pieces`: `count` copies of `chunk`, in
    blocks of about 1 MiB."""
    with open(path, "wb") as out:
        for chunk, count in pieces:
            per_block = max(1, MIB // len(chunk))
            for _ in range(count // per_block):
                out.write(chunk * per_block)
            out.write(chunk * (count % per_block))


def newlines(pieces):
    return sum(chunk.count(b"\n") * count for chunk, count in pieces)


# A command of a pipeline: its argv, the exit status it must end with (as
# Python reports it: -N for signal N) and, for dd, the bytes it must report.
Command = collections.namedtuple("Command", "argv status copied",
                                 defaults=(0, None))
# What one timed or checked run is: a label, a pipeline, its standard input
# (None for /dev/null, a path, or a Feed), where the output goes ("null",
# "pipe": read and hashed here, "file": a regular file hashed afterwards) and
# the Output it must be.
Run = collections.namedtuple("Run", "label commands source sink expect",
                             defaults=(None, "null", None))


class Feed:
    """A pipe fed with `output` by splice(2) from a file holding two periods
    of it (a period: whole lines, at least 1 MiB), so that the writing side
    copies nothing; the pipe is grown as large as the system allows."""

    def __init__(self, path, output):
        self.path, self.output, self.error = path, output, None
        self.period = output.line_size * -(-MIB // output.line_size)

    def prepare(self):
        line = self.output.text * self.output.times + b"\n"
        write_pieces(self.path, [(line, 2 * self.period // len(line))])

    def run(self, pipe):
        self.error = None
        source = os.open(self.path, os.O_RDONLY)
        done, total = 0, self.output.size
        try:
            with open("/proc/sys/fs/pipe-max-size") as size:
                fcntl.fcntl(pipe, fcntl.F_SETPIPE_SZ, int(size.read()))
            while done < total:
                moved = os.splice(source, pipe, min(self.period, total - done),
                                  offset_src=done % self.period)
                if not moved:
                    raise OSError("splice(2) moved nothing")
                done += moved
        except OSError as error:
            self.error = error
        finally:
            os.close(source)
            os.close(pipe)


def drain(pipe, found):
    """Reads a pipe to its end, counting and hashing the bytes."""
    digest, size = hashlib.sha256(), 0
    buffer = bytearray(MIB)
    view = memoryview(buffer)
    while True:
        count = os.readv(pipe, [buffer])
        if not count:
            break
        digest.update(view[:count])
        size += count
    os.close(pipe)
    found.update(size=size, sha256=digest.hexdigest())


def hash_file(fd):
    digest, size = hashlib.sha256(), 0
    os.lseek(fd, 0, os.SEEK_SET)
    while True:
        block = os.read(fd, MIB)
        if not block:
            return {"size": size, "sha256": digest.hexdigest()}
        digest.update(block)
        size += len(block)


def spawn(argv, stdin, stdout, stderr):
    actions = [(os.POSIX_SPAWN_DUP2, stdin, 0),
               (os.POSIX_SPAWN_DUP2, stdout, 1),
               (os.POSIX_SPAWN_DUP2, stderr, 2)]
    return os.posix_spawnp(argv[0], argv, ENV, file_actions=actions,
                           setsigdef=(signal.SIGPIPE,))


def wait(pid):
    return os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])


def status_text(status):
    if status < 0:
        return "killed by %s" % signal.Signals(-status).name
    return "exit status %d" % status


def check_output(expect, found):
    """What is wrong with output `found` (size, sha256), or None."""
    if found.get("size") != expect.size:
        return "wrote %s bytes, not %d" % (found.get("size"), expect.size)
    if found["sha256"] != expected_sha256(expect):
        return "wrote %d bytes of the wrong content" % expect.size
    return None


def open_source(source):
    """stdin for a run, and the thread that feeds it if any."""
    if isinstance(source, Feed):
        stdin, feed_end = os.pipe()
        return stdin, threading.Thread(target=source.run, args=(feed_end,))
    return os.open(source or os.devnull, os.O_RDONLY), None


def open_sink(sink, found, workdir):
    """stdout for a run, the thread that reads it into `found` if any, and
    the file to hash after the run if any."""
    if sink == "pipe":
        drain_end, stdout = os.pipe()
        return stdout, threading.Thread(target=drain,
                                        args=(drain_end, found)), None
    if sink == "file":
        output = tempfile.TemporaryFile(dir=workdir)
        return os.dup(output.fileno()), None, output
    return os.open(os.devnull, os.O_WRONLY), None, None


def check_command(command, status, said):
    """What is wrong with how `command` ended and what it said, or None."""
    name = os.path.basename(command.argv[0])
    if status != command.status:
        return "%s: %s, not %s%s" % (
            name, status_text(status), status_text(command.status),
            "; it said: " + said.strip()[:300] if said.strip() else "")
    if command.copied is not None:
        copied = re.search(r"^(\d+) bytes", said, re.MULTILINE)
        copied = int(copied.group(1)) if copied else None
        if copied != command.copied:
            return "%s copied %s bytes, not %d" % (name, copied,
                                                   command.copied)
    return None


def execute(run, peak=False, workdir=None):
    """Runs `run` once and checks it. Returns its wall time in seconds, a
    list of what was wrong, and with `peak` the first command's peak
    resident memory in KiB."""
    found = {}
    stdin, feeder = open_source(run.source)
    stdout, drainer, output = open_sink(run.sink, found, workdir)
    threads = [thread for thread in (feeder, drainer) if thread]
    ours = [stdin, stdout]  # closed once the commands hold them
    argvs = [command.argv for command in run.commands]
    if peak:
        report = tempfile.NamedTemporaryFile("r", dir=workdir)
        argvs[0] = [TIME, "-f", "%M", "-o", report.name] + argvs[0]
    stderrs = [tempfile.TemporaryFile(dir=workdir) for _ in argvs]
    errors, pids = [], []

    start = time.perf_counter()
    try:
        for thread in threads:
            thread.start()
        previous = stdin
        for index, argv in enumerate(argvs):
            out = stdout
            if index < len(argvs) - 1:
                following, out = os.pipe()
                ours.extend((following, out))
            pids.append(spawn(argv, previous, out, stderrs[index].fileno()))
            previous = following if index < len(argvs) - 1 else None
    except OSError as error:
        errors.append("cannot start %s: %s" % (argvs[len(pids)][0], error))
    finally:
        for fd in ours:
            os.close(fd)
    statuses = [wait(pid) for pid in pids]
    for thread in threads:
        thread.join()
    seconds = time.perf_counter() - start

    if feeder and run.source.error:
        errors.append("feeding the pipe: %s" % run.source.error)
    for command, status, stderr in zip(run.commands, statuses, stderrs):
        stderr.seek(0)
        errors.append(check_command(command, status,
                                    stderr.read().decode(errors="replace")))
        stderr.close()
    if output:
        found = hash_file(output.fileno())
        output.close()
    if run.expect and not any(errors):
        errors.append(check_output(run.expect, found))
    errors = [error for error in errors if error]
    peak_kib = None
    if peak:
        words = report.read().split()
        report.close()
        if words and words[-1].isdigit():
            peak_kib = int(words[-1])
        elif not errors:
            errors.append("%s reported no peak memory" % TIME)
    return seconds, errors, peak_kib


class Context(collections.namedtuple("Context",
                                     "fourth directory runs judged")):
    def path(self, name):
        return os.path.join(self.directory, name)


class WrongRun(Exception):
    """A run was wrong; its workload's figures are withheld."""


def wrong(workload, round_, label, errors):
    """Names on stderr what was wrong with a run, and raises WrongRun."""
    sys.stdout.flush()
    for error in errors:
        print("WRONG RUN: %s, round %d, %s: %s" %
              (workload, round_ + 1, label, error), file=sys.stderr)
    sys.stderr.flush()
    raise WrongRun()


def checked(ctx, workload, round_, run, peak=False):
    """Runs `run` once; returns its time in seconds and peak memory in KiB,
    or raises WrongRun."""
    seconds, errors, peak_kib = execute(run, peak, ctx.directory)
    if errors:
        wrong(workload, round_, run.label, errors)
    return seconds, peak_kib


def show(label, figure, note=""):
    print(("  %-24s %-30s %s" % (label, figure, note)).rstrip())


def seconds_figure(times):
    return "%.4f s (%.4f to %.4f)" % (statistics.median(times), min(times),
                                      max(times))


def target(ctx, name, met, figure, goal):
    """A target as the summary lists it: met is None when not judged."""
    met = met if ctx.judged else None
    verdict = {True: "met", False: "NOT met", None: "not judged"}[met]
    return name, figure, goal, verdict, met


def memory_target(ctx, name, peak_kib, limit_kib):
    memory = target(ctx, name + " peak memory", peak_kib <= limit_kib,
                    "{:,} KiB".format(peak_kib),
                    "at most {:,} KiB".format(limit_kib))
    show("peak memory", memory[1], "target %s: %s" % memory[2:4])
    return memory


# One function per workload shape: each runs its workload, prints its figures
# and returns its targets; the table of workloads is in workloads().

def stream(ctx, name, pieces, output, sink, timed, goal):
    """An input file; each round a checked run of fourth (output into `sink`,
    for its output and peak memory), then fourth, its peer and its limit
    timed in turn (the runs `timed` makes for the input's path)."""
    path = ctx.path(name + ".txt")
    write_pieces(path, pieces)
    runs = timed(path)
    for run in runs:
        if isinstance(run.source, Feed):
            run.source.prepare()
    check = Run("fourth (checked)", [Command([ctx.fourth])], path, sink,
                output)
    times, peaks = [[] for _ in runs], []
    try:
        for round_ in range(ctx.runs):
            peaks.append(checked(ctx, name, round_, check, peak=True)[1])
            for run, seconds in zip(runs, times):
                seconds.append(checked(ctx, name, round_, run)[0])
    finally:
        os.remove(path)
    ours, peer, limit = (statistics.median(seconds) for seconds in times)
    kind, value = goal
    what = "%s time vs %s" % (name, runs[1].label)
    if kind == "faster":
        speed = target(ctx, what, peer / ours >= value,
                       "%.2fx faster" % (peer / ours), "at least %gx" % value)
    else:
        speed = target(ctx, what, ours / peer <= value,
                       "%.2fx its time" % (ours / peer), "at most %gx" % value)
    show(runs[0].label, seconds_figure(times[0]))
    show(runs[1].label + " (peer)", seconds_figure(times[1]),
         "fourth %s; target %s: %s" % speed[1:4])
    show(runs[2].label + " (limit)", seconds_figure(times[2]),
         "fourth takes %.2fx its time" % (ours / limit))
    return [speed, memory_target(ctx, name, max(peaks), PEAK_LIMIT_KIB)]


def repeated(ctx, name, stdin, output, repetitions, goal):
    """A tiny run, stdin a pipe, into a fresh pipe (read after the run, and
    checked) and into /dev/null, alternating run by run: a sample is the mean
    of `repetitions` runs of each. Each round starts with a checked run into
    a file."""
    expected = b"".join(output.blocks())
    labels = ("into a pipe", "into /dev/null")

    def once(into_pipe, round_):
        start = time.perf_counter()
        stdin_end, feed_end = os.pipe()
        os.write(feed_end, stdin)
        os.close(feed_end)
        if into_pipe:
            result, out = os.pipe()
        else:
            result, out = None, os.open(os.devnull, os.O_WRONLY)
        try:
            pid = spawn([ctx.fourth], stdin_end, out, 2)
        finally:
            os.close(stdin_end)
            os.close(out)
        status, got = wait(pid), b""
        while result is not None:
            block = os.read(result, 65536)
            got += block
            if not block:
                os.close(result)
                result = None
        elapsed = time.perf_counter() - start
        errors = []
        if status != 0:
            errors.append("%s, not exit status 0" % status_text(status))
        if into_pipe and got != expected:
            errors.append("wrote %r, not %r" % (got[:80], expected))
        if errors:
            wrong(name, round_, "fourth " + labels[not into_pipe], errors)
        return elapsed

    path = ctx.path(name + ".txt")
    write_pieces(path, [(stdin, 1)])
    check = Run("fourth (checked, into a file)", [Command([ctx.fourth])],
                path, "file", output)
    times = ([], [])
    try:
        for round_ in range(ctx.runs):
            checked(ctx, name, round_, check)
            sums = [0.0, 0.0]
            for _ in range(repetitions):
                for side in (0, 1):
                    sums[side] += once(side == 0, round_)
            for seconds, total in zip(times, sums):
                seconds.append(total / repetitions)
    finally:
        os.remove(path)
    ratio = statistics.median(times[0]) / statistics.median(times[1])
    speed = target(ctx, name + " into a pipe vs /dev/null", ratio <= goal,
                   "%.3fx its time" % ratio, "at most %gx" % goal)
    show(labels[0], seconds_figure(times[0]),
         "mean of %d runs a sample" % repetitions)
    show(labels[1], seconds_figure(times[1]),
         "into a pipe %s; target %s: %s" % speed[1:4])
    return [speed]


def memory_only(ctx, name, pieces, output, limit_kib):
    """One checked run into a pipe, for its peak memory."""
    path = ctx.path(name + ".txt")
    write_pieces(path, pieces)
    check = Run("fourth (checked)", [Command([ctx.fourth])], path, "pipe",
                output)
    try:
        seconds, peak = checked(ctx, name, 0, check, peak=True)
    finally:
        os.remove(path)
    show("fourth", "%.4f s" % seconds, "one run, hashed as it is read")
    return [memory_target(ctx, name, peak, limit_kib)]


def workloads(args):
    """The table of workloads: (shape, name, what it is, the shape's
    arguments)."""
    scale = args.scale

    # One case that stores the empty rest of the count's line, two empty
    # lines and the reported line; n - 4 short lines more and the dropped one
    # follow.
    n = max(4, int(2_000_000 * scale))
    heavy = Output(b"L", 1000, n + 1)
    output_pieces = [(b"1\n%d\n\n\n%s\n" % (n, b"L" * 1000), 1),
                    (b"x\n", n - 3)]
    reader = ["dd", "of=/dev/null", "bs=1001000", "iflag=fullblock"]

    def output_runs(path):
        return [
            Run("fourth | dd", [Command([args.fourth]),
                                Command(reader, copied=heavy.size)], path),
            Run("yes | dd", [Command(["yes", "L" * 1000],
                                     status=-signal.SIGPIPE),
                             Command(reader + ["iflag=count_bytes",
                                               "count=%d" % heavy.size],
                                     copied=heavy.size)]),
            Run("dd alone", [Command(reader, copied=heavy.size)],
                Feed(path + ".feed", heavy)),
        ]

    def file_runs(pieces):
        def runs(path):
            lines = Output(b"%d" % newlines(pieces), 1, 1)
            return [
                Run("fourth", [Command([args.fourth])], path),
                Run("wc -l", [Command(["wc", "-l"])], path, "file", lines),
                Run("dd bs=256k", [Command(["dd", "if=" + path, "of=/dev/null",
                                            "bs=256k"],
                                           copied=os.path.getsize(path))]),
            ]
        return runs

    lines = max(4, int(10_000_000 * scale))
    filler = b"0" * 99 + b"\n"
    input_pieces = [(b"1\n%d\n%s%sfifth\n" % (lines, filler, filler), 1),
                   (filler, lines - 3)]

    # The first case writes c 5 times; each group of four cases 1 + 2 + 0 + 3
    # times.
    cases = max(4, int(5_000_000 * scale)) // 4 * 4
    case_pieces = [(b"%d\n4\na\nb\nc\nd\n" % (cases + 1), 1),
                  (b"0\n1\nq\n-1\n2\na\nb\n", cases // 4)]

    line = max(1, int((1 << 30) * scale))

    table = [
        (stream, "output-heavy",
         "one case, a 1,000-byte line written {:,} times ({:,} bytes) into dd"
         .format(heavy.count, heavy.size),
         output_pieces, heavy, "pipe", output_runs, ("faster", 8.0)),
        (stream, "input-heavy",
         "one case of {:,} lines of 100 bytes from a regular file, output to "
         "/dev/null".format(lines),
         input_pieces, Output(b"fifth", 1, lines + 1), "file",
         file_runs(input_pieces), ("time", 0.75)),
        (stream, "case-heavy",
         "{:,} tiny cases after one of four lines, from a regular file, "
         "output to /dev/null".format(cases),
         case_pieces, Output(b"c", 1, 5 + cases // 4 * 6), "file",
         file_runs(case_pieces), ("time", args.case_heavy_target)),
        (repeated, "six-line", "the README's example, stdin a pipe",
         b"1\n5\nalpha\nbeta\ngamma\ndelta\nepsilon\n",
         Output(b"gamma", 1, 6), 200, 1.05),
    ]
    if args.huge:
        table.append(
            (memory_only, "huge-line",
             "one {:,}-byte reported line written 5 times into a pipe"
             .format(line),
             [(b"1\n4\n\n\n", 1), (b"H", line), (b"\nx\n", 1)],
             Output(b"H", line, 5), line // 1024 + PEAK_LIMIT_KIB))
    return table


def cpu():
    """The CPU's model and its SIMD features that the fast paths use."""
    model, features = None, set()
    with open("/proc/cpuinfo") as info:
        for entry in info:
            key, _, value = entry.partition(":")
            key = key.strip().lower()
            if key in ("model name", "hardware") and not model:
                model = value.strip()
            elif key in ("flags", "features"):
                features.update(value.split())
    simd = [feature for feature in SIMD_FEATURES if feature in features]
    return model or platform.machine(), simd


def fast_path(binary):
    """The fast-path implementation the binary takes here, as told by the
    fourth_simd_level program built beside it."""
    probe = os.path.join(os.path.dirname(binary), "fourth_simd_level")
    try:
        return subprocess.run([probe], capture_output=True, text=True,
                              check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown (no fourth_simd_level beside the binary)"


def main():
    parser = argparse.ArgumentParser(
        description=__doc__,
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default="build/fourth",
                        help="the fourth to measure (default build/fourth)")
    parser.add_argument("--scale", type=float, default=1.0,
                        help="shrinks the workloads (default 1)")
    parser.add_argument("--runs", type=int, default=5,
                        help="interleaved rounds (default 5)")
    parser.add_argument("--workdir", help="where to generate the workloads")
    parser.add_argument("--label", help="names the build or path measured")
    parser.add_argument("--case-heavy-target", type=float, default=1.5,
                        help="case-heavy's largest ratio to wc -l "
                        "(default 1.5; 2 for an AVX2-only path)")
    parser.add_argument("--huge", action=argparse.BooleanOptionalAction,
                        help="run huge-line (default: at --scale 1 and above)")
    args = parser.parse_args()
    args.fourth = os.path.abspath(args.binary)
    if args.huge is None:
        args.huge = args.scale >= 1.0
    if args.runs < 1 or args.scale <= 0:
        parser.error("--runs and --scale must be positive")
    if not os.access(TIME, os.X_OK):
        parser.error("%s is missing (Debian's time package)" % TIME)

    model, simd = cpu()
    print("fourth benchmark: %s%s" % (
        args.fourth, "  [%s]" % args.label if args.label else ""))
    print("cpu: %s, %d processors online; SIMD: %s; Linux %s" % (
        model, os.cpu_count(), " ".join(simd) or "none of " +
        " ".join(SIMD_FEATURES), platform.release()))
    print("fast path: %s" % fast_path(args.fourth))
    print("scale %g, %d interleaved rounds; times are median (min to max)" %
          (args.scale, args.runs))

    judged = args.scale >= 1.0
    targets, withheld = [], []
    with tempfile.TemporaryDirectory(dir=args.workdir) as directory:
        ctx = Context(args.fourth, directory, args.runs, judged)
        for shape, name, about, *rest in workloads(args):
            print("\n%s: %s" % (name, about))
            try:
                targets.extend(shape(ctx, name, *rest))
            except WrongRun:
                print("  figures withheld: a run was wrong")
                withheld.append(name)

    print("\ntargets:")
    for what, figure, goal, verdict, _ in targets:
        print("  %-36s %-16s %-22s %s" % (what, figure, goal, verdict))
    for name in withheld:
        print("  %-36s withheld: a run was wrong" % name)
    if withheld:
        sys.stdout.flush()
        print("WRONG RUNS in %s: no figures for them" % ", ".join(withheld),
              file=sys.stderr)
        return 2
    if not judged:
        print("(scale %g: targets are judged at scale 1 and above only)" %
              args.scale)
        return 0
    return 0 if all(met for *_, met in targets) else 1


if __name__ == "__main__":
    sys.exit(main())
