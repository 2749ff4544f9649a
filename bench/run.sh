#!/usr/bin/env bash
# Times fendo beside GNU split and cp in one run, on the working directory's
# file system and, as root, on tmpfs and on XFS (reflink) and btrfs loop
# images; prints a markdown table of medians and ratios.
#
# Usage: bench/run.sh [--strace] [path/to/fendo]
#   default binary: build/default/fendo of this repository
#
# Environment (the defaults give the full run: about 9 minutes on 15 cores):
#   BENCH_DIR         where the work dir is made (default: current directory)
#   BENCH_RESULTS     where JSON, table.md and strace output are kept
#                     (default: ./fendo-bench-results-YYYYmmdd-HHMMSS)
#   BENCH_BIG_MIB     big source, MiB (2048)
#   BENCH_MID_MIB     mid source for strace, MiB (256)
#   BENCH_SMALL_KIB   start-up source, KiB (10)
#   BENCH_SIZES       fragment sizes ("1474560 104857600 1073741824")
#   BENCH_RUNS        timed runs per command (10); BENCH_WARMUP (1)
#   BENCH_SMALL_RUNS  timed runs for the start-up case (200)
#   BENCH_FS          file systems to try ("work tmpfs xfs btrfs")
#   BENCH_IMAGE_MIB   loop image size, MiB (3 x big + 1024)
#   BENCH_RSS_SIZE    fragment size for the peak-memory run (1000000000)
#   BENCH_STRACE=1    same as --strace
# Quick run: BENCH_BIG_MIB=256 BENCH_RUNS=2 BENCH_SMALL_RUNS=20 bench/run.sh
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
want_strace=${BENCH_STRACE:-0}
fendo=""
for arg in "$@"; do
  case $arg in
    --strace) want_strace=1 ;;
    -h|--help) sed -n '2,23p' "$0"; exit 0 ;;
    *) fendo=$arg ;;
  esac
done
fendo=${fendo:-$here/../build/default/fendo}
if [[ ! -x $fendo ]]; then
  echo "error: fendo binary not found or not executable: $fendo (build it first)" >&2
  exit 2
fi
fendo=$(cd "$(dirname "$fendo")" && pwd)/$(basename "$fendo")

for tool in hyperfine split cp python3; do
  command -v "$tool" >/dev/null || { echo "error: $tool is required" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "error: GNU time (/usr/bin/time) is required" >&2; exit 2; }

big_mib=${BENCH_BIG_MIB:-2048}
mid_mib=${BENCH_MID_MIB:-256}
small_kib=${BENCH_SMALL_KIB:-10}
sizes=${BENCH_SIZES:-1474560 104857600 1073741824}
runs=${BENCH_RUNS:-10}
warmup=${BENCH_WARMUP:-1}
small_runs=${BENCH_SMALL_RUNS:-200}
filesystems=${BENCH_FS:-work tmpfs xfs btrfs}
image_mib=${BENCH_IMAGE_MIB:-$((3 * big_mib + 1024))}
rss_size=${BENCH_RSS_SIZE:-1000000000}
results=${BENCH_RESULTS:-$PWD/fendo-bench-results-$(date +%Y%m%d-%H%M%S)}

mkdir -p "$results"
results=$(cd "$results" && pwd)
work=$(mktemp -d "${BENCH_DIR:-$PWD}/fendo-bench.XXXXXX")
mounts=()
loops=()

cleanup() {
  local status=$?
  set +e
  cd /
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}"
  done
  for dev in "${loops[@]}"; do losetup -d "$dev"; done
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Random bytes so that nothing can be compressed or deduplicated; an AES-CTR
# key stream is several times faster than /dev/urandom.
make_random() {  # file bytes
  if command -v openssl >/dev/null; then
    local key iv
    key=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    iv=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    openssl enc -aes-128-ctr -K "$key" -iv "$iv" </dev/zero 2>/dev/null | head -c "$2" >"$1" || true
  else
    head -c "$2" /dev/urandom >"$1"
  fi
  [[ $(stat -c %s "$1") -eq $2 ]] || { echo "error: could not make $1" >&2; exit 1; }
}

echo "# fendo bench: $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "binary: $fendo"
echo "work dir: $work; results: $results"
echo "making sources (${big_mib} MiB, ${mid_mib} MiB, ${small_kib} KiB)..."
make_random "$work/big.bin" $((big_mib * 1024 * 1024))
make_random "$work/mid.bin" $((mid_mib * 1024 * 1024))
make_random "$work/small.bin" $((small_kib * 1024))

# Every command gets fresh fragments; the sync keeps the previous run's
# write-back out of the next one's time.
prepare_for() {  # outdir
  echo "sh -c 'find \"$1\" -mindepth 1 -delete; sync -f \"$1\"'"
}

bench_case() {  # label srcfile outdir size
  local label=$1 size=$4 src out
  mkdir -p "$3"
  src=$(printf %q "$2")
  out=$(printf %q "$3")
  echo "## $label: size $size"
  hyperfine -N --style basic --warmup "$warmup" --runs "$runs" \
    --prepare "$(prepare_for "$3")" \
    --export-json "$results/$label-$size.json" \
    -n fendo "$(printf %q "$fendo") -s $size -o $out -m x????? $src" \
    -n split "split -b $size -d -a 5 $src $out/x" \
    -n cp "cp $src $out/copy"
  find "$3" -mindepth 1 -delete
}

# Sources live on the file system under test: reflink and in-kernel copies
# only work within one file system.
bench_fs() {  # label dir
  local label=$1 dir=$2
  local src=$dir/big.bin
  if [[ $dir != "$work" ]]; then
    cp "$work/big.bin" "$src"
    sync -f "$src"
  fi
  cat "$src" >/dev/null  # page cache warm
  for size in $sizes; do bench_case "$label" "$src" "$dir/out" "$size"; done
  if [[ $dir != "$work" ]]; then rm -f "$src"; fi
  rm -rf "$dir/out"
}

make_loop_fs() {  # kind mountpoint
  local kind=$1 mnt=$2 img=$work/$1.img dev
  truncate -s "${image_mib}M" "$img" || return 1
  # Direct I/O keeps the image's blocks out of the page cache a second time.
  dev=$(losetup --find --show --direct-io=on "$img" 2>/dev/null || losetup --find --show "$img") || return 1
  loops+=("$dev")
  case $kind in
    xfs) mkfs.xfs -q -f -m reflink=1 "$dev" || return 1 ;;
    btrfs) mkfs.btrfs -q -f "$dev" >/dev/null || return 1 ;;
  esac
  mkdir -p "$mnt" && mount "$dev" "$mnt" || return 1
  mounts+=("$mnt")
}

# Mounts and loop devices are undone last-made first, so the lists are stacks.
pop_mount() {
  umount "${mounts[-1]}"
  mounts=("${mounts[@]:0:${#mounts[@]}-1}")
}

pop_loop() {
  losetup -d "${loops[-1]}"
  loops=("${loops[@]:0:${#loops[@]}-1}")
}

is_root=0
[[ $(id -u) -eq 0 ]] && is_root=1
work_fs=$(df --output=fstype "$work" | tail -n 1)
echo "working directory's file system: $work_fs"
echo "work $work_fs" >"$results/fs.txt"

for fs in $filesystems; do
  case $fs in
    work) bench_fs work "$work" ;;
    tmpfs|xfs|btrfs)
      if [[ $is_root -ne 1 ]]; then
        echo "skipping $fs: mounting needs root"
        continue
      fi
      mnt=$work/mnt-$fs
      if [[ $fs == tmpfs ]]; then
        mkdir -p "$mnt"
        mount -t tmpfs -o "size=${image_mib}M" fendo-bench "$mnt" || { echo "skipping tmpfs: mount failed"; continue; }
        mounts+=("$mnt")
      else
        command -v "mkfs.$fs" >/dev/null || { echo "skipping $fs: mkfs.$fs not installed"; continue; }
        if ! make_loop_fs "$fs" "$mnt"; then
          echo "skipping $fs: could not make and mount the image"
          continue
        fi
      fi
      bench_fs "$fs" "$mnt"
      pop_mount
      if [[ $fs != tmpfs ]]; then
        pop_loop
        rm -f "$work/$fs.img"
      fi
      ;;
    *) echo "unknown file system label: $fs" >&2 ;;
  esac
done

echo "## start-up: ${small_kib} KiB into one fragment"
mkdir -p "$work/out"
q_out=$(printf %q "$work/out")
q_small=$(printf %q "$work/small.bin")
hyperfine -N --style basic --warmup 20 --runs "$small_runs" \
  --prepare "$(prepare_for "$work/out")" \
  --export-json "$results/startup.json" \
  -n fendo "$(printf %q "$fendo") -s 1474560 -o $q_out -m x????? $q_small" \
  -n split "split -b 1474560 -d -a 5 $q_small $q_out/x"
find "$work/out" -mindepth 1 -delete

peak_rss() {  # command... -> KiB, the largest of three runs
  local best=0 kib
  for _ in 1 2 3; do
    find "$work/out" -mindepth 1 -delete
    kib=$(/usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}')
    ((kib > best)) && best=$kib
  done
  find "$work/out" -mindepth 1 -delete
  echo "$best"
}
echo "## peak RSS at -s $rss_size"
{
  echo "fendo $(peak_rss "$fendo" -s "$rss_size" -o "$work/out" -m 'x?????' "$work/big.bin")"
  echo "split $(peak_rss split -b "$rss_size" -d -a 5 "$work/big.bin" "$work/out/x")"
} | tee "$results/rss.txt"

{
  echo "Measured $(date -u '+%Y-%m-%d') on $(lscpu | sed -n 's/^Model name: *//p' | head -n 1)," \
    "$(nproc) CPUs, $(free -g | awk '/^Mem:/ {print $2}') GiB RAM, Linux $(uname -r)," \
    "working dir on $work_fs; $(split --version | head -n 1), hyperfine $(hyperfine --version | awk '{print $2}');" \
    "medians of $runs runs after $warmup warm-up, page cache warm."
  echo
  python3 "$here/table.py" "$results" "$big_mib" "$small_kib" "$rss_size"
} | tee "$results/table.md"

if [[ $want_strace -eq 1 ]]; then
  if command -v strace >/dev/null; then
    for tool in fendo split; do
      find "$work/out" -mindepth 1 -delete
      echo "## strace -c -f: $tool, 1474560-byte fragments of ${mid_mib} MiB ($work_fs)"
      if [[ $tool == fendo ]]; then
        strace -c -f -o "$results/strace-$tool.txt" "$fendo" -s 1474560 -o "$work/out" -m 'x?????' "$work/mid.bin"
      else
        strace -c -f -o "$results/strace-$tool.txt" split -b 1474560 -d -a 5 "$work/mid.bin" "$work/out/x"
      fi
      cat "$results/strace-$tool.txt"
    done
  else
    echo "strace not installed: no syscall counts"
  fi
fi
echo "results kept in $results"
