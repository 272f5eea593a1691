#!/usr/bin/env python3
"""Times fourth against yes, wc -l and cat on three generated workloads.

  output-heavy  one case, a 1,000-byte reported line, n = 2,000,000: about
                2 GB out, piped into dd; compared with yes and the same dd.
  input-heavy   one case of 10,000,000 lines of 100 bytes (1 GB) read from
                a regular file, a 5-byte reported line, output to /dev/null;
                compared with wc -l (and cat) on the same file.
  case-heavy    5,000,000 tiny cases (line counts 0, 1, -1, 2 in turn) after
                one case of four lines, output to /dev/null; compared with
                wc -l (and cat) on the same file.

Each command runs --runs times, interleaved, and the table gives median wall
times, the ratio fourth/reference, and fourth's peak resident memory as
/usr/bin/time -f %M reports it. --scale shrinks every workload (CI uses a
tiny scale only to keep this script working); targets are checked, and the
exit status is 1 if one is missed, only at full scale.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

REPORTED = b"L" * 1000
MEMORY_LIMIT_KIB = 8 * 1024


def write_lines(path, head, line, count):
    """Writes `head`, then `count` copies of `line`, in large blocks."""
    block_lines = 1 << 14
    with open(path, "wb") as out:
        out.write(head)
        block = line * block_lines
        for _ in range(count // block_lines):
            out.write(block)
        out.write(line * (count % block_lines))


def generate(directory, scale):
    paths = {}
    n = int(2_000_000 * scale)
    # Stores the empty rest of the count's line, two empty lines, then the
    # reported line; n - 4 short lines more and the dropped one follow.
    paths["output"] = os.path.join(directory, "output-heavy.txt")
    write_lines(paths["output"], b"1\n%d\n\n\n%s\n" % (n, REPORTED), b"x\n",
                n - 3)

    n = int(10_000_000 * scale)
    filler = b"0" * 99 + b"\n"
    paths["input"] = os.path.join(directory, "input-heavy.txt")
    write_lines(paths["input"], b"1\n%d\n%s%sfifth\n" % (n, filler, filler),
                filler, n - 3)

    cases = int(5_000_000 * scale) // 4 * 4
    paths["cases"] = os.path.join(directory, "case-heavy.txt")
    write_lines(paths["cases"], b"%d\n4\na\nb\nc\nd\n" % (cases + 1),
                b"0\n1\nq\n-1\n2\na\nb\n", cases // 4)
    return paths


def run_once(commands, stdin_path):
    """Runs a pipeline of argv lists; returns its wall time in seconds."""
    devnull = open(os.devnull, "wb")
    source = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    start = time.perf_counter()
    processes = []
    previous = source
    for index, argv in enumerate(commands):
        last = index == len(commands) - 1
        process = subprocess.Popen(
            argv, stdin=previous, stdout=devnull if last else subprocess.PIPE,
            stderr=subprocess.DEVNULL)
        if processes:
            processes[-1].stdout.close()
        processes.append(process)
        previous = process.stdout
    for process in processes:
        process.wait()
    elapsed = time.perf_counter() - start
    devnull.close()
    if stdin_path:
        source.close()
    return elapsed


def peak_memory_kib(argv, stdin_path, rest):
    """fourth's peak resident memory in KiB, from /usr/bin/time."""
    with tempfile.NamedTemporaryFile("r") as report:
        timed = [["/usr/bin/time", "-f", "%M", "-o", report.name] + argv]
        run_once(timed + rest, stdin_path)
        return int(report.read().split()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binary", default="build/fourth")
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--workdir", help="where to generate the workloads")
    args = parser.parse_args()
    fourth = [os.path.abspath(args.binary)]
    full_scale = args.scale >= 1.0

    with tempfile.TemporaryDirectory(dir=args.workdir) as directory:
        paths = generate(directory, args.scale)
        blocks = max(1, int(2000 * args.scale))
        dd = ["dd", "of=/dev/null", "bs=1001000", "count=%d" % blocks,
              "iflag=fullblock"]
        # name, fourth pipeline, reference name, reference pipeline, input,
        # target ratio, whether fourth must be faster by that factor.
        workloads = [
            ("output-heavy", [fourth, dd], "yes", [["yes", REPORTED], dd],
             paths["output"], 5.0, True),
            ("input-heavy", [fourth], "wc -l", [["wc", "-l"]],
             paths["input"], 0.8, False),
            ("case-heavy", [fourth], "wc -l", [["wc", "-l"]],
             paths["cases"], 4.0, False),
        ]
        print("%-13s %10s %-6s %10s %9s %10s %8s %9s %s" %
              ("workload", "fourth s", "ref", "ref s", "ratio", "target",
               "cat s", "peak KiB", "met"))
        all_met = True
        for (name, ours, ref_name, ref, path, target, faster) in workloads:
            ours_times, ref_times, cat_times = [], [], []
            ours_stdin = path
            ref_stdin = None if ref_name == "yes" else path
            for _ in range(args.runs):
                ours_times.append(run_once(ours, ours_stdin))
                ref_times.append(run_once(ref, ref_stdin))
                cat_times.append(run_once([["cat"]], path))
            ours_s = statistics.median(ours_times)
            ref_s = statistics.median(ref_times)
            peak = peak_memory_kib(ours[0], path, ours[1:])
            if faster:
                ratio = ref_s / ours_s
                shown = "%.2fx faster" % ratio
                met = ratio >= target
                goal = ">= %.1fx" % target
            else:
                ratio = ours_s / ref_s
                shown = "%.2fx" % ratio
                met = ratio <= target
                goal = "<= %.1fx" % target
            met = met and peak <= MEMORY_LIMIT_KIB
            all_met = all_met and met
            print("%-13s %10.4f %-6s %10.4f %9s %10s %8.4f %9d %s" %
                  (name, ours_s, ref_name, ref_s, shown, goal,
                   statistics.median(cat_times), peak,
                   ("yes" if met else "NO") if full_scale else "-"))
        if not full_scale:
            print("(scale %g: targets are checked at full scale only)" %
                  args.scale)
            return 0
        print("peak memory target: <= %d KiB" % MEMORY_LIMIT_KIB)
        return 0 if all_met else 1


if __name__ == "__main__":
    sys.exit(main())
