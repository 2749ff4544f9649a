// The room a fragment gets on its volume where the system sets nothing
// aside for it: what is free now that the file is there, less what the run
// keeps free, less the blocks the file system spends on the file itself.
// Plain functions of what the system reports, tested on every system.
#pragma once

#include <cstdint>
#include <optional>

namespace fendo {

// How a file system finds a file's data, where that costs blocks of the
// free space that nothing set aside has accounted for.
enum class TBlockMap {
  Untold,          // no cost known: the free space is the room
  IndirectBlocks,  // ext2, ext3: blocks of block numbers
  NtfsRuns,        // NTFS through ntfs-3g: mapping pairs in MFT records
};

// What a volume has free for a new file, as the system told it once the
// file was made and nothing could be set aside.
struct TFreeRoom {
  std::optional<std::int64_t> bytes = std::nullopt;  // free to the user; nothing where not measured
  TBlockMap map = TBlockMap::Untold;
  std::uint64_t freeBlocks = 0;  // where map tells a cost: the free space in blocks
  std::uint64_t blockSize = 0;
  std::uint64_t totalBlocks = 0;
};

// count, at most what free leaves once keep bytes of it stay free (the
// entry a fragment's rename makes); never below nothing.
std::int64_t RoomWithin(std::int64_t count, std::int64_t free, std::int64_t keep);

// count, at most what a new file can hold of the free room once keep bytes
// stay free and the file system has taken its own blocks for the file.
std::int64_t RoomNotSetAside(std::int64_t count, const TFreeRoom& free, std::int64_t keep);

// The bytes a new file can hold in freeBlocks of blockSize on a file system
// that maps a file's blocks through indirect blocks (ext2, ext3): those
// blocks come out of the same free space.
std::int64_t IndirectBlockFit(std::uint64_t freeBlocks, std::uint64_t blockSize);

// The bytes a new file can hold in freeClusters of clusterSize on NTFS
// through ntfs-3g, which sets nothing aside and maps a file's runs in MFT
// records: where the free space lies in runs of one cluster, each cluster
// costs a mapping pair there, and a full MFT grows for the records.
std::int64_t NtfsFit(std::uint64_t freeClusters, std::uint64_t clusterSize,
                     std::uint64_t totalClusters);

}  // namespace fendo
