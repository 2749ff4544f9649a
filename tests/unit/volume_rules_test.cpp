// What the file systems of removable media allow: FAT's and fusefat's file
// size, the mount table's types.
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

TEST(VolumeRules, WithoutAMountTableADisksFileSystemIsKnownByItsStatfsType) {
  // The numbers of the kernel's magic.h; a disk's volume by any other
  // number, and every volume that lies on no disk, stays unknown.
  const struct {
    std::int64_t magic;
    const char* type;
    // clang-format off
  } cases[] = {
      {0xEF53, "ext4"}, {0x58465342, "xfs"}, {0xF2F52010, "f2fs"}, {0x4D44, "vfat"},
      {0x2011BAB0, "exfat"}, {0x7366746E, "ntfs3"},
      {0x01021997, nullptr},  // 9p
      {0x01021994, nullptr},  // tmpfs
      {0x65735546, nullptr},  // FUSE: its driver's type is the mount table's
      {0x794C7630, nullptr},  // overlay
      {0x9123683E, nullptr},  // btrfs
      {0, nullptr},
  };
  // clang-format on
  for (const auto& c : cases) {
    const char* type = LinuxDiskType(c.magic);
    EXPECT_EQ(std::string(type ? type : "(none)"), std::string(c.type ? c.type : "(none)"))
        << std::hex << c.magic;
  }
}

TEST(VolumeRules, EachMountIsReadByItsOwnFields) {
  const std::string table =
      "1 0 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"  // ids of one digit
      "56 1 0:47 / /media/stick rw,nosuid - fuse.fusefat fusefat rw,user_id=0\n"
      "7 1 7:4 /sub /media/x rw master:3 shared:9 - fuseblk /dev/loop4 rw,blksize=4096\n"
      "4294967296 1 0:48 /a\\040b /tmp/a\\040b rw - tmpfs tm\\040p rw";  // no line end at the end
  std::vector<TMount> mounts = MountTable(table);
  ASSERT_EQ(mounts.size(), 4u);
  // clang-format off
  const struct {
    std::uint64_t id; unsigned major, minor; const char *root, *point, *type, *source, *options;
  } expected[] = {
      {1, 8, 1, "/", "/", "ext4", "/dev/sda1", "rw"},
      {56, 0, 47, "/", "/media/stick", "fuse.fusefat", "fusefat", "rw,user_id=0"},
      {7, 7, 4, "/sub", "/media/x", "fuseblk", "/dev/loop4", "rw,blksize=4096"},
      {4294967296, 0, 48, "/a b", "/tmp/a b", "tmpfs", "tm p", "rw"},
  };
  // clang-format on
  for (std::size_t i = 0; i < mounts.size(); ++i) {
    SCOPED_TRACE(expected[i].point);
    const TMount& mount = mounts[i];
    EXPECT_EQ(mount.id, expected[i].id);
    EXPECT_EQ(mount.major, expected[i].major);
    EXPECT_EQ(mount.minor, expected[i].minor);
    EXPECT_EQ(mount.root, expected[i].root);
    EXPECT_EQ(mount.point, expected[i].point);
    EXPECT_EQ(mount.type, expected[i].type);
    EXPECT_EQ(mount.source, expected[i].source);
    EXPECT_EQ(mount.options, expected[i].options);
  }
  EXPECT_EQ(MountById(mounts, 7), &mounts[2]);
  EXPECT_EQ(MountById(mounts, 5), nullptr);  // a prefix of 56 is no id of it
  EXPECT_EQ(MountById(mounts, 0), nullptr);
  EXPECT_TRUE(MountTable("").empty());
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
      {"fuse", {false, false, true, false}},         // bindfs, an unknown driver
      {"9p", {false, false, true, false}},           // statfs says the host's type
      {"virtiofs", {false, false, true, false}},
      {"cifs", {false, false, true, false}},
      {"smb3", {false, false, true, false}},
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
  // What a plain FUSE mount's driver shows of itself: NTFS tells letter
  // case apart unless it was told to ignore case; NTFS over an image, as
  // over a disk, keeps its own files.
  // clang-format off
  const struct {
    const char* type;
    TFuseDriver driver;
    bool image;
    bool foldsCase;
    bool ownFiles;
  } fuse[] = {
      {"fuseblk", TFuseDriver::NtfsCaseSensitive, true, false, true},
      {"fuseblk", TFuseDriver::NtfsFoldsCase, true, true, true},
      {"fuseblk", TFuseDriver::Unknown, true, true, true},          // exfat-fuse
      {"fuse", TFuseDriver::NtfsCaseSensitive, true, false, true},  // ntfs-3g over an image
      {"fuse", TFuseDriver::NtfsFoldsCase, true, true, true},
      {"fuse", TFuseDriver::NtfsCaseSensitive, false, false, false},  // its source a directory
      {"fuse", TFuseDriver::Unknown, true, true, false},
      {"fuse.sshfs", TFuseDriver::NtfsCaseSensitive, true, true, false},  // a driver of its own
  };
  // clang-format on
  for (const auto& c : fuse) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(static_cast<int>(c.driver)) +
                 (c.image ? " image" : ""));
    TVolumeRules rules = PosixVolumeRules(c.type, false, c.driver, c.image);
    EXPECT_EQ(rules.foldsCase, c.foldsCase);
    EXPECT_EQ(rules.ownFiles, c.ownFiles);
    EXPECT_FALSE(rules.stableIds || rules.realChangeTimes);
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

TEST(VolumeRules, FatAndExfatEntriesLeadToChainsOfClusters) {
  for (const char* type :
       {"vfat", "msdos", "exfat", "fuse.fusefat", "fuse.exfat", "fuseblk", "fuse"})
    EXPECT_TRUE(PosixVolumeRules(type).sharedChains) << type;
  for (const char* type : {"ext4", "xfs", "btrfs", "tmpfs", "ntfs3", "overlay", "fuse.ntfs-3g"})
    EXPECT_FALSE(PosixVolumeRules(type).sharedChains) << type;
  for (const char* system : {"FAT", "FAT12", "FAT16", "FAT32", "exFAT"}) {
    EXPECT_TRUE(WindowsVolumeRules(system, false).sharedChains) << system;
    EXPECT_TRUE(WindowsVolumeRules(system, true).sharedChains) << system << " shared";
  }
  EXPECT_FALSE(WindowsVolumeRules("NTFS", false).sharedChains);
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
  // Mounted over one another, bound over a file, or of a subdirectory: the
  // mount the file is on says where its volume's names begin, whatever
  // other mount's point its path begins with.
  const std::vector<TMount> mounts = MountTable(
      "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "50 22 7:0 / /media/ex rw - fuseblk /dev/loop0 rw\n"
      "51 22 7:0 /sub /media/exsub rw - fuseblk /dev/loop0 rw\n"
      "52 22 0:45 / /media/ex\\040b rw - tmpfs tmpfs rw\n"
      "53 50 0:46 / /media/ex rw - fuse.fusefat fusefat rw\n"
      "54 22 7:0 /SRC.BI0 /srv/x.bi0 rw - fuseblk /dev/loop0 rw\n");
  // clang-format off
  const struct { std::uint64_t id; const char* path; const char* inside; } cases[] = {
      {53, "/media/ex/DATA0.BIN", "/DATA0.BIN"},
      {50, "/media/ex/DATA0.BIN", "/DATA0.BIN"},  // reached before 53 was mounted over it
      {51, "/media/exsub/x", "/sub/x"},
      {52, "/media/ex b/x", "/x"},
      {22, "/media/exx/y", "/media/exx/y"},
      {53, "/media/ex", "/"},
      {54, "/srv/x.bi0", "/SRC.BI0"},  // a file bound over another name
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const TMount* mount = MountById(mounts, c.id);
    ASSERT_NE(mount, nullptr);
    EXPECT_EQ(PathInVolume(*mount, c.path), c.inside);
  }
  // A path below no point of the mount that holds the file was reached
  // from another namespace, or through a mount moved meanwhile: unknown.
  EXPECT_EQ(PathInVolume(*MountById(mounts, 50), "/mnt/ns/DATA0.BIN"), std::nullopt);
  EXPECT_EQ(PathInVolume(*MountById(mounts, 50), "/media/exx/y"), std::nullopt);
  EXPECT_EQ(PathInVolume(*MountById(mounts, 54), "/srv/x.bi0/z"), "/SRC.BI0/z");
}

TEST(VolumeRules, AnOverlaysLayersAreKnownOnlyWhereEveryOneIsAnAbsolutePath) {
  // clang-format off
  const struct {
    const char* what;
    const char* options;
    std::vector<std::string> layers;  // none: unknown
  } cases[] = {
      {"lower and upper",
       "rw,lowerdir=/l,upperdir=/u,workdir=/w,uuid=on", {"/l", "/u"}},
      {"several lower ones, data-only ones behind ::",
       "ro,lowerdir=/a:/b::/c::/d", {"/a", "/b", "/c", "/d"}},
      {"escaped: a blank, a comma and a colon in a name",
       "rw,lowerdir=/o/l\\134\\0541\\134:x\\040y:/o/l2,upperdir=/o/u\\134\\054v,workdir=/o/w",
       {"/o/l,1:x y", "/o/l2", "/o/u,v"}},
      {"one option a layer", "rw,lowerdir+=/a:b,lowerdir+=/c,datadir+=/d,upperdir=/u",
       {"/a:b", "/c", "/d", "/u"}},
      {"a relative layer", "rw,lowerdir=l2:/l3,upperdir=/u,workdir=w2", {}},
      {"a relative upper layer", "rw,lowerdir=/l,upperdir=u,workdir=/w", {}},
      {"no layer named", "rw,xino=off", {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<std::vector<std::string>> layers = OverlayLayers(c.options);
    if (c.layers.empty())
      EXPECT_EQ(layers, std::nullopt);
    else
      EXPECT_EQ(layers, c.layers);
  }
  // A layer holds the files below its directory, and no file beside it.
  EXPECT_TRUE(IsWithin("/o/l/x", "/o/l"));
  EXPECT_TRUE(IsWithin("/o/l", "/o/l"));
  EXPECT_FALSE(IsWithin("/o/l2/x", "/o/l"));
  EXPECT_FALSE(IsWithin("/o", "/o/l"));
  EXPECT_TRUE(IsWithin("/x", "/"));
}

}  // namespace
}  // namespace fendo::test
