#!/usr/bin/env python3
"""Times commands round-robin: every round runs each command once, the order
rotating from round to round, so that drift on a shared machine spreads over
all of them instead of landing on whichever ran during it. Before every run,
outside the timed part, the output directory is emptied and everything is
synced. Writes all samples to a JSON file and prints min/median/max.

Usage: rounds.py --rounds N [--warmup W] --clean DIR --json FILE
                 [--source-bytes B] NAME 'COMMAND' [NAME 'COMMAND' ...]
A COMMAND is split like a shell word list (shlex); its output is discarded.
A COMMAND @FILE is the words of FILE, one per line: for a command line longer
than one argument may be (128 KiB on Linux).
"""
import argparse
import gc
import json
import os
import shlex
import shutil
import statistics
import sys
import time


def empty(directory):
    with os.scandir(directory) as entries:
        for entry in entries:
            os.unlink(entry.path)


def run_once(argv, directory):
    empty(directory)
    os.sync()
    # posix_spawn (vfork underneath) keeps the timer's own cost to that of
    # starting a process, whatever the size of this interpreter.
    actions = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter_ns() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"error: {shlex.join(argv)} exited with {code}")
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, required=True)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--clean", required=True)
    parser.add_argument("--json", required=True)
    parser.add_argument("--source-bytes", type=int, default=0)
    parser.add_argument("pairs", nargs="+")
    args = parser.parse_args()
    if len(args.pairs) % 2 != 0:
        sys.exit("error: commands come as NAME 'COMMAND' pairs")
    names = args.pairs[0::2]
    commands = {}
    for name, text in zip(names, args.pairs[1::2]):
        if text.startswith("@"):
            with open(text[1:]) as f:
                argv = f.read().splitlines()
        else:
            argv = shlex.split(text)
        path = shutil.which(argv[0])
        if path is None:
            sys.exit(f"error: {argv[0]} not found")
        commands[name] = [path] + argv[1:]

    gc.disable()
    samples = {name: [] for name in names}
    orders = []
    for round_number in range(args.warmup + args.rounds):
        shift = round_number % len(names)
        order = names[shift:] + names[:shift]
        times = {name: run_once(commands[name], args.clean) for name in order}
        if round_number >= args.warmup:
            orders.append(order)
            for name in names:
                samples[name].append(times[name])
    empty(args.clean)

    with open(args.json, "w") as f:
        json.dump({"source_bytes": args.source_bytes, "commands": commands,
                   "orders": orders, "samples_ns": samples}, f, indent=1)
    for name in names:
        ms = [t / 1e6 for t in samples[name]]
        print(f"  {name:6} median {statistics.median(ms):9.2f} ms"
              f"   min {min(ms):9.2f}   max {max(ms):9.2f}   ({len(ms)} rounds)")


if __name__ == "__main__":
    main()
