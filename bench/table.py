#!/usr/bin/env python3
"""Turns what run.sh leaves in a results directory (the rounds' JSON, the
peak memory, the strace counts) into markdown tables.

Usage: table.py RESULTS_DIR"""
import json
import os
import statistics
import sys

TOOLS = ("fendo", "limit", "renamed", "split", "cp")
FS_ORDER = {"work": 0, "tmpfs": 1, "xfs": 2, "btrfs": 3, "fat32": 4, "startup": 5}


def size_name(size):
    for unit, scale in (("GiB", 1 << 30), ("MiB", 1 << 20), ("KiB", 1 << 10), ("MB", 10**6)):
        if size >= scale and size % scale == 0:
            return f"{size // scale} {unit}"
    return f"{size} B"


def ms(value):
    if value is None:
        return "-"
    return f"{value:.2f}" if value < 100 else f"{value:.0f}"


def ratio(num, den):
    return "-" if num is None or den is None or den == 0 else f"{num / den:.2f}"


def load_cases(results):
    cases = []
    for entry in os.listdir(results):
        stem, ext = os.path.splitext(entry)
        if ext != ".json" or "-" not in stem:
            continue
        label, size = stem.rsplit("-", 1)
        if not size.isdigit():
            continue
        with open(os.path.join(results, entry)) as f:
            data = json.load(f)
        samples = {name: [t / 1e6 for t in ns] for name, ns in data["samples_ns"].items()}
        cases.append((label, int(size), data["source_bytes"], samples))
    cases.sort(key=lambda c: (FS_ORDER.get(c[0], 9), c[0], -c[2], c[1]))
    return cases


def fs_name(label, fs_names):
    work = f"{fs_names.get('work', '?')} (working dir)"
    return {"work": work, "startup": work, "xfs": "XFS reflink=1 (loop)",
            "btrfs": "btrfs (loop)", "tmpfs": "tmpfs",
            "fat32": f"FAT32 by {fs_names.get('fat32', '?')} (loop)"}.get(label, label)


def case_name(label, size, source_bytes):
    if label == "startup":
        return f"{size_name(source_bytes)} into one fragment (start-up)"
    return f"{size_name(source_bytes)} into -s {size} ({size_name(size)})"


def timing_tables(cases, fs_names):
    print("| file system | case | fendo ms | limit ms | renamed ms | split ms | cp ms "
          "| fendo/renamed | fendo/limit | split/fendo | fendo/cp |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for label, size, source_bytes, samples in cases:
        m = {name: statistics.median(v) for name, v in samples.items()}
        f, lim, ren, s, c = (m.get(t) for t in TOOLS)
        print(f"| {fs_name(label, fs_names)} | {case_name(label, size, source_bytes)} "
              f"| {ms(f)} | {ms(lim)} | {ms(ren)} | {ms(s)} | {ms(c)} "
              f"| {ratio(f, ren)} | {ratio(f, lim)} | {ratio(s, f)} | {ratio(f, c)} |")
    print()
    # fendo and renamed run next to each other in every round, so the ratio
    # taken round by round shows how much of the spread is the machine's.
    print("Spread of the rounds, ms: min / median / max (rounds); "
          "fendo/renamed taken within each round: min / median / max")
    print()
    print("| file system | case | fendo | limit | renamed | split | cp "
          "| fendo/renamed per round |")
    print("|---|---|---:|---:|---:|---:|---:|---:|")
    for label, size, source_bytes, samples in cases:
        cells = []
        for tool in TOOLS:
            v = samples.get(tool)
            cells.append("-" if not v else
                         f"{ms(min(v))} / {ms(statistics.median(v))} / {ms(max(v))} ({len(v)})")
        f, ren = samples.get("fendo"), samples.get("renamed")
        if f and ren:
            paired = [a / b for a, b in zip(f, ren)]
            cells.append(f"{min(paired):.2f} / {statistics.median(paired):.2f} / {max(paired):.2f}")
        else:
            cells.append("-")
        print(f"| {fs_name(label, fs_names)} | {case_name(label, size, source_bytes)} "
              f"| {' | '.join(cells)} |")


def rss_table(path):
    rss = {}
    with open(path) as f:
        for line in f:
            key, value = line.split()
            rss[key] = int(value)
    print()
    print(f"| peak RSS, {size_name(rss['source_bytes'])} at -s {rss['fragment_size']} "
          "| fendo | limit | split |")
    print("|---|---:|---:|---:|")
    cells = " | ".join(f"{rss[t] / 1024:.2f}" if t in rss else "-" for t in ("fendo", "limit", "split"))
    print(f"| MiB (/usr/bin/time -v, largest of 3) | {cells} |")


def strace_counts(path):
    counts = {}
    with open(path) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 5 and fields[3].isdigit() and fields[-1] != "total":
                counts[fields[-1]] = int(fields[3])
    return counts


def strace_table(results):
    runs = {}
    with open(os.path.join(results, "strace-sizes.txt")) as f:
        for line in f:
            key, *values = line.split()
            runs[key] = [int(v) for v in values]
    mid = runs["mid_bytes"][0]
    (many_size, many), (_, one) = runs["many"], runs["one"]
    print()
    print(f"System calls per fragment (strace -c -f; {size_name(mid)} into -s {many_size}, "
          f"{many} fragments, less the same into one fragment):")
    print()
    print("| tool | calls per fragment | of which | total calls, many / one |")
    print("|---|---:|---|---:|")
    for tool in ("fendo", "limit", "renamed", "split"):
        a_path = os.path.join(results, f"strace-{tool}-many.txt")
        b_path = os.path.join(results, f"strace-{tool}-one.txt")
        if not (os.path.exists(a_path) and os.path.exists(b_path)):
            continue
        a, b = strace_counts(a_path), strace_counts(b_path)
        per = {name: (a.get(name, 0) - b.get(name, 0)) / (many - one) for name in set(a) | set(b)}
        shown = sorted((n for n, v in per.items() if abs(v) >= 0.005), key=lambda n: (-per[n], n))
        parts = ", ".join(f"{n} {per[n]:.2f}".rstrip("0").rstrip(".") for n in shown)
        total = sum(per.values())
        print(f"| {tool} | {total:.2f} | {parts} | {sum(a.values())} / {sum(b.values())} |")


def options_table(path):
    with open(path) as f:
        data = json.load(f)
    samples = {name: [t / 1e6 for t in ns] for name, ns in data["samples_ns"].items()}
    by_s, by_hash = samples["fendo-s"], samples["fendo-#"]
    count = data["source_bytes"]
    paired = [a / b for a, b in zip(by_hash, by_s)]
    print()
    print(f"| {count} bytes into one-byte fragments | fendo -s 1 ms | fendo with {count} -# ms "
          "| -#/-s | -#/-s per round: min / median / max |")
    print("|---|---:|---:|---:|---:|")
    s_ms, hash_ms = statistics.median(by_s), statistics.median(by_hash)
    print(f"| working dir, medians of {len(by_s)} rounds | {ms(s_ms)} | {ms(hash_ms)} "
          f"| {ratio(hash_ms, s_ms)} "
          f"| {min(paired):.2f} / {statistics.median(paired):.2f} / {max(paired):.2f} |")


def main():
    results = sys.argv[1]
    fs_names = {}
    with open(os.path.join(results, "fs.txt")) as f:
        for line in f:
            label, name = line.split()
            fs_names[label] = name
    timing_tables(load_cases(results), fs_names)
    rss_path = os.path.join(results, "rss.txt")
    if os.path.exists(rss_path):
        rss_table(rss_path)
    options_path = os.path.join(results, "sizes-options.json")
    if os.path.exists(options_path):
        options_table(options_path)
    if os.path.exists(os.path.join(results, "strace-sizes.txt")):
        strace_table(results)


if __name__ == "__main__":
    main()
