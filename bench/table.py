#!/usr/bin/env python3
"""Turns the hyperfine JSON and peak-memory figures that run.sh leaves in a
results directory into one markdown table."""
import json
import os
import sys


def medians(path):
    with open(path) as f:
        data = json.load(f)
    return {r["command"]: r["median"] * 1000.0 for r in data["results"]}


def size_name(size):
    for unit, scale in (("GiB", 1 << 30), ("MiB", 1 << 20), ("KiB", 1 << 10)):
        if size % scale == 0:
            return f"{size // scale} {unit}"
    return f"{size} B"


def ms(value):
    if value is None:
        return "-"
    return f"{value:.2f}" if value < 100 else f"{value:.0f}"


def ratio(num, den):
    return "-" if num is None or den is None or den == 0 else f"{num / den:.2f}"


def main():
    results, big_mib, small_kib, rss_size = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    fs_names = {}
    with open(os.path.join(results, "fs.txt")) as f:
        for line in f:
            label, name = line.split()
            fs_names[label] = name
    cases = []
    for entry in os.listdir(results):
        stem, ext = os.path.splitext(entry)
        if ext != ".json" or "-" not in stem:
            continue
        label, size = stem.rsplit("-", 1)
        if size.isdigit():
            cases.append((label, int(size), entry))
    order = {"work": 0, "tmpfs": 1, "xfs": 2, "btrfs": 3}
    cases.sort(key=lambda c: (order.get(c[0], 9), c[0], c[1]))

    print(f"| file system | case | fendo ms | split ms | cp ms | split/fendo | fendo/cp |")
    print("|---|---|---:|---:|---:|---:|---:|")
    for label, size, entry in cases:
        m = medians(os.path.join(results, entry))
        fs = {"work": f"{fs_names.get('work', '?')} (working dir)", "xfs": "XFS reflink=1 (loop)",
              "btrfs": "btrfs (loop)", "tmpfs": "tmpfs"}.get(label, label)
        f, s, c = m.get("fendo"), m.get("split"), m.get("cp")
        print(f"| {fs} | {size_name(big_mib << 20)} into -s {size} ({size_name(size)}) "
              f"| {ms(f)} | {ms(s)} | {ms(c)} | {ratio(s, f)} | {ratio(f, c)} |")
    startup = os.path.join(results, "startup.json")
    if os.path.exists(startup):
        m = medians(startup)
        f, s = m.get("fendo"), m.get("split")
        print(f"| {fs_names.get('work', '?')} (working dir) | {small_kib} KiB into one fragment (start-up) "
              f"| {ms(f)} | {ms(s)} | - | {ratio(s, f)} | - |")
    rss_path = os.path.join(results, "rss.txt")
    if os.path.exists(rss_path):
        rss = {}
        with open(rss_path) as f:
            for line in f:
                tool, kib = line.split()
                rss[tool] = int(kib)
        fk, sk = rss.get("fendo"), rss.get("split")
        print()
        print(f"| peak RSS, {size_name(big_mib << 20)} at -s {rss_size} | fendo | split | split/fendo |")
        print("|---|---:|---:|---:|")
        print(f"| MiB (/usr/bin/time -v, largest of 3) | {fk / 1024:.2f} | {sk / 1024:.2f} | {ratio(sk, fk)} |")


if __name__ == "__main__":
    main()
