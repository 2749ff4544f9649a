// The room a fragment gets where nothing can be set aside for it: the free
// space less what stays free, less the blocks that ext2 and NTFS through
// ntfs-3g spend on mapping the file.
#include "rules/room_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace fendo::test {
namespace {

TEST(RoomRules, WhatStaysFreeComesOffTheFreeSpaceNeverBelowNothing) {
  const struct {
    std::int64_t count;
    std::int64_t free;
    std::int64_t keep;
    std::int64_t room;
  } cases[] = {
      {5000, 1000, 100, 900},  // the free space less what stays free
      {500, 1000, 100, 500},   // the fragment needs less
      {900, 1000, 100, 900},  {901, 1000, 100, 900},
      {500, 100, 200, 0},  // more to stay free than is free
      {0, 1000, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " of " + std::to_string(c.free) + " keeping " +
                 std::to_string(c.keep));
    EXPECT_EQ(RoomWithin(c.count, c.free, c.keep), c.room);
  }
}

TEST(RoomRules, TheFileSystemsOwnBlocksComeOutOfWhatNothingSetAside) {
  constexpr std::int64_t kKiB = 1024;
  const struct {
    const char* what;
    std::int64_t count;
    TFreeRoom free;
    std::int64_t keep;
    std::int64_t room;
    // clang-format off
  } cases[] = {
      {"nothing measured: as asked", 5000, {}, 100, 5000},
      {"the free space, less what stays free", 5000, {1000}, 100, 900},
      {"less asked for than is free", 500, {1000}, 100, 500},
      {"blocks of a file system that tells no cost of its own", 20 * kKiB,
       {13 * kKiB, TBlockMap::Untold, 13, 1024, 1000}, 0, 13 * kKiB},
      // 13 free blocks of 1 KiB: the 13th data block needs an indirect block.
      {"ext2's indirect blocks", 20 * kKiB,
       {13 * kKiB, TBlockMap::IndirectBlocks, 13, 1024, 1000}, 0, 12 * kKiB},
      {"ext2's blocks less than a fragment that needs none of them", 10 * kKiB,
       {13 * kKiB, TBlockMap::IndirectBlocks, 13, 1024, 1000}, 0, 10 * kKiB},
      // What stays free is not counted in blocks a second time: 14 blocks
      // hold 13 of data, and the rename's 2 KiB leave 12 of the 14.
      {"what stays free below the indirect blocks' fit", 20 * kKiB,
       {14 * kKiB, TBlockMap::IndirectBlocks, 14, 1024, 1000}, 2 * kKiB, 12 * kKiB},
      {"ntfs-3g's mapping pairs, a fresh 64 MiB volume", 15746 * 4096LL,
       {15746 * 4096LL, TBlockMap::NtfsRuns, 15746, 4096, 16383}, 0, 15723 * 4096LL},
      {"ntfs-3g: a full MFT grows by more than 13 clusters", 20 * kKiB,
       {13 * kKiB, TBlockMap::NtfsRuns, 13, 1024, 1000}, 0, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RoomNotSetAside(c.count, c.free, c.keep), c.room);
  }
}

TEST(RoomRules, IndirectBlocksComeOutOfTheFreeSpace) {
  // 1 KiB blocks hold 256 block numbers: 12 blocks are mapped by the inode,
  // the next 256 by one indirect block, the next 65536 by 257 more.
  const struct {
    std::uint64_t free;
    std::uint64_t blockSize;
    std::int64_t bytes;
    // clang-format off
  } cases[] = {
      {0, 1024, 0},
      {12, 1024, 12 * 1024},
      {13, 1024, 12 * 1024},            // the 13th needs an indirect block
      {14, 1024, 13 * 1024},
      {269, 1024, 268 * 1024},          // 12 + 256, and one indirect block
      {271, 1024, 268 * 1024},          // the 269th needs two more
      {272, 1024, 269 * 1024},
      {12 + 1 + 256 + 1 + 65536 + 256, 1024, (12 + 256 + 65536) * 1024LL},
      {12 + 1 + 256 + 1 + 65536 + 256 + 3, 1024, (12 + 256 + 65536) * 1024LL},
      {12 + 1 + 256 + 1 + 65536 + 256 + 4, 1024, (12 + 256 + 65536 + 1) * 1024LL},
      {1000, 4096, 999 * 4096LL},       // 4 KiB blocks: 1024 numbers each
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.free) + " blocks of " + std::to_string(c.blockSize));
    EXPECT_EQ(IndirectBlockFit(c.free, c.blockSize), c.bytes);
  }
  // A large volume loses about one block in 256 to the mapping, no more.
  std::int64_t large = IndirectBlockFit(300'000'000, 1024);
  EXPECT_LT(large, 300'000'000LL * 1024);
  EXPECT_GT(large, 300'000'000LL * 1024 / 256 * 255);
}

TEST(RoomRules, NtfsLeavesWhatNtfs3gWasMeasuredToNeed) {
  // Free clusters and what ntfs-3g needed of them for itself, measured on
  // images whose free space was cut into runs (files truncated in turn, so
  // that the MFT stayed full): a write of more failed with ENOSPC.
  const struct {
    const char* what;
    std::uint64_t free;
    std::uint64_t clusterSize;
    std::uint64_t total;
    std::uint64_t needed;
    // clang-format off
  } cases[] = {
      {"64 MiB, 500 runs of one cluster", 500, 4096, 16383, 2},
      {"64 MiB, 2000 runs of one cluster", 2000, 4096, 16383, 4},
      {"64 MiB, 4045 runs of one cluster", 4045, 4096, 16383, 5},
      {"64 MiB, 6067 runs of one cluster", 6067, 4096, 16383, 7},
      {"64 MiB, 6000 runs of two 1 KiB clusters", 12001, 1024, 65535, 21},
      {"256 MiB, 20000 runs of one cluster", 20000, 4096, 65535, 14},
      {"64 MiB, fresh", 15746, 4096, 16383, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::int64_t fit = NtfsFit(c.free, c.clusterSize, c.total);
    EXPECT_LE(fit, static_cast<std::int64_t>((c.free - c.needed) * c.clusterSize));
    EXPECT_EQ(fit % static_cast<std::int64_t>(c.clusterSize), 0);
  }
  // A fresh 64 MiB volume: 64495616 bytes free once the file is made, of
  // 64544768 before; the fragment holds more than 99% of them.
  EXPECT_EQ(NtfsFit(15746, 4096, 16383), 15723 * 4096);
  EXPECT_GT(NtfsFit(15746, 4096, 16383), 64544768 / 100 * 99);
  // A volume of more clusters needs longer offsets: more room per run.
  EXPECT_LT(NtfsFit(15746, 4096, 1 << 24), NtfsFit(15746, 4096, 16383));
  EXPECT_EQ(NtfsFit(0, 4096, 16383), 0);
  EXPECT_EQ(NtfsFit(5, 4096, 16383), 0);  // less than the records a full MFT grows by
  EXPECT_EQ(NtfsFit(100, 0, 16383), 0);
  // The offset is signed: 32767 clusters take two bytes of it, 32768 three.
  EXPECT_LT(NtfsFit(32000, 4096, 32768), NtfsFit(32000, 4096, 32767));
  // A run's offset takes 8 bytes at most, however many clusters there are.
  EXPECT_EQ(NtfsFit(15746, 4096, UINT64_MAX), NtfsFit(15746, 4096, std::uint64_t{1} << 62));
}

}  // namespace
}  // namespace fendo::test
