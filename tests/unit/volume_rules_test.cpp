// What the file systems of removable media allow: FAT's and fusefat's file
// size, the mount table's types, and the blocks that ext2 and NTFS through
// ntfs-3g spend on mapping a file.
#include "rules/volume_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace fendo::test {
namespace {

// What the guards take a volume's records for, as a table row gives it.
void ExpectTrust(const TVolumeRules& rules, const TVolumeRules& expected) {
  EXPECT_EQ(rules.stableIds, expected.stableIds);
  EXPECT_EQ(rules.realChangeTimes, expected.realChangeTimes);
  EXPECT_EQ(rules.foldsCase, expected.foldsCase);
  EXPECT_EQ(rules.ownFiles, expected.ownFiles);
}

TEST(VolumeRules, FatIsKnownByTheNamesWindowsAndLinuxGiveIt) {
  for (const char* fat : {"FAT", "FAT12", "FAT16", "FAT32", "vfat", "msdos", "fuse.fusefat"})
    EXPECT_TRUE(IsFatFileSystem(fat)) << fat;
  for (const char* other : {"exFAT", "NTFS", "fuseblk", "fuse.exfat", "ext4", "", "fat32x"})
    EXPECT_FALSE(IsFatFileSystem(other)) << other;
}

TEST(VolumeRules, LargestFileByTheFileSystemsName) {
  const struct {
    const char* name;
    std::int64_t largest;
    // clang-format off
  } cases[] = {
      {"FAT", 4294967295}, {"FAT32", 4294967295}, {"vfat", 4294967295}, {"msdos", 4294967295},
      // fusefat fails a write past 2 GiB (EPERM).
      {"fuse.fusefat", 2147483647}, {"fuseblk.fusefat", 2147483647},
      {"exFAT", INT64_MAX}, {"NTFS", INT64_MAX}, {"fuseblk", INT64_MAX}, {"fuse", INT64_MAX},
      {"ext4", INT64_MAX}, {"", INT64_MAX},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(LargestFileOf(c.name), c.largest) << c.name;
}

TEST(VolumeRules, LargestFileOfALinuxVolumeByItsStatfsType) {
  constexpr std::int64_t kExt4 = 0xEF53;
  constexpr std::int64_t kTmpfs = 0x01021994;
  // The kernel's vfat and msdos share one type; FUSE names its driver in the
  // mount table, which counts for FUSE alone.
  EXPECT_EQ(LinuxLargestFile(kMsdosMagic, ""), 4294967295);
  EXPECT_EQ(LinuxLargestFile(0x4D44, ""), 4294967295);
  EXPECT_EQ(LinuxLargestFile(kFuseMagic, "fuse.fusefat"), 2147483647);
  EXPECT_EQ(LinuxLargestFile(0x65735546, "fuse.fusefat"), 2147483647);
  EXPECT_EQ(LinuxLargestFile(kFuseMagic, "fuseblk"), INT64_MAX);  // exfat-fuse, ntfs-3g
  EXPECT_EQ(LinuxLargestFile(kFuseMagic, ""), INT64_MAX);         // no mount table
  EXPECT_EQ(LinuxLargestFile(kExt4, "fuse.fusefat"), INT64_MAX);
  EXPECT_EQ(LinuxLargestFile(kTmpfs, "vfat"), INT64_MAX);
}

TEST(VolumeRules, MountTypeIsTheFieldBehindTheSeparator) {
  const std::string table =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "56 32 0:47 / /media/stick rw,nosuid - fuse.fusefat fusefat rw,user_id=0\n"
      "57 32 7:4 / /media/x rw master:3 shared:9 - fuseblk /dev/loop4 rw\n"
      "58 32 0:48 / /tmp/a\\040b rw - tmpfs tmpfs rw";  // no line end at the end
  EXPECT_EQ(MountType(table, 8, 1), "ext4");
  EXPECT_EQ(MountType(table, 0, 47), "fuse.fusefat");
  EXPECT_EQ(MountType(table, 7, 4), "fuseblk");
  EXPECT_EQ(MountType(table, 0, 48), "tmpfs");
  EXPECT_EQ(MountType(table, 0, 4), "");  // 0:4 is a prefix of 0:47 only
  EXPECT_EQ(MountType(table, 7, 40), "");
  EXPECT_EQ(MountType("", 8, 1), "");
}

TEST(VolumeRules, IndirectBlocksComeOutOfTheFreeSpace) {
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

TEST(VolumeRules, OnlyListedVolumesAreTrustedForNumbersAndChangeTimes) {
  // clang-format off
  const struct {
    const char* type;
    TVolumeRules rules;  // stable ids, real change times, folds case, own files
  } cases[] = {
      {"ext4", {true, true, false, true}},
      {"ext2", {true, true, false, true}},
      {"xfs", {true, true, false, true}},
      {"btrfs", {true, true, false, true}},
      {"tmpfs", {true, true, false, true}},
      {"f2fs", {true, false, false, true}},
      {"vfat", {true, false, true, true}},
      {"msdos", {true, false, true, true}},
      {"exfat", {true, false, true, true}},
      {"ntfs3", {true, false, true, true}},
      {"fuseblk", {false, false, true, true}},       // exfat-fuse, ntfs-3g
      {"fuse.fusefat", {false, false, true, true}},
      {"fuse.sshfs", {false, false, true, false}},
      {"overlay", {false, false, false, false}},
      {"nfs4", {false, false, true, false}},
      {"", {false, false, true, false}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ExpectTrust(PosixVolumeRules(c.type), c.rules);
  }
}

TEST(VolumeRules, WindowsTrustsItsOwnDriversAloneAndWineNone) {
  // clang-format off
  const struct {
    const char* name;
    bool remote;
    bool wine;
    // stable ids, real change times, folds case, own files, removable
    TVolumeRules rules;
  } cases[] = {
      {"NTFS", false, false, {true, true, true, true, false}},
      {"ReFS", false, false, {true, true, true, true, false}},
      {"FAT", false, false, {true, false, true, true, true}},
      {"FAT32", false, false, {true, false, true, true, true}},
      {"exFAT", false, false, {true, false, true, true, true}},
      {"UDF", false, false, {true, false, true, true, false}},
      // A driver Windows does not ship may show other volumes' files.
      {"FUSE-EXT", false, false, {false, false, true, false, false}},
      {"", false, false, {false, false, true, false, false}},
      {"NTFS", true, false, {false, false, true, false, false}},
      {"FAT32", true, false, {false, false, true, false, true}},
      // Wine calls FUSE mounts and overlays NTFS, or names nothing; any of
      // its drives may be a stick.
      {"NTFS", false, true, {false, false, true, false, true}},
      {"FAT32", false, true, {false, false, true, false, true}},
      {"exFAT", false, true, {false, false, true, false, true}},
      {"", false, true, {false, false, true, false, true}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.remote ? ", remote" : "") + (c.wine ? ", Wine" : ""));
    TVolumeRules rules = WindowsVolumeRules(c.name, c.remote, false, c.wine);
    ExpectTrust(rules, c.rules);
    EXPECT_EQ(rules.removable, c.rules.removable);
  }
}

TEST(VolumeRules, WineTellsAFilesMountByTheHeadOfItsFullPath) {
  // clang-format off
  const struct {
    const char* full;      // VOLUME_NAME_DOS
    const char* inVolume;  // VOLUME_NAME_NONE
    std::optional<std::string> volume;
  } cases[] = {
      // A drive on a mount of its own, and its root.
      {"\\\\?\\E:\\w\\src.bi0", "\\w\\src.bi0", "E:"},
      {"\\\\?\\E:\\", "\\", "E:"},
      // An overlay and the tmpfs that holds its upper layer, both seen through Z:.
      {"\\\\?\\Z:\\tmp\\ov\\merged\\U\\0", "\\U\\0", "Z:\\tmp\\ov\\merged"},
      {"\\\\?\\Z:\\tmp\\ov\\upper\\U\\0", "\\upper\\U\\0", "Z:\\tmp\\ov"},
      {"C:\\windows", "\\windows", "C:"},
      // Wine names no path within the volume of a mount's own directory.
      {"\\\\?\\Z:\\tmp\\ov\\merged", "", std::nullopt},
      {"\\\\?\\E:\\w\\src.bi0", "\\w\\SRC.BI0", std::nullopt},
      {"\\\\?\\E:\\w", "w", std::nullopt},
      {"\\w", "\\w", std::nullopt},  // no volume before the path
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(WineVolumeOf(c.full, c.inVolume), c.volume) << c.full;
}

TEST(VolumeRules, FragmentsGoOntoTheMediumItselfWhereSticksAndCardsCarryIt) {
  const struct {
    const char* type;
    bool removableDisk;
    bool removable;
    bool fileFlushes;
    // clang-format off
  } cases[] = {
      {"vfat", false, true, true}, {"msdos", false, true, true}, {"exfat", false, true, true},
      {"fuseblk", false, true, true},        // exfat-fuse, ntfs-3g over a disk
      {"fuse", false, true, true},           // ntfs-3g over an image
      {"fuse.fusefat", false, true, false},  // passes no flush of a file on
      {"ext4", false, false, true}, {"xfs", false, false, true}, {"tmpfs", false, false, true},
      {"overlay", false, false, true}, {"", false, false, true},
      // A stick formatted with ext4 is a stick.
      {"ext4", true, true, true},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + (c.removableDisk ? ", removable" : ""));
    TVolumeRules rules = PosixVolumeRules(c.type, c.removableDisk);
    EXPECT_EQ(rules.removable, c.removable);
    EXPECT_EQ(rules.fileFlushes, c.fileFlushes);
  }
  for (const char* fat : {"FAT", "FAT12", "FAT16", "FAT32", "exFAT"})
    EXPECT_TRUE(WindowsVolumeRules(fat, false).removable) << fat;
  EXPECT_FALSE(WindowsVolumeRules("NTFS", false).removable);
  EXPECT_TRUE(WindowsVolumeRules("NTFS", false, true).removable);
  EXPECT_TRUE(WindowsVolumeRules("", true, true).removable);
}

TEST(VolumeRules, ARenameKeepsACluster) {
  // A FAT12 or FAT16 root's entries are fixed; every other FAT, exFAT and
  // FUSE-block directory may need another cluster for the new name.
  const struct {
    const char* type;
    bool root;
    std::uint64_t clusters;
    std::int64_t room;
    // clang-format off
  } cases[] = {
      {"vfat", true, 2847, 0}, {"msdos", true, 65524, 0}, {"FAT", true, 4000, 0},
      {"vfat", true, 65525, 4096}, {"FAT32", true, 70000, 4096},
      {"vfat", false, 2847, 4096}, {"fuse.fusefat", false, 100, 4096},
      {"exfat", true, 100, 4096}, {"exFAT", true, 100, 4096}, {"fuseblk", true, 100, 4096},
      {"ext4", false, 100, 0}, {"NTFS", false, 100, 0}, {"", false, 100, 0},
  };
  // clang-format on
  for (const auto& c : cases)
    EXPECT_EQ(RenameRoom(c.type, c.root, c.clusters, 4096), c.room)
        << c.type << (c.root ? " root" : "") << " of " << c.clusters;
}

TEST(VolumeRules, OnlyRealChangeTimesTellAFileOlderThanTheRun) {
  const TVolumeRules ext4 = PosixVolumeRules("ext4");
  const TVolumeRules fat = PosixVolumeRules("vfat");
  constexpr std::int64_t kStart = 100'000'000'000;
  constexpr std::int64_t kSecond = 1'000'000'000;
  EXPECT_TRUE(MayBeWrittenSince(ext4, kStart, kStart));
  // Change times kept in seconds fall up to 2 s before a start in nanoseconds.
  EXPECT_TRUE(MayBeWrittenSince(ext4, kStart - 2 * kSecond, kStart));
  EXPECT_FALSE(MayBeWrittenSince(ext4, kStart - 2 * kSecond - 1, kStart));
  // FAT's change time is the modification time, which -k sets into the past.
  EXPECT_TRUE(MayBeWrittenSince(fat, 0, kStart));
}

TEST(VolumeRules, AFileIsNamedWithinItsVolumeByTheMountThatHoldsIt) {
  const std::string table =
      "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "50 22 7:0 / /media/ex rw - fuseblk /dev/loop0 rw\n"
      "51 22 7:0 /sub /media/exsub rw - fuseblk /dev/loop0 rw\n"
      "52 22 0:45 / /media/ex\\040b rw - tmpfs tmpfs rw\n"
      "53 22 0:46 / /media/ex rw - fuse.fusefat fusefat rw\n";  // over the first
  // clang-format off
  const struct { const char* path; const char* point; const char* type; const char* inside; } cases[] = {
      {"/media/ex/DATA0.BIN", "/media/ex", "fuse.fusefat", "/DATA0.BIN"},
      {"/media/exsub/x", "/media/exsub", "fuseblk", "/sub/x"},
      {"/media/ex b/x", "/media/ex b", "tmpfs", "/x"},
      {"/media/exx/y", "/", "ext4", "/media/exx/y"},  // no mount of /media/ex holds it
      {"/media/ex", "/media/ex", "fuse.fusefat", "/"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TMount mount;
    ASSERT_TRUE(FindMount(table, c.path, mount));
    EXPECT_EQ(mount.point, c.point);
    EXPECT_EQ(mount.type, c.type);
    EXPECT_EQ(PathInVolume(mount, c.path), c.inside);
  }
  TMount none;
  EXPECT_FALSE(FindMount("", "/x", none));
}

TEST(VolumeRules, NtfsLeavesWhatNtfs3gWasMeasuredToNeed) {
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
  // A run's offset takes 8 bytes at most, however many clusters there are.
  EXPECT_EQ(NtfsFit(15746, 4096, UINT64_MAX), NtfsFit(15746, 4096, std::uint64_t{1} << 62));
}

}  // namespace
}  // namespace fendo::test
