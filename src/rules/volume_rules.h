// What the file systems on removable media allow, as plain functions of
// what the system reports, so that every rule is tested on every system.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fendo {

// What a volume's own records can be trusted to tell. The defaults are the
// least: what the guards know of a volume they cannot name.
struct TVolumeRules {
  // One number per file whatever name reaches it (ext2/3/4, XFS, btrfs,
  // tmpfs, f2fs, the kernel's vfat, msdos, exfat and ntfs3; Windows' own
  // drivers). FUSE drivers may give each spelling of a name a number of its
  // own, and overlay layers show one file on two volumes.
  bool stableIds = false;
  // The change time moves with every write and every stamp set (the
  // kernel's ext, XFS, btrfs and tmpfs; NTFS and ReFS). FAT and exFAT keep
  // none: their drivers show the modification time, which -k sets.
  bool realChangeTimes = false;
  // Names that differ in letter case name one file.
  bool foldsCase = true;
  // The volume keeps files of its own (on a block device or in memory), so
  // that no other volume shows them; overlay, network and most FUSE file
  // systems show other volumes' files.
  bool ownFiles = false;
  // A medium that people carry and pull (FAT and exFAT by any driver, NTFS
  // through FUSE, a disk that says it is removable or hangs off USB or
  // MMC): each fragment is put on the medium itself as it is made.
  bool removable = false;
  // A flush of one file reaches the medium; fusefat passes none on, so only
  // a flush of every volume does there.
  bool fileFlushes = true;
  // Entries lead to chains of clusters (FAT and exFAT, by any driver): a
  // power cut in a rename may leave the old entry beside the new, both
  // leading to one chain, and removing either frees the other's clusters.
  bool sharedChains = false;
  // Where a volume that shows other volumes' files shows them from, where
  // every place is known: an overlay's layers, each a directory as its own
  // file system names it. A file of one name in none of them is not shown.
  std::shared_ptr<const std::vector<std::string>> layers = nullptr;
};

// FAT12, FAT16 and FAT32 keep a file's size in 32 bits.
constexpr std::int64_t kFatLargestFile = 4294967295;
// fusefat fails any write past 2 GiB (EPERM, and the file's size is then
// wrong); a byte short of it keeps clear of that edge.
constexpr std::int64_t kFusefatLargestFile = 2147483647;

// What statfs calls the volumes whose type tells a limit on Linux.
constexpr std::int64_t kMsdosMagic = 0x4D44;  // the kernel's vfat and msdos
constexpr std::int64_t kFuseMagic = 0x65735546;
constexpr std::int64_t kExt2Magic = 0xEF53;  // ext2, ext3 and ext4 alike

// The mount type of a file system on a disk by its statfs type magic, where
// the mount table cannot be read (no /proc); null for any other (9p shows
// its host's type, but lies on no disk).
const char* LinuxDiskType(std::int64_t magic);

// Whether a file system of this name is FAT: a Windows volume's file system
// name ("FAT32"), or a Linux mount's type ("vfat", "fuse.fusefat"). exFAT
// is none.
bool IsFatFileSystem(std::string_view name);
// Whether its entries may lead to chains of clusters (FAT and exFAT), by
// the same names.
bool HasClusterChains(std::string_view name);

// The largest file that a file system of this name takes (the names of
// IsFatFileSystem); INT64_MAX where it sets no lower limit.
std::int64_t LargestFileOf(std::string_view name);

// The largest file of a Linux volume of statfs type magic; for FUSE the
// driver's type in the mount table tells (mountType, which the caller reads
// for FUSE alone).
std::int64_t LinuxLargestFile(std::int64_t magic, std::string_view mountType);

// What the driver of a plain FUSE mount ("fuseblk", "fuse") shows of
// itself: the mount table names none.
enum class TFuseDriver {
  Unknown,
  // NTFS's own files and attribute answer (ntfs-3g, lowntfs-3g), and the
  // names tell letter case apart (ntfs-3g; windows_names only forbids names).
  NtfsCaseSensitive,
  // The same, with letter case folded (lowntfs-3g -o ignore_case).
  NtfsFoldsCase,
};

// What a Linux mount of this type (as /proc/self/mountinfo names it:
// "ext4", "vfat", "fuseblk", "fuse.fusefat", "overlay", ...) can be trusted
// to tell; a type it does not know gets the least.
// removableDisk: the disk the volume lies on says it is removable, or hangs
// off USB or MMC. driver: what a plain FUSE mount's driver showed; image:
// the mount's source is an image file or a disk, which that driver keeps.
TVolumeRules PosixVolumeRules(std::string_view mountType, bool removableDisk = false,
                              TFuseDriver driver = TFuseDriver::Unknown, bool image = false);
// The same for a Windows volume by its file system's name ("NTFS",
// "FAT32", ...); a network drive's records are the server's, of volumes
// that other paths may reach as well, and a name it does not know gets the
// least. removableDrive: the system's drive type says so. Under Wine
// (wine) every volume gets the least: it calls any Linux mount NTFS or
// FAT, FUSE drivers and overlays among them, and its drive types are not
// the medium's.
TVolumeRules WindowsVolumeRules(std::string_view fileSystem, bool remote,
                                bool removableDrive = false, bool wine = false);
// Under Wine, the volume of a file: what its full path (GetFinalPathNameByHandleW
// with VOLUME_NAME_DOS) holds before its path within the volume
// (VOLUME_NAME_NONE), which Wine counts from the Linux mount that holds the
// file, or from the drive's directory where that lies deeper. Nothing where
// the second is no tail of the first.
std::optional<std::string> WineVolumeOf(std::string_view fullPath, std::string_view inVolume);

// The room a rename into a directory of a full volume may need: the
// directories of FAT, exFAT and NTFS through FUSE grow by a cluster, and a
// rename makes its new entry before it drops the old one. None in a FAT12 or
// FAT16 root, whose entries are fixed (a diskette's root: fewer than 65525
// clusters), nor on other file systems. type is a Linux mount's type or a
// Windows file system's name.
std::int64_t RenameRoom(std::string_view type, bool root, std::uint64_t clusters,
                        std::int64_t clusterSize);

// Whether a file may have been written by a run that started at start:
// where the volume keeps real change times, one that changed since a little
// before (change times can be as coarse as 2 s: ext2 and ext3 with small
// inodes keep seconds); anywhere else, any file.
bool MayBeWrittenSince(const TVolumeRules& volume, std::int64_t changed, std::int64_t start);

// A line of /proc/self/mountinfo, its escapes (\040 for a blank) undone.
struct TMount {
  std::uint64_t id = 0;  // the mount id, which statx tells of a file (STATX_MNT_ID)
  unsigned major = 0;    // the device number its files show, where it is one
  unsigned minor = 0;
  std::string root;   // the directory of its file system that it shows
  std::string point;  // where it is mounted
  std::string type;
  std::string source;   // a device, an image, a share, or any text
  std::string options;  // the file system's own (an overlay's layers)
};
std::vector<TMount> MountTable(std::string_view mountinfo);
// The mount of that id; nothing where none is listed (a mount of another
// namespace, or one gone).
const TMount* MountById(const std::vector<TMount>& table, std::uint64_t id);
// An absolute path on mount as a path within its file system, so that two
// mounts of one file system name a file alike; nothing where the path does
// not lie below the mount's point (reached from another namespace).
std::optional<std::string> PathInVolume(const TMount& mount, std::string_view path);
// Whether path names directory or a file below it.
bool IsWithin(std::string_view path, std::string_view directory);
// The layers of an overlay by its mount's options (lowerdir with its
// data-only "::" layers, lowerdir+, datadir+, upperdir), their escapes
// undone; nothing where any is not an absolute path or none is named.
std::optional<std::vector<std::string>> OverlayLayers(std::string_view options);

}  // namespace fendo
