#include "rules/room_rules.h"

#include <algorithm>

namespace fendo {

namespace {

// The indirect blocks that map the data blocks of a file: 12 are mapped
// by the inode itself, then one block of pointers for the next p, one and
// p more for the next p * p, and 1 + p + p * p for the rest.
std::uint64_t MappingBlocks(std::uint64_t blocks, std::uint64_t p) {
  auto above = [](std::uint64_t count, std::uint64_t limit) {
    return count > limit ? count - limit : 0;
  };
  auto ceiling = [](std::uint64_t count, std::uint64_t unit) { return (count + unit - 1) / unit; };
  std::uint64_t single = above(blocks, 12);
  std::uint64_t twice = above(single, p);
  std::uint64_t thrice = above(twice, p * p);
  std::uint64_t mapping = single > 0 ? 1 : 0;
  if (twice > 0) mapping += 1 + ceiling(std::min(twice, p * p), p);
  if (thrice > 0) mapping += 1 + ceiling(thrice, p * p) + ceiling(thrice, p);
  return mapping;
}

// The bytes of the largest count of data blocks that fits into freeBlocks
// together with the blocks the file system needs for them.
template <typename TOwnBlocks>
std::int64_t Fitting(std::uint64_t freeBlocks, std::uint64_t blockSize, TOwnBlocks own) {
  std::uint64_t low = 0;
  std::uint64_t high = freeBlocks;
  while (low < high) {
    std::uint64_t middle = low + (high - low + 1) / 2;
    if (middle + own(middle) <= freeBlocks)
      low = middle;
    else
      high = middle - 1;
  }
  constexpr auto kMax = static_cast<std::uint64_t>(INT64_MAX);
  return low > kMax / blockSize ? INT64_MAX : static_cast<std::int64_t>(low * blockSize);
}

}  // namespace

std::int64_t RoomWithin(std::int64_t count, std::int64_t free, std::int64_t keep) {
  return std::min(count, std::max<std::int64_t>(free - keep, 0));
}

std::int64_t RoomNotSetAside(std::int64_t count, const TFreeRoom& free, std::int64_t keep) {
  if (free.bytes) count = RoomWithin(count, *free.bytes, keep);
  switch (free.map) {
    case TBlockMap::IndirectBlocks:
      return std::min(count, IndirectBlockFit(free.freeBlocks, free.blockSize));
    case TBlockMap::NtfsRuns:
      return std::min(count, NtfsFit(free.freeBlocks, free.blockSize, free.totalBlocks));
    default:
      return count;
  }
}

std::int64_t IndirectBlockFit(std::uint64_t freeBlocks, std::uint64_t blockSize) {
  const std::uint64_t p = blockSize / 4;  // block numbers of 32 bits
  if (p == 0) return 0;
  return Fitting(freeBlocks, blockSize, [p](std::uint64_t data) { return MappingBlocks(data, p); });
}

std::int64_t NtfsFit(std::uint64_t freeClusters, std::uint64_t clusterSize,
                     std::uint64_t totalClusters) {
  if (clusterSize == 0) return 0;
  // A run's mapping pair: a header byte, a length of one cluster, and the
  // offset from the run before, signed, in as many bytes as the volume needs.
  std::uint64_t offsetBytes = 1;
  while (offsetBytes < 8 && (totalClusters >> (8 * offsetBytes - 1)) != 0) ++offsetBytes;
  const std::uint64_t pair = 2 + offsetBytes;
  // MFT records of 1024 bytes hold 896 bytes of pairs each (less the record's
  // header, the attribute's and the end mark); a full MFT grows by 16
  // records; the attribute list that names the records takes a cluster.
  constexpr std::uint64_t kRecord = 1024;
  constexpr std::uint64_t kPairsPerRecord = 896;
  constexpr std::uint64_t kGrowth = 16;
  auto ceiling = [](std::uint64_t count, std::uint64_t unit) { return (count + unit - 1) / unit; };
  return Fitting(freeClusters, clusterSize, [&](std::uint64_t data) {
    std::uint64_t records = ceiling(data * pair, kPairsPerRecord) + kGrowth;
    return ceiling(records * kRecord, clusterSize) + 1;
  });
}

}  // namespace fendo
