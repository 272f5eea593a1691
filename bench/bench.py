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
  shapes        case-heavy input in the forms real files take, each about
                64 MiB, read from a regular file, output to /dev/null; peer
                wc -l, no limit.  A row per shape:
                  tidy      tiny cases, line counts -1 to 3 (the baseline)
                  crlf      the same with CR LF line ends throughout
                  text      a word after each count, as in "2 items": the
                            case's first stored line
                  blank     a blank line before each count
                  indented  blanks and tabs before each count
                  forms     tidy counts written long: those of 0 or more
                            as '+2', '02', '002' or '+02', negative ones
                            with 3 to 5 digits
                  numbers   tiny cases storing numbers from -9 to 60, which
                            look like counts
                  long      tidy with 1 case in 20 of 64 to 300 lines, past
                            any window, and 1 count in 20 written '+2' or
                            '002'
                  mixed     heavy-tailed case sizes, most 0 to 5 lines, a
                            few up to 2,000
                  medium    cases of 100 lines of 80 bytes
                  wide      tidy counts with lines of 100 to 1,000 bytes,
                            a case or less to a block
                Each input starts with a case of four stored lines, so that
                the reported line is known from then on; the rest is drawn
                from a generator seeded with the shape's name: a period of
                at least 1 MiB of cases, repeated, then cut so that the case
                count is exact.
  huge-line     one 1 GiB reported line written 5 times into a pipe that this
                script reads: peak memory (and the time, for information).
                --huge runs it; it is on by default at --scale 1 and above.

  python3 bench/bench.py --binary build/fourth --runs 9 --label "AVX-512"
  python3 bench/bench.py --binary build/fourth --only shapes   # or crlf,text

--only runs the workloads it names, or the shapes workload on the input
shapes it names.

Checks.  Every run is checked; a wrong one is named on stderr and withholds
every figure of its workload, and the script then exits with status 2.  Each
command must exit with status 0 (yes, stopped by dd, must die of SIGPIPE), and
each dd must report copying exactly the bytes expected.  Output is checked in
size and SHA-256 against what the workload must produce, always one known line
repeated, whose hash is computed once by streaming the repetition; for each
input shape, how many times and which line is worked out here from the input
format, by reading the generated file line by line.  fourth's
timed runs write into dd or /dev/null, as the targets are defined: hashing in
the timed path would time the hash (about 1.5 GB/s here) instead of fourth,
and /dev/null cannot be read back.  So each round also has a checked run of
fourth, into the same kind of sink as the timed one (a pipe that this script
reads for output-heavy; a regular file, the same write(2) path as /dev/null,
for the workloads read from a file), and that run's output is checked in full.
The timed runs themselves are checked by exit status and dd's byte count;
wc -l's count, and every six-line run into a pipe, in full.

Figures.  Commands start by posix_spawn(3); a time is time.perf_counter()
from the first start to the last exit, and a figure is the median over --runs
rounds, each running the checked run, fourth, the peer and the limit in turn
(min and max follow it, to show the noise).  A ratio to the peer or the limit
is the ratio of the medians.  The shapes workload also takes each run's CPU
time, user and system, from wait4(2), and its targets are on that: the CPU
time of a run is what it costs whatever else the machine is doing, while its
wall time waits for the CPU when other work shares it.
Peak memory is fourth's resident high-water mark in the checked runs, from
/usr/bin/time -f %M (which counts about 1 MiB of its own forked image).

Targets, judged at --scale 1 and above only (exit status 1 if one is missed):
output-heavy at least 8x faster than yes; input-heavy at most 0.75x the time
of wc -l; case-heavy at most --case-heavy-target (1.5; 2 when measuring an
AVX2-only path) times wc -l's; the six-line example into a pipe at most 1.05x
its time into /dev/null; peak memory at most 8 MiB for the first three
workloads, and at most the line plus 8 MiB for huge-line; the CPU time of
fourth on each input shape at most 1.5x wc -l's for tidy, crlf, text, blank,
indented, forms and long (2x where the fast path is SSE2 or SSSE3), 2x for
numbers, 1.2x for mixed and 1.1x for medium and wide.  --label names the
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
import random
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
    """Waits for `pid` to end: its exit status (as Python reports it: -N
    for signal N) and the CPU time it took, user and system, in seconds."""
    _, status, usage = os.wait4(pid, 0)
    return (os.waitstatus_to_exitcode(status),
            usage.ru_utime + usage.ru_stime)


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


# How long a run took: wall time and the CPU time (user and system) of its
# commands, in seconds, and the first command's peak resident memory in KiB
# when it was asked for.
Timing = collections.namedtuple("Timing", "wall cpu peak_kib")


def execute(run, peak=False, workdir=None):
    """Runs `run` once and checks it. Returns its Timing and a list of what
    was wrong."""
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
    statuses, cpu = [], 0.0
    for pid in pids:
        status, seconds = wait(pid)
        statuses.append(status)
        cpu += seconds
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
    return Timing(seconds, cpu, peak_kib), errors


class Context(collections.namedtuple("Context",
                                     "fourth directory runs judged")):
    def path(self, name):
        return os.path.join(self.directory, name)


class WrongRun(Exception):
    """A run was wrong; its workload's figures are withheld: those of the
    parts named in `withheld` when the workload has parts (None: all of
    them), and `targets` holds the targets of the other parts."""

    def __init__(self, withheld=None, targets=()):
        super().__init__()
        self.withheld, self.targets = withheld, list(targets)


def wrong(workload, round_, label, errors):
    """Names on stderr what was wrong with a run, and raises WrongRun."""
    sys.stdout.flush()
    for error in errors:
        print("WRONG RUN: %s, round %d, %s: %s" %
              (workload, round_ + 1, label, error), file=sys.stderr)
    sys.stderr.flush()
    raise WrongRun()


def checked(ctx, workload, round_, run, peak=False):
    """Runs `run` once; returns its Timing, or raises WrongRun."""
    timing, errors = execute(run, peak, ctx.directory)
    if errors:
        wrong(workload, round_, run.label, errors)
    return timing


def interleave(ctx, workload, check, runs):
    """Each round runs `check` (for its output and peak memory), then each
    of `runs` in turn. Returns the checks' peak memories in KiB and, for
    each of `runs`, its Timing in each round."""
    peaks, timings = [], [[] for _ in runs]
    for round_ in range(ctx.runs):
        peaks.append(checked(ctx, workload, round_, check, peak=True).peak_kib)
        for run, timing in zip(runs, timings):
            timing.append(checked(ctx, workload, round_, run))
    return peaks, timings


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


def file_runs(fourth, pieces, path):
    """fourth, its peer wc -l and its limit dd, each reading the file
    `path` that holds `pieces`; their output goes to /dev/null but wc -l's,
    which is checked."""
    lines = Output(b"%d" % newlines(pieces), 1, 1)
    return [
        Run("fourth", [Command([fourth])], path),
        Run("wc -l", [Command(["wc", "-l"])], path, "file", lines),
        Run("dd bs=256k", [Command(["dd", "if=" + path, "of=/dev/null",
                                    "bs=256k"],
                                   copied=os.path.getsize(path))]),
    ]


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
    try:
        peaks, timings = interleave(ctx, name, check, runs)
    finally:
        os.remove(path)
    times = [[timing.wall for timing in run] for run in timings]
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
        status, got = wait(pid)[0], b""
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
        timing = checked(ctx, name, 0, check, peak=True)
    finally:
        os.remove(path)
    show("fourth", "%.4f s" % timing.wall, "one run, hashed as it is read")
    return [memory_target(ctx, name, timing.peak_kib, limit_kib)]


def input_shapes(ctx, name, shapes, scale, narrow):
    """Each of `shapes` in turn: its input generated into a file and the
    output it must produce worked out by expected_report; then each round a
    checked run of fourth into a file, and fourth and wc -l timed, output to
    /dev/null. A row per shape; the target is on the ratio of CPU times, the
    tidy shapes' NARROW_TIDY_GOAL if `narrow` (the fast path is one of
    NARROW_PATHS)."""
    inputs = [(shape,) + shape_input(shape, scale) for shape in shapes]
    for shape, pieces, cases in inputs:
        show(shape.name, "{:,} cases, {:.1f} MB".format(
            cases, sum(len(chunk) * count for chunk, count in pieces) / 1e6),
             shape.about)
    row = "  %-9s %11s %11s %10s %11s %10s  %s"
    print(row % ("shape", "fourth CPU", "wc -l CPU", "CPU ratio",
                 "wall ratio", "peak", "target"))
    targets, withheld = [], []
    for shape, pieces, _ in inputs:
        workload = "%s %s" % (name, shape.name)
        path = ctx.path("%s-%s.txt" % (name, shape.name))
        write_pieces(path, pieces)
        try:
            check = Run("fourth (checked)", [Command([ctx.fourth])], path,
                        "file", expected_report(path))
            runs = file_runs(ctx.fourth, pieces, path)[:2]
            peaks, timings = interleave(ctx, workload, check, runs)
        except WrongRun:
            print(row % (shape.name, "", "", "", "", "",
                         "withheld: a run was wrong"))
            withheld.append(workload)
            continue
        finally:
            os.remove(path)
        cpu, wall = ([statistics.median(getattr(timing, field)
                                        for timing in run)
                      for run in timings] for field in ("cpu", "wall"))
        cpu_ratio = cpu[0] / cpu[1] if cpu[1] else float("inf")
        goal = (NARROW_TIDY_GOAL if narrow and shape.goal == TIDY_GOAL else
                shape.goal)
        speed = target(ctx, workload + " CPU vs wc -l", cpu_ratio <= goal,
                       "%.2fx its CPU" % cpu_ratio, "at most %gx" % goal)
        print(row % (shape.name, "%.4f s" % cpu[0], "%.4f s" % cpu[1],
                     "%.2fx" % cpu_ratio, "%.2fx" % (wall[0] / wall[1]),
                     "{:,} KiB".format(max(peaks)), "%s: %s" % speed[2:4]))
        targets.append(speed)
    if withheld:
        raise WrongRun(withheld, targets)
    return targets


# The inputs of the shapes workload: case-heavy input in the forms real files
# take.  A case is drawn as its line count n, the rest of its count's line
# and the lines after that one: the n - 1 stored after the rest and the
# dropped one, or none when n <= 0 (the rest is then the dropped line).

LETTERS = b"abcdefghijklmnopqrstuvwxyz"
# Every shape's input starts with this case, so the line it reports is known
# from then on: it stores the empty rest of its count's line, "second",
# "third" and "fourth".
FIRST_CASE = (4, b"", (b"second", b"third", b"fourth", b"dropped"))
SHAPE_BYTES = 64 * MIB  # each shape's input at --scale 1
# The drawn cases are repeated with this period, far longer than any history
# a branch predictor keeps.
PERIOD_BYTES = MIB


def word(rng, shortest, longest):
    return bytes(rng.choices(LETTERS, k=rng.randint(shortest, longest)))


def tiny_case(rng):
    n = rng.randint(-1, 3)
    return n, b"", [word(rng, 1, 8) for _ in range(max(n, 0))]


def tiny_case_with_text(rng):
    n, _, lines = tiny_case(rng)
    return n, b" " + word(rng, 1, 12), lines


def long_form_tiny_case(rng):
    n, rest, lines = tiny_case(rng)
    if n >= 0:
        n = rng.choice((b"+%d", b"0%d", b"00%d", b"+0%d")) % n
    else:
        n = b"-%d" % rng.randint(100, 99999)
    return n, rest, lines


def tiny_case_of_numbers(rng):
    n = rng.randint(-1, 3)
    return n, b"", [b"%d" % rng.randint(-9, 60) for _ in range(max(n, 0))]


def tiny_or_long_case(rng):
    pick = rng.randrange(20)
    if pick == 0:
        n = rng.randint(64, 300)
        return n, b"", [word(rng, 1, 8) for _ in range(n)]
    n, rest, lines = tiny_case(rng)
    if pick == 1:
        return (b"+%d" % n if n >= 0 else b"-00%d" % -n), rest, lines
    if pick == 2:
        return b"%03d" % n if n >= 0 else b"-%02d" % -n, rest, lines
    return n, rest, lines


def heavy_tailed_case(rng):
    # Pareto: 9 cases in 10 have 0 to 5 lines, 1 in 100 has 45 or more.
    n = min(2000, int(rng.paretovariate(1.2)) - 1)
    return n, b"", [word(rng, 1, 40) for _ in range(n)]


def medium_case(rng):
    return 100, b"", [word(rng, 79, 79) for _ in range(100)]


def wide_case(rng):
    n = rng.randint(-1, 3)
    return n, b"", [word(rng, 100, 1000) for _ in range(max(n, 0))]


def indentation(rng):
    return rng.choice((b" ", b"  ", b"\t", b" \t", b"    "))


# An input shape: its name, what it is, the largest ratio of fourth's CPU
# time to wc -l's accepted on it, how a case is drawn, the line end, and what
# goes before each count (drawn, or None).
InputShape = collections.namedtuple("InputShape",
                                    "name about goal draw eol before",
                                    defaults=(b"\n", None))

# The goal of every tidy shape, and the one it has on a path of 128-bit
# vectors (SSE2, SSSE3), which codes a block in four parts.
TIDY_GOAL = 1.5
NARROW_TIDY_GOAL = 2.0
NARROW_PATHS = ("sse2", "ssse3")

INPUT_SHAPES = (
    InputShape("tidy", "tiny cases: line counts -1 to 3, lines of 1 to 8 "
               "letters", TIDY_GOAL, tiny_case),
    InputShape("crlf", "tidy with CR LF line ends throughout", TIDY_GOAL,
               tiny_case, eol=b"\r\n"),
    InputShape("text", "tidy with a word after each count (\"2 items\"), "
               "its case's first stored line", TIDY_GOAL,
               tiny_case_with_text),
    InputShape("blank", "tidy with a blank line before each count",
               TIDY_GOAL, tiny_case, before=lambda rng: b"\n"),
    InputShape("indented", "tidy with blanks and tabs before each count",
               TIDY_GOAL, tiny_case, before=indentation),
    InputShape("forms", "tidy with every count written long: '+2', '02', "
               "'002', '+02', '-12345'", TIDY_GOAL, long_form_tiny_case),
    InputShape("numbers", "tiny cases storing numbers from -9 to 60, which "
               "look like counts", 2.0, tiny_case_of_numbers),
    InputShape("long", "tidy with 1 case in 20 of 64 to 300 lines and 1 "
               "count in 20 written '+2' or '002'", TIDY_GOAL,
               tiny_or_long_case),
    InputShape("mixed", "heavy-tailed case sizes: 9 in 10 of 0 to 5 lines, "
               "a few up to 2,000", 1.2, heavy_tailed_case),
    InputShape("medium", "cases of 100 lines of 80 bytes", 1.1, medium_case),
    InputShape("wide", "tidy counts with lines of 100 to 1,000 bytes", 1.1,
               wide_case),
)


def shape_input(shape, scale):
    """The input of `shape`, about SHAPE_BYTES * scale, as pieces for
    write_pieces, and its case count.  After the case count and FIRST_CASE
    come cases drawn from a generator seeded with the shape's name: a period
    of them, repeated, then as many of the period's first ones as make the
    count."""
    rng = random.Random("fourth bench: " + shape.name)

    def case(n, rest, lines):
        # A count as a number, or as it is written.
        count = b"%d" % n if isinstance(n, int) else n
        before = shape.before(rng) if shape.before else b""
        return b"".join([before, count, rest, shape.eol] +
                        [line + shape.eol for line in lines])

    size = SHAPE_BYTES * scale
    period, ends = bytearray(), []
    while len(period) < min(size, PERIOD_BYTES):
        period += case(*shape.draw(rng))
        ends.append(len(period))
    drawn = max(16, round(size * len(ends) / len(period)))
    repeats, part = divmod(drawn, len(ends))
    pieces = [(case(drawn + 1, b"", ()) + case(*FIRST_CASE), 1),
              (bytes(period), repeats)]
    if part:
        pieces.append((bytes(period[:ends[part - 1]]), 1))
    return pieces, drawn + 1


COUNT = re.compile(rb"[ \t\n\v\f\r]*([+-]?[0-9]+)")
WHITE_SPACE = b" \t\n\v\f\r"


def expected_report(path):
    """The Output that fourth must write for the input in `path`, worked out
    line by line from the input format, or ValueError when the input is not
    whole cases, exactly as many as counted, with nothing after them."""
    with open(path, "rb") as file:
        blocks = iter(functools.partial(file.read, MIB), b"")
        lines, at, partial = [], 0, b""  # lines[at] is the next line

        def more():
            """Makes lines[at] the next line; False at the end of input."""
            nonlocal lines, at, partial
            while at >= len(lines):
                if partial is None:
                    return False
                block = next(blocks, None)
                at -= len(lines)
                if block is None:
                    lines, partial = [partial] if partial else [], None
                else:
                    lines = (partial + block).split(b"\n")
                    partial = lines.pop()
            return True

        def count():
            """Reads the count at the start of the next line, or of the
            first after it that is not white space alone, and leaves the
            rest of that line as the next."""
            nonlocal at
            while at < len(lines) or more():
                match = COUNT.match(lines[at])
                if match:
                    value = int(match[1])
                    if not -1 << 31 <= value < 1 << 31:
                        raise ValueError("%s: count %d out of range" %
                                         (path, value))
                    lines[at] = lines[at][match.end():]
                    return value
                if lines[at].strip(WHITE_SPACE):
                    raise ValueError("%s: %r is not a count" %
                                     (path, lines[at][:40]))
                at += 1
            raise ValueError("%s ends before a count" % path)

        cases = count()
        if cases < 0:
            raise ValueError("%s: a negative case count" % path)
        store, reports = [], 0  # the run's first four stored lines
        for _ in range(cases):
            # n > 0 stores the rest of the count's line and n - 1 lines
            # more, then drops one; otherwise that rest is the dropped line.
            n = count()
            stored = n if n > 0 else 0
            while stored and len(store) < 4:
                if not more():
                    raise ValueError("%s ends inside a case" % path)
                store.append(lines[at])
                at += 1
                stored -= 1
            at += stored + 1
            if at > len(lines):
                at -= 1
                if not more():
                    raise ValueError("%s ends inside a case" % path)
                at += 1
            if n >= 0:
                if len(store) < 4:
                    raise ValueError("%s: a report with fewer than four "
                                     "lines stored" % path)
                reports += n + 1
        if more():
            raise ValueError("%s goes on after its last case" % path)
    return Output(store[3].split(b"\0")[0], 1, reports)


def workloads(args):
    """The table of workloads: (shape, name, what it is, the shape's
    arguments), those that --only names if it is given (naming input shapes
    runs the shapes workload on those alone), or ValueError for a name that
    is none of these."""
    scale = args.scale
    only = args.only or set()
    shape_names = {shape.name for shape in INPUT_SHAPES}
    named_shapes = only & shape_names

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
         functools.partial(file_runs, args.fourth, input_pieces),
         ("time", 0.75)),
        (stream, "case-heavy",
         "{:,} tiny cases after one of four lines, from a regular file, "
         "output to /dev/null".format(cases),
         case_pieces, Output(b"c", 1, 5 + cases // 4 * 6), "file",
         functools.partial(file_runs, args.fourth, case_pieces),
         ("time", args.case_heavy_target)),
        (repeated, "six-line", "the README's example, stdin a pipe",
         b"1\n5\nalpha\nbeta\ngamma\ndelta\nepsilon\n",
         Output(b"gamma", 1, 6), 200, 1.05),
        (input_shapes, "shapes",
         "case-heavy input in the forms real files take, from a regular "
         "file, output to /dev/null; CPU is user + system time",
         [shape for shape in INPUT_SHAPES
          if not named_shapes or shape.name in named_shapes], scale,
         args.fast_path in NARROW_PATHS),
        (memory_only, "huge-line",
         "one {:,}-byte reported line written 5 times into a pipe"
         .format(line),
         [(b"1\n4\n\n\n", 1), (b"H", line), (b"\nx\n", 1)],
         Output(b"H", line, 5), line // 1024 + PEAK_LIMIT_KIB),
    ]
    unknown = only - shape_names - {name for _, name, *_ in table}
    if unknown:
        raise ValueError("--only: no workload or input shape named %s" %
                         ", ".join(sorted(unknown)))

    def wanted(name):
        if not only:
            return name != "huge-line" or args.huge
        return name in only or name == "shapes" and bool(named_shapes)

    return [entry for entry in table if wanted(entry[1])]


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
    parser.add_argument("--only", metavar="NAME,...",
                        type=lambda names: set(names.split(",")),
                        help="run only these workloads (output-heavy, "
                        "input-heavy, case-heavy, six-line, shapes, "
                        "huge-line), or only these input shapes (%s)" %
                        ", ".join(shape.name for shape in INPUT_SHAPES))
    args = parser.parse_args()
    args.fourth = os.path.abspath(args.binary)
    args.fast_path = fast_path(args.fourth)
    if args.huge is None:
        args.huge = args.scale >= 1.0
    if args.runs < 1 or args.scale <= 0:
        parser.error("--runs and --scale must be positive")
    if not os.access(TIME, os.X_OK):
        parser.error("%s is missing (Debian's time package)" % TIME)
    try:
        table = workloads(args)
    except ValueError as error:
        parser.error(str(error))

    model, simd = cpu()
    print("fourth benchmark: %s%s" % (
        args.fourth, "  [%s]" % args.label if args.label else ""))
    print("cpu: %s, %d processors online; SIMD: %s; Linux %s" % (
        model, os.cpu_count(), " ".join(simd) or "none of " +
        " ".join(SIMD_FEATURES), platform.release()))
    print("fast path: %s" % args.fast_path)
    print("scale %g, %d interleaved rounds; times are median (min to max)" %
          (args.scale, args.runs))

    judged = args.scale >= 1.0
    targets, withheld = [], []
    with tempfile.TemporaryDirectory(dir=args.workdir) as directory:
        ctx = Context(args.fourth, directory, args.runs, judged)
        for shape, name, about, *rest in table:
            print("\n%s: %s" % (name, about))
            try:
                targets.extend(shape(ctx, name, *rest))
            except WrongRun as error:
                names = error.withheld or [name]
                print("  figures withheld for %s: a run was wrong" %
                      ", ".join(names))
                targets.extend(error.targets)
                withheld.extend(names)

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
