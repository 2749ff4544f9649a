#!/usr/bin/env bash
# Times fendo beside a minimal splitter (bench/limit.c: open a new file,
# copy_file_range, close), the same that renames each piece from a temporary
# name (a look at the name, the temporary file, the copy, renameat2, close:
# "renamed"), GNU split and cp, on the working directory's file
# system and, as root, on tmpfs and on XFS (reflink) and btrfs loop images,
# and onto a FAT32 loop image (kernel vfat, else fusefat) from the working dir;
# -v on a pseudo-terminal (the progress display's slices) beside a pipe;
# prints a markdown table of medians and ratios, the spread of the rounds,
# the peak memory and the system calls per fragment; and a split by many -#
# sizes beside the same split by -s.
#
# Usage: bench/run.sh [--quick] [path/to/fendo]
#   default binary: build/default/fendo of this repository
#   --quick: a small run (256 MiB, 5 rounds) to see that everything works
#
# Needs python3, a C compiler (cc), GNU time (/usr/bin/time) and cmp; for the
# loop images xfsprogs and btrfs-progs, for FAT32 dosfstools (and fusefat
# where the kernel has no vfat), for the call counts strace (all Debian
# packages: time xfsprogs btrfs-progs dosfstools fusefat strace).
#
# Environment (the defaults give the full run: about 30 minutes on 15 cores):
#   BENCH_DIR         where the work dir is made (default: current directory)
#   BENCH_RESULTS     where JSON, table.md and strace output are kept
#                     (default: ./fendo-bench-results-YYYYmmdd-HHMMSS)
#   BENCH_BIG_MIB     big source, MiB (2048)
#   BENCH_SIZES       fragment sizes for it ("1474560 104857600 1073741824")
#   BENCH_FINE_BYTES  source for the many-fragments case, bytes (20000000)
#   BENCH_FINE_SIZE   its fragment size (1000); on the working directory only
#   BENCH_MID_MIB     source for the strace counts, MiB (256)
#   BENCH_SMALL_KIB   start-up source, KiB (10)
#   BENCH_ROUNDS      timed rounds (21); BENCH_WARMUP untimed rounds first (1)
#   BENCH_SMALL_RUNS  rounds for the start-up case (200)
#   BENCH_OPTIONS     -# options, one byte each, beside -s 1 (100000)
#   BENCH_FS          file systems to try ("work tmpfs xfs btrfs fat32")
#   BENCH_IMAGE_MIB   loop image size, MiB (3 x big + 1024)
#   BENCH_FAT_MIB     source written onto FAT32, MiB (256; FUSE writes slowly)
#   BENCH_FAT_SIZES   fragment sizes for it ("1474560 104857600")
#   BENCH_RSS_SIZE    fragment size for the peak-memory run (1000000000)
#   BENCH_STRACE      0 skips the strace counts (1)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
quick=0
fendo=""
for arg in "$@"; do
  case $arg in
    --quick) quick=1 ;;
    -h|--help) sed -n '2,/^#   BENCH_STRACE/p' "$0"; exit 0 ;;
    *) fendo=$arg ;;
  esac
done
fendo=${fendo:-$here/../build/default/fendo}
if [[ ! -x $fendo ]]; then
  echo "error: fendo binary not found or not executable: $fendo (build it first)" >&2
  exit 2
fi
fendo=$(cd "$(dirname "$fendo")" && pwd)/$(basename "$fendo")

for tool in split cp cmp cc python3; do
  command -v "$tool" >/dev/null || { echo "error: $tool is required" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "error: GNU time (/usr/bin/time) is required" >&2; exit 2; }

if [[ $quick -eq 1 ]]; then
  big_mib=${BENCH_BIG_MIB:-256}
  fat_mib=${BENCH_FAT_MIB:-64}
  fine_bytes=${BENCH_FINE_BYTES:-2000000}
  rounds=${BENCH_ROUNDS:-5}
  small_runs=${BENCH_SMALL_RUNS:-30}
  options=${BENCH_OPTIONS:-10000}
else
  big_mib=${BENCH_BIG_MIB:-2048}
  fat_mib=${BENCH_FAT_MIB:-256}
  fine_bytes=${BENCH_FINE_BYTES:-20000000}
  rounds=${BENCH_ROUNDS:-21}
  small_runs=${BENCH_SMALL_RUNS:-200}
  options=${BENCH_OPTIONS:-100000}
fi
sizes=${BENCH_SIZES:-1474560 104857600 1073741824}
fine_size=${BENCH_FINE_SIZE:-1000}
mid_mib=${BENCH_MID_MIB:-256}
small_kib=${BENCH_SMALL_KIB:-10}
warmup=${BENCH_WARMUP:-1}
filesystems=${BENCH_FS:-work tmpfs xfs btrfs fat32}
fat_sizes=${BENCH_FAT_SIZES:-1474560 104857600}
image_mib=${BENCH_IMAGE_MIB:-$((3 * big_mib + 1024))}
rss_size=${BENCH_RSS_SIZE:-1000000000}
want_strace=${BENCH_STRACE:-1}
results=${BENCH_RESULTS:-$PWD/fendo-bench-results-$(date +%Y%m%d-%H%M%S)}

mkdir -p "$results"
results=$(cd "$results" && pwd)
work=$(mktemp -d "${BENCH_DIR:-$PWD}/fendo-bench.XXXXXX")
mounts=()
loops=()
daemons=()

cleanup() {
  local status=$?
  set +e
  cd /
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}"
  done
  for dev in "${loops[@]}"; do losetup -d "$dev"; done
  # A FUSE daemon ends with its mount; one that does not is stopped.
  for pid in "${daemons[@]}"; do
    for _ in {1..50}; do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill "$pid" 2>/dev/null
  done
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
uptime | sed 's/^ */load at the start: /' | tee "$results/load.txt"

# The reference splitter is built here and thrown away with the work dir.
limit=$work/limit
cc -O2 -o "$limit" "$here/limit.c"

echo "making sources (${big_mib} MiB, ${fine_bytes} bytes, ${mid_mib} MiB, ${small_kib} KiB)..."
make_random "$work/big.bin" $((big_mib * 1024 * 1024))
make_random "$work/fine.bin" "$fine_bytes"
make_random "$work/mid.bin" $((mid_mib * 1024 * 1024))
make_random "$work/small.bin" $((small_kib * 1024))

# The commands of one case, as NAME 'COMMAND' pairs for rounds.py.
commands() {  # src outdir size [cp]
  local src out
  src=$(printf %q "$1")
  out=$(printf %q "$2")
  printf '%s\0' fendo "$(printf %q "$fendo") -s $3 -o $out -m x????? $src" \
    limit "$(printf %q "$limit") $3 $out $src" \
    renamed "$(printf %q "$limit") --rename $3 $out $src" \
    split "split -b $3 -d -a 5 $src $out/x"
  [[ ${4:-} == cp ]] && printf '%s\0' cp "cp $src $out/copy"
  return 0
}

# Both splitters must give split's pieces, and the pieces must join to the
# source: a fast wrong answer is no reference.
check_exact() {  # src size [dir the pieces go to, default the work dir]
  local tool dir where=${3:-$work}
  for tool in split fendo limit renamed; do
    dir=$where/check-$tool
    mkdir -p "$dir"
    case $tool in
      split) split -b "$2" -d -a 5 "$1" "$dir/x" ;;
      fendo) "$fendo" -s "$2" -o "$dir" -m 'x?????' "$1" >/dev/null ;;
      limit) "$limit" "$2" "$dir" "$1" ;;
      renamed) "$limit" --rename "$2" "$dir" "$1" ;;
    esac
    (cd "$dir" && find . -type f -printf '%P %s\n' | sort) >"$work/list-$tool"
    if [[ $tool != split ]]; then
      cmp -s "$work/list-split" "$work/list-$tool" ||
        { echo "error: $tool's pieces of $1 at $2 differ from split's" >&2; exit 1; }
    fi
    find "$dir" -type f -name 'x*' -print0 | sort -z | xargs -0 cat | cmp -s - "$1" ||
      { echo "error: $tool's pieces of $1 at $2 do not join to it" >&2; exit 1; }
  done
  echo "exact: fendo's, limit's and renamed's $(wc -l <"$work/list-split") pieces of $(basename "$1") at -s $2 are split's, and join to the source"
  rm -rf "$where"/check-* "$work"/list-*
}
check_exact "$work/mid.bin" 1474560
check_exact "$work/fine.bin" "$fine_size"

bench_case() {  # label srcfile outdir size [cp] [rounds]
  local label=$1 src=$2 out=$3 size=$4 cases=()
  mkdir -p "$out"
  mapfile -d '' cases < <(commands "$src" "$out" "$size" "${5:-}")
  echo "## $label: $(stat -c %s "$src") bytes into -s $size"
  python3 "$here/rounds.py" --rounds "${6:-$rounds}" --warmup "$warmup" --clean "$out" \
    --source-bytes "$(stat -c %s "$src")" --json "$results/$label-$size.json" "${cases[@]}"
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
  for size in $sizes; do bench_case "$label" "$src" "$dir/out" "$size" cp; done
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

# A FAT32 image as a stick of its size has it (4 KiB clusters), on the
# kernel's vfat where there is one, else on fusefat; fat_driver says which.
make_fat_fs() {  # mountpoint
  local mnt=$1 img=$work/fat32.img dev mib=$((3 * fat_mib + 128))
  ((mib >= 300)) || mib=300  # FAT32 needs 65525 clusters
  mkfs.vfat -F 32 -s 8 -C "$img" $((mib * 1024)) >/dev/null || return 1
  mkdir -p "$mnt"
  if grep -qw vfat /proc/filesystems; then
    dev=$(losetup --find --show --direct-io=on "$img" 2>/dev/null || losetup --find --show "$img") || return 1
    loops+=("$dev")
    mount -t vfat "$dev" "$mnt" || return 1
    fat_driver=vfat
  elif command -v fusefat >/dev/null; then
    # In the foreground, so that its process is ours to wait for.
    fusefat -f -o rw+ "$img" "$mnt" >/dev/null 2>&1 &
    daemons+=($!)
    for _ in {1..100}; do mountpoint -q "$mnt" && break; sleep 0.05; done
    mountpoint -q "$mnt" || return 1
    fat_driver=fusefat
  else
    return 1
  fi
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
    work)
      bench_fs work "$work"
      cat "$work/fine.bin" >/dev/null
      bench_case work "$work/fine.bin" "$work/out" "$fine_size" cp
      rm -rf "$work/out"
      ;;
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
    fat32)
      # The source on the working directory, the fragments onto the stick.
      if [[ $is_root -ne 1 ]]; then
        echo "skipping fat32: mounting needs root"
        continue
      fi
      command -v mkfs.vfat >/dev/null || { echo "skipping fat32: mkfs.vfat not installed (dosfstools)"; continue; }
      mnt=$work/mnt-fat32
      if ! make_fat_fs "$mnt"; then
        echo "skipping fat32: could not make and mount the image (no vfat in the kernel, and fusefat?)"
        continue
      fi
      echo "fat32 $fat_driver" >>"$results/fs.txt"
      make_random "$work/fat.bin" $((fat_mib * 1024 * 1024))
      check_exact "$work/fat.bin" 1474560 "$mnt"
      cat "$work/fat.bin" >/dev/null
      for size in $fat_sizes; do bench_case fat32 "$work/fat.bin" "$mnt/out" "$size"; done
      rm -rf "$mnt/out" "$work/fat.bin"
      pop_mount
      if [[ $fat_driver == vfat ]]; then pop_loop; else wait "${daemons[-1]}" || true; fi
      rm -f "$work/fat32.img"
      ;;
    *) echo "unknown file system label: $fs" >&2 ;;
  esac
done

mkdir -p "$work/out"
cat "$work/small.bin" >/dev/null
bench_case startup "$work/small.bin" "$work/out" 1474560 "" "$small_runs"

# One byte for each of the first serial numbers, given one by one with -#,
# beside the same split by -s 1: what the options cost beyond the fragments.
# Their command line is longer than the usual 2 MiB limit, which is a
# quarter of the stack's.
sizes_words() {  # outdir -> the command's words, one per line
  echo "$fendo"
  local n
  for ((n = 0; n < options; n++)); do printf -- '-%d\n1\n' "$n"; done
  printf '%s\n' -o "$1" -m 'x??????' "$work/sizes.bin"
}
sizes_case() {
  local src=$work/sizes.bin tool dir
  make_random "$src" "$options"
  for tool in s hash; do
    dir=$work/check-$tool
    mkdir -p "$dir"
    if [[ $tool == s ]]; then
      "$fendo" -s 1 -o "$dir" -m 'x??????' "$src" >/dev/null
    else
      mapfile -t words < <(sizes_words "$dir")
      "${words[@]}" >/dev/null
    fi
    (cd "$dir" && find . -type f -printf '%P %s\n' | sort) >"$work/list-$tool"
    find "$dir" -type f -print0 | sort -z | xargs -0 cat | cmp -s - "$src" ||
      { echo "error: the pieces of $src by -${tool/hash/#} do not join to it" >&2; exit 1; }
  done
  cmp -s "$work/list-s" "$work/list-hash" ||
    { echo "error: $options -# options do not split as -s 1 does" >&2; exit 1; }
  echo "exact: $options -# options give the $(wc -l <"$work/list-s") pieces of -s 1, which join to the source"
  rm -rf "$work"/check-* "$work"/list-*
  sizes_words "$work/out" >"$work/sizes-words"
  echo "## $options -# options beside -s 1: $options bytes into one-byte fragments"
  python3 "$here/rounds.py" --rounds "$rounds" --warmup "$warmup" --clean "$work/out" \
    --source-bytes "$options" --json "$results/sizes-options.json" \
    fendo-s "$(printf %q "$fendo") -s 1 -o $(printf %q "$work/out") -m x?????? $(printf %q "$src")" \
    fendo-# "@$work/sizes-words"
}
if (ulimit -S -s 65536) 2>/dev/null; then
  (ulimit -S -s 65536 && sizes_case)
else
  echo "skipping the -# options: the stack limit cannot be raised to 64 MiB"
fi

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
printf 'source_bytes %s\nfragment_size %s\n' "$(stat -c %s "$work/big.bin")" "$rss_size" >"$results/rss.txt"
{
  echo "fendo $(peak_rss "$fendo" -s "$rss_size" -o "$work/out" -m 'x?????' "$work/big.bin")"
  echo "limit $(peak_rss "$limit" "$rss_size" "$work/out" "$work/big.bin")"
  echo "split $(peak_rss split -b "$rss_size" -d -a 5 "$work/big.bin" "$work/out/x")"
} | tee -a "$results/rss.txt"

# Calls per fragment: the difference between a run into many fragments and
# one into a single fragment, so that start-up and exit cancel out. The
# single fragment is one byte larger than the source, so that both runs end
# on a fragment that the source's end cuts short.
if [[ $want_strace -eq 1 ]]; then
  if command -v strace >/dev/null; then
    mid=$((mid_mib * 1024 * 1024))
    echo "mid_bytes $mid" >"$results/strace-sizes.txt"
    for run in many one; do
      size=1474560
      [[ $run == one ]] && size=$((mid + 1))
      echo "$run $size $(((mid + size - 1) / size))" >>"$results/strace-sizes.txt"
      for tool in fendo limit renamed split; do
        find "$work/out" -mindepth 1 -delete
        case $tool in
          fendo) set -- "$fendo" -s "$size" -o "$work/out" -m 'x?????' "$work/mid.bin" ;;
          limit) set -- "$limit" "$size" "$work/out" "$work/mid.bin" ;;
          renamed) set -- "$limit" --rename "$size" "$work/out" "$work/mid.bin" ;;
          split) set -- split -b "$size" -d -a 5 "$work/mid.bin" "$work/out/x" ;;
        esac
        strace -c -f -o "$results/strace-$tool-$run.txt" "$@" >/dev/null
      done
    done
    find "$work/out" -mindepth 1 -delete
  else
    echo "strace not installed: no call counts"
  fi
fi
# -v on a terminal, whose display copies in slices, beside -v into a pipe.
echo "== -v on a terminal vs into a pipe"
mkdir -p "$work/out"
python3 "$here/terminal.py" --rounds "$rounds" --fendo "$fendo" --source "$work/big.bin" \
  --size 1073741824 --out "$work/out" | tee "$results/terminal.md"
uptime | sed 's/^ */load at the end: /' | tee -a "$results/load.txt"

{
  echo "Measured $(date -u '+%Y-%m-%d') on $(lscpu | sed -n 's/^Model name: *//p' | head -n 1)" \
    "(family $(lscpu | sed -n 's/^CPU family: *//p'), model $(lscpu | sed -n 's/^Model: *//p');" \
    "$(lscpu | sed -n 's/^Hypervisor vendor: *//p') guest)," \
    "$(nproc) CPUs, $(free -g | awk '/^Mem:/ {print $2}') GiB RAM, Linux $(uname -r)," \
    "working dir on $work_fs, loop images on it with direct I/O" \
    "($(mkfs.xfs -V 2>/dev/null | awk '{print $NF}' || true) xfsprogs, $(mkfs.btrfs --version 2>/dev/null | awk '{print $NF}' || true) btrfs-progs);" \
    "$(split --version | head -n 1), $(cc --version | head -n 1);" \
    "medians of $rounds rounds after $warmup warm-up, round-robin, page cache warm."
  sed 's/^/    /' "$results/load.txt"
  echo
  python3 "$here/table.py" "$results"
  echo
  cat "$results/terminal.md"
} | tee "$results/table.md"
echo "results kept in $results"
