#!/usr/bin/env python3
"""Times fourth on generated workloads against a peer and a limit, checking
every run.

Workloads, at --scale 1 (--scale shrinks all but the six-line one):

  output-heavy  one case, a 1,000-byte reported line, n = 2,000,000: about
                2 GB out through a pipe into dd.  Peer: yes with the same line
                into the same dd.  Limit: the reader alone - the same dd
                draining the same bytes from a pipe that this script fills by
                splice(2) from a cached file, so the writing side copies
                nothing and the pipe is as large as the system allows (fourth
                grows its own to 1 MiB); what is left is the reader's copy.
  input-heavy   one case of 10,000,000 lines of 100 bytes (1 GB) read from a
                regular file, a 5-byte reported line, output to /dev/null.
                Peer: wc -l on the same file.  Limit: dd if=FILE of=/dev/null
                bs=256k, the kernel's copy, which read(2) cannot beat.
  case-heavy    5,000,000 tiny cases (line counts 0, 1, -1, 2 in turn) after
                one case of four lines, output to /dev/null.  Peer and limit
                as for input-heavy.
  six-line      the README's example from a pipe, output into a pipe (read
                after the run) against output into /dev/null; a sample times
                200 runs, and the samples of the two alternate.
  huge-line     one 1 GiB reported line written 5 times into a pipe: time and
                peak memory only.  --huge runs it; it is on by default at
                --scale 1 and above.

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
Timed runs are checked by exit status and dd's byte count, wc -l's count in
full, and every six-line run into a pipe in full.

Figures.  Commands start by posix_spawn(3); a time is time.perf_counter()
from the first start to the last exit, and a figure is the median over --runs
rounds, each running the checked run, fourth, the peer and the limit in turn.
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
import sys
import tempfile
import threading
import time

MIB = 1 << 20
PEAK_LIMIT_KIB = 8 * 1024
TIME = "/usr/bin/time"
ENV = dict(os.environ, LC_ALL="C")  # dd's byte count in one language
SIMD_FEATURES = ("avx512bw", "avx2", "sse2", "asimd")


class Output(collections.namedtuple("Output", "text times count")):
    """`count` copies of the line `text * times`, each ending in a newline."""

    @property
    def size(self):
        return (len(self.text) * self.times + 1) * self.count

    def blocks(self):
        """The bytes, in blocks of about 1 MiB, never the whole line at once
        when it is longer."""
        line_size = len(self.text) * self.times + 1
        if line_size <= MIB:
            line = self.text * self.times + b"\n"
            per_block = MIB // line_size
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


def write_parts(path, parts):
    """Writes each (chunk, count) of `parts`: `count` copies of `chunk`, in
    blocks of about 1 MiB."""
    with open(path, "wb") as out:
        for chunk, count in parts:
            per_block = max(1, MIB // len(chunk))
            for _ in range(count // per_block):
                out.write(chunk * per_block)
            out.write(chunk * (count % per_block))


def newlines(parts):
    return sum(chunk.count(b"\n") * count for chunk, count in parts)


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


class Feed(collections.namedtuple("Feed", "path output")):
    """A pipe fed with `output` by splice(2) from a file holding two periods
    of it (a period: whole lines, at least 1 MiB), the writing side copying
    nothing."""

    @property
    def period(self):
        line_size = len(self.output.text) * self.output.times + 1
        return line_size * -(-MIB // line_size)

    def prepare(self):
        line = self.output.text * self.output.times + b"\n"
        write_parts(self.path, [(line, 2 * self.period // len(line))])

    def run(self, pipe, errors):
        with open("/proc/sys/fs/pipe-max-size") as size:
            fcntl.fcntl(pipe, fcntl.F_SETPIPE_SZ, int(size.read()))
        source = os.open(self.path, os.O_RDONLY)
        done, total = 0, self.output.size
        try:
            while done < total:
                moved = os.splice(source, pipe, min(self.period, total - done),
                                  offset_src=done % self.period)
                if not moved:
                    raise OSError("splice(2) moved nothing")
                done += moved
        except OSError as error:
            errors.append("the feeding pipe: %s" % error)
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


def execute(run, peak=False, workdir=None):
    """Runs `run` once and checks it. Returns its wall time in seconds, a
    list of what was wrong, and with `peak` the first command's peak
    resident memory in KiB."""
    errors, threads, ours, found = [], [], [], {}
    if isinstance(run.source, Feed):
        stdin, feed_end = os.pipe()
        threads.append(threading.Thread(target=run.source.run,
                                        args=(feed_end, errors)))
    else:
        stdin = os.open(run.source or os.devnull, os.O_RDONLY)
    ours.append(stdin)
    output_file = None
    if run.sink == "pipe":
        drain_end, stdout = os.pipe()
        threads.append(threading.Thread(target=drain,
                                        args=(drain_end, found)))
    elif run.sink == "file":
        output_file = tempfile.TemporaryFile(dir=workdir)
        stdout = os.dup(output_file.fileno())
    else:
        stdout = os.open(os.devnull, os.O_WRONLY)
    ours.append(stdout)
    argvs = [command.argv for command in run.commands]
    report = tempfile.NamedTemporaryFile("r", dir=workdir)
    if peak:
        argvs[0] = [TIME, "-f", "%M", "-o", report.name] + argvs[0]
    stderrs = [tempfile.TemporaryFile(dir=workdir) for _ in argvs]

    pids = []
    start = time.perf_counter()
    try:
        for thread in threads:
            thread.start()
        previous = stdin
        for index, argv in enumerate(argvs):
            if index == len(argvs) - 1:
                out = stdout
            else:
                following, out = os.pipe()
                ours.extend((following, out))
            pids.append(spawn(argv, previous, out, stderrs[index].fileno()))
            if index < len(argvs) - 1:
                previous = following
    except OSError as error:
        errors.append("cannot start %s: %s" % (argvs[len(pids)][0], error))
    finally:
        for fd in ours:
            os.close(fd)
    statuses = [wait(pid) for pid in pids]
    for thread in threads:
        thread.join()
    seconds = time.perf_counter() - start

    for command, status, stderr in zip(run.commands, statuses, stderrs):
        stderr.seek(0)
        said = stderr.read().decode(errors="replace")
        name = os.path.basename(command.argv[0])
        if status != command.status:
            errors.append("%s: %s, not %s%s" % (
                name, status_text(status), status_text(command.status),
                "; it said: " + said.strip()[:300] if said.strip() else ""))
        if command.copied is not None:
            copied = re.search(r"^(\d+) bytes", said, re.MULTILINE)
            copied = int(copied.group(1)) if copied else None
            if copied != command.copied:
                errors.append("%s copied %s bytes, not %d" %
                              (name, copied, command.copied))
    if output_file:
        found = hash_file(output_file.fileno())
        output_file.close()
    if run.expect and len(statuses) == len(argvs):
        wrong = check_output(run.expect, found)
        if wrong:
            errors.append(wrong)
    peak_kib = None
    if peak:
        words = report.read().split()
        peak_kib = int(words[-1]) if words and words[-1].isdigit() else None
        if peak_kib is None and not errors:
            errors.append("%s reported no peak memory" % TIME)
    report.close()
    return seconds, errors, peak_kib


class Context(collections.namedtuple("Context", "fourth directory runs judged")):
    def path(self, name):
        return os.path.join(self.directory, name)


def report_wrong(workload, round_, run, errors):
    sys.stdout.flush()
    for error in errors:
        print("WRONG RUN: %s, round %d, %s: %s" %
              (workload, round_ + 1, run.label, error), file=sys.stderr)
    sys.stderr.flush()


def spread(times):
    return "%8.4f s  (%.4f to %.4f)" % (statistics.median(times), min(times),
                                        max(times))


def target(ctx, met, figure, goal):
    """Prints and returns a target: met is None when not judged."""
    met = met if ctx.judged else None
    verdict = {True: "met", False: "NOT met", None: "not judged"}[met]
    return figure, goal, verdict, met


# One function per workload shape; each runs its workload, prints its block
# and returns its targets (None when a wrong run withholds its figures).

def stream(ctx, name, about, parts, output, sink, timed, goal):
    """A generated input file; fourth's timed run, a peer and a limit in
    turn, with a checked run of fourth each round."""
    print("\n%s: %s" % (name, about))
    path = ctx.path(name + ".txt")
    write_parts(path, parts)
    runs = [run._replace(source=path if run.source == "input" else run.source)
            for run in timed(path)]
    for run in runs:
        if isinstance(run.source, Feed):
            run.source.prepare()
    checked = Run("fourth (checked)", [Command([ctx.fourth])], path,
                  sink, output)
    times = [[] for _ in runs]
    peaks = []
    try:
        for round_ in range(ctx.runs):
            _, errors, peak = execute(checked, peak=True,
                                      workdir=ctx.directory)
            if errors:
                report_wrong(name, round_, checked, errors)
                print("  figures withheld: a run was wrong")
                return None
            peaks.append(peak)
            for run, seconds in zip(runs, times):
                elapsed, errors, _ = execute(run, workdir=ctx.directory)
                if errors:
                    report_wrong(name, round_, run, errors)
                    print("  figures withheld: a run was wrong")
                    return None
                seconds.append(elapsed)
    finally:
        os.remove(path)
    ours, peer, limit = (statistics.median(seconds) for seconds in times)
    kind, value = goal
    if kind == "faster":
        ratio = peer / ours
        speed = target(ctx, ratio >= value, "%.2fx faster" % ratio,
                       "at least %gx" % value)
    else:
        ratio = ours / peer
        speed = target(ctx, ratio <= value, "%.2fx its time" % ratio,
                       "at most %gx" % value)
    memory = target(ctx, max(peaks) <= PEAK_LIMIT_KIB, "%d KiB" % max(peaks),
                    "at most %d KiB" % PEAK_LIMIT_KIB)
    print("  %-26s %s" % (runs[0].label, spread(times[0])))
    print("  %-26s %s  fourth %s; target %s: %s" %
          ((runs[1].label + " (peer)", spread(times[1])) + speed[:3]))
    print("  %-26s %s  fourth takes %.2fx its time" %
          (runs[2].label + " (limit)", spread(times[2]), ours / limit))
    print("  %-26s %8s    target %s: %s" %
          (("peak memory", memory[0]) + memory[1:3]))
    return [(name + " time vs " + runs[1].label,) + speed,
            (name + " peak memory",) + memory]


def repeated(ctx, name, about, stdin, output, repetitions, goal):
    """A tiny run repeated: into a fresh pipe each time (read after it
    exits, and checked) against into /dev/null, samples alternating."""
    print("\n%s: %s" % (name, about))
    expected = b"".join(output.blocks())

    def sample(into_pipe):
        outcomes = []
        start = time.perf_counter()
        for _ in range(repetitions):
            read_end, write_end = os.pipe()
            os.write(write_end, stdin)
            os.close(write_end)
            if into_pipe:
                result, out = os.pipe()
            else:
                result, out = None, os.open(os.devnull, os.O_WRONLY)
            try:
                pid = spawn([ctx.fourth], read_end, out, 2)
            finally:
                os.close(read_end)
                os.close(out)
            status = wait(pid)
            got = b""
            if result is not None:
                while True:
                    block = os.read(result, 65536)
                    if not block:
                        break
                    got += block
                os.close(result)
            outcomes.append((status, got))
        elapsed = (time.perf_counter() - start) / repetitions
        for status, got in outcomes:
            if status != 0:
                return elapsed, "fourth: %s, not exit status 0" % (
                    status_text(status))
            if into_pipe and got != expected:
                return elapsed, "wrote %r, not %r" % (got[:80], expected)
        return elapsed, None

    path = ctx.path(name + ".txt")
    write_parts(path, [(stdin, 1)])
    checked = Run("fourth (checked, into a file)", [Command([ctx.fourth])],
                  path, "file", output)
    labels = ("into a pipe", "into /dev/null")
    times = ([], [])
    try:
        for round_ in range(ctx.runs):
            _, errors, _ = execute(checked, workdir=ctx.directory)
            if errors:
                report_wrong(name, round_, checked, errors)
                print("  figures withheld: a run was wrong")
                return None
            for into_pipe, label, seconds in zip((True, False), labels, times):
                elapsed, error = sample(into_pipe)
                if error:
                    report_wrong(name, round_, Run("fourth " + label, []),
                                 [error])
                    print("  figures withheld: a run was wrong")
                    return None
                seconds.append(elapsed)
    finally:
        os.remove(path)
    ratio = statistics.median(times[0]) / statistics.median(times[1])
    speed = target(ctx, ratio <= goal, "%.3fx" % ratio, "at most %gx" % goal)
    print("  %-26s %s  a run, of %d a sample" %
          (labels[0], spread(times[0]), repetitions))
    print("  %-26s %s  into a pipe takes %s its time; target %s: %s" %
          ((labels[1], spread(times[1])) + speed[:3]))
    return [(name + " into a pipe vs /dev/null",) + speed]


def memory_only(ctx, name, about, parts, output, limit_kib):
    """One checked run into a pipe, for its peak memory."""
    print("\n%s: %s" % (name, about))
    path = ctx.path(name + ".txt")
    write_parts(path, parts)
    checked = Run("fourth (checked)", [Command([ctx.fourth])], path, "pipe",
                  output)
    try:
        seconds, errors, peak = execute(checked, peak=True,
                                        workdir=ctx.directory)
    finally:
        os.remove(path)
    if errors:
        report_wrong(name, 0, checked, errors)
        print("  figures withheld: a run was wrong")
        return None
    memory = target(ctx, peak <= limit_kib, "%d KiB" % peak,
                    "at most %d KiB" % limit_kib)
    print("  %-26s %8.4f s  (one run, into a pipe hashed as it is read)" %
          ("fourth", seconds))
    print("  %-26s %8s    target %s: %s" %
          (("peak memory", memory[0]) + memory[1:3]))
    return [(name + " peak memory",) + memory]


def workloads(args):
    """The table of workloads: (shape, arguments after the context)."""
    scale = args.scale
    # Output-heavy: stores the empty rest of the count's line, two empty
    # lines and the reported line; n - 4 short lines more and the dropped
    # one follow.
    n = max(4, int(2_000_000 * scale))
    heavy = Output(b"L", 1000, n + 1)
    reader = ["dd", "of=/dev/null", "bs=1001000", "iflag=fullblock"]
    output_parts = [(b"1\n%d\n\n\n%s\n" % (n, b"L" * 1000), 1), (b"x\n", n - 3)]

    def output_runs(path):
        return [
            Run("fourth | dd", [Command([args.fourth]),
                                Command(reader, copied=heavy.size)], "input"),
            Run("yes | dd", [Command(["yes", "L" * 1000],
                                     status=-signal.SIGPIPE),
                             Command(reader + ["iflag=count_bytes",
                                               "count=%d" % heavy.size],
                                     copied=heavy.size)]),
            Run("dd alone", [Command(reader, copied=heavy.size)],
                Feed(path + ".feed", heavy)),
        ]

    def file_runs(parts):
        def runs(path):
            lines = Output(b"%d" % newlines(parts), 1, 1)
            return [
                Run("fourth", [Command([args.fourth])], "input"),
                Run("wc -l", [Command(["wc", "-l"])], "input", "file", lines),
                Run("dd bs=256k", [Command(["dd", "if=" + path, "of=/dev/null",
                                            "bs=256k"],
                                           copied=os.path.getsize(path))]),
            ]
        return runs

    n = max(4, int(10_000_000 * scale))
    filler = b"0" * 99 + b"\n"
    input_parts = [(b"1\n%d\n%s%sfifth\n" % (n, filler, filler), 1),
                   (filler, n - 3)]
    input_output = Output(b"fifth", 1, n + 1)

    cases = max(4, int(5_000_000 * scale)) // 4 * 4
    case_parts = [(b"%d\n4\na\nb\nc\nd\n" % (cases + 1), 1),
                  (b"0\n1\nq\n-1\n2\na\nb\n", cases // 4)]
    # The first case writes c 5 times; each group of four, 1 + 2 + 0 + 3.
    case_output = Output(b"c", 1, 5 + cases // 4 * 6)

    line = max(1, int((1 << 30) * scale))
    huge_parts = [(b"1\n4\n\n\n", 1), (b"H", line), (b"\nx\n", 1)]

    table = [
        (stream, "output-heavy",
         "one case, a 1,000-byte line written %d times (%d bytes) into dd" %
         (heavy.count, heavy.size),
         output_parts, heavy, "pipe", output_runs, ("faster", 8.0)),
        (stream, "input-heavy",
         "one case of %d lines of 100 bytes from a regular file, "
         "output to /dev/null" % n,
         input_parts, input_output, "file", file_runs(input_parts),
         ("time", 0.75)),
        (stream, "case-heavy",
         "%d tiny cases after one of four lines, output to /dev/null" % cases,
         case_parts, case_output, "file", file_runs(case_parts),
         ("time", args.case_heavy_target)),
        (repeated, "six-line", "the README's example, stdin a pipe",
         b"1\n5\nalpha\nbeta\ngamma\ndelta\nepsilon\n",
         Output(b"gamma", 1, 6), 200, 1.05),
    ]
    if args.huge:
        table.append(
            (memory_only, "huge-line",
             "one %d-byte reported line written 5 times into a pipe" % line,
             huge_parts, Output(b"H", line, 5),
             line // 1024 + PEAK_LIMIT_KIB))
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binary", default="build/fourth")
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--runs", type=int, default=5)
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
    print("scale %g, %d interleaved rounds; times are median (min to max)" %
          (args.scale, args.runs))

    judged = args.scale >= 1.0
    targets, withheld = [], []
    with tempfile.TemporaryDirectory(dir=args.workdir) as directory:
        ctx = Context(args.fourth, directory, args.runs, judged)
        for shape, name, *rest in workloads(args):
            result = shape(ctx, name, *rest)
            if result is None:
                withheld.append(name)
            else:
                targets.extend(result)

    print("\ntargets:")
    for what, figure, goal, verdict, _ in targets:
        print("  %-40s %-18s %-22s %s" % (what, figure, goal, verdict))
    for name in withheld:
        print("  %-40s withheld: a run was wrong" % name)
    if withheld:
        print("\nWRONG RUNS in %s: no figures for them" % ", ".join(withheld),
              file=sys.stderr)
        return 2
    if not judged:
        print("(scale %g: targets are judged at scale 1 and above only)" %
              args.scale)
        return 0
    return 0 if all(met for *_, met in targets) else 1


if __name__ == "__main__":
    sys.exit(main())
