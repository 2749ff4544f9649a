#!/usr/bin/env python3
"""Times fendo -v on a terminal (a pseudo-terminal, its output read as a
terminal would take it) beside the same run into a pipe, round-robin: the
display's slices must cost nothing a run can tell. Before every run the
output directory is emptied and everything is synced. Prints min, median and
max of each and the ratio of the medians, as a markdown table.

Usage: terminal.py --rounds N --fendo PATH --source FILE --size BYTES --out DIR
"""
import argparse
import os
import pty
import statistics
import subprocess
import time


def empty(directory):
    for name in os.listdir(directory):
        os.unlink(os.path.join(directory, name))


def timed(argv, terminal):
    if terminal:
        master, slave = pty.openpty()
        stdout = slave
    else:
        stdout = subprocess.PIPE
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=stdout, stderr=subprocess.DEVNULL,
                            stdin=subprocess.DEVNULL)
    if terminal:
        os.close(slave)
        while True:
            try:
                if not os.read(master, 65536):
                    break
            except OSError:
                break
        os.close(master)
    else:
        proc.stdout.read()
        proc.stdout.close()
    status = proc.wait()
    elapsed = time.perf_counter() - start
    if status != 0:
        raise SystemExit("%s ended with %d" % (argv, status))
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--fendo", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--size", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    argv = [args.fendo, "-v", "-s", args.size, "-o", args.out, args.source]
    samples = {"terminal": [], "pipe": []}
    names = list(samples)
    for round_ in range(args.rounds + 1):
        for name in names[round_ % 2:] + names[:round_ % 2]:
            empty(args.out)
            os.sync()
            elapsed = timed(argv, name == "terminal")
            if round_ > 0:  # the first round warms the caches
                samples[name].append(elapsed)
    empty(args.out)
    print("| -v, %d rounds, s | min | median | max |" % args.rounds)
    print("|---|---|---|---|")
    for name in names:
        s = samples[name]
        print("| %s | %.3f | %.3f | %.3f |" % (name, min(s), statistics.median(s), max(s)))
    print("| terminal / pipe (medians) | | %.3f | |" % (
        statistics.median(samples["terminal"]) / statistics.median(samples["pipe"])))


if __name__ == "__main__":
    main()
