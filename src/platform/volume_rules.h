// What the file systems on removable media allow, as plain functions of
// what the system reports, so that every rule is tested on every system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fendo {

// FAT12, FAT16 and FAT32 keep a file's size in 32 bits.
constexpr std::int64_t kFatLargestFile = 4294967295;

// Whether a file system of this name is FAT: a Windows volume's file system
// name ("FAT32"), or a Linux mount's type ("vfat", "fuse.fusefat"). exFAT
// is none.
bool IsFatFileSystem(std::string_view name);

// The type of the mount with device number major:minor in the text of
// /proc/self/mountinfo; empty where none is listed.
std::string MountType(std::string_view mountinfo, unsigned major, unsigned minor);

// The bytes a new file can hold in freeBlocks of blockSize on a file system
// that maps a file's blocks through indirect blocks (ext2, ext3): those
// blocks come out of the same free space.
std::int64_t IndirectBlockFit(std::uint64_t freeBlocks, std::uint64_t blockSize);

}  // namespace fendo
