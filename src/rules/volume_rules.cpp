#include "rules/volume_rules.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <utility>

namespace fendo {

namespace {

// The next blank-separated field of text from at on.
std::string_view Field(std::string_view text, std::size_t& at) {
  std::size_t begin = text.find_first_not_of(' ', at);
  if (begin == std::string_view::npos) begin = text.size();
  std::size_t end = std::min(text.find(' ', begin), text.size());
  at = end;
  return text.substr(begin, end - begin);
}

// A mountinfo field with its octal escapes (\040 for a blank) undone.
std::string Unescaped(std::string_view field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    auto octal = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
    if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                (field[i + 3] - '0'));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view listed : names)
    if (name == listed) return true;
  return false;
}

}  // namespace

TVolumeRules PosixVolumeRules(std::string_view mountType, bool removableDisk, TFuseDriver driver,
                              bool image) {
  TVolumeRules rules;
  rules.stableIds = IsOneOf(mountType, {"ext2", "ext3", "ext4", "xfs", "btrfs", "tmpfs", "f2fs",
                                        "vfat", "msdos", "exfat", "ntfs3"});
  rules.realChangeTimes = IsOneOf(mountType, {"ext2", "ext3", "ext4", "xfs", "btrfs", "tmpfs"});
  const bool plainFuse = IsOneOf(mountType, {"fuseblk", "fuse"});
  const bool ntfs = plainFuse && driver != TFuseDriver::Unknown;
  // Overlay compares names as its layers do, and Linux layers tell case;
  // so does ntfs-3g unless it was told to ignore case.
  rules.foldsCase =
      !IsOneOf(mountType, {"ext2", "ext3", "ext4", "xfs", "btrfs", "tmpfs", "f2fs", "overlay"}) &&
      !(ntfs && driver == TFuseDriver::NtfsCaseSensitive);
  // A FUSE driver on a block device, one that keeps FAT in an image, or
  // NTFS's driver in an image it keeps, holds files of its own; the others
  // may pass other volumes' files on.
  rules.ownFiles =
      rules.stableIds || IsOneOf(mountType, {"fuseblk", "fuse.fusefat"}) || (ntfs && image);
  // FUSE drivers of FAT, exFAT and NTFS: over a disk "fuseblk", ntfs-3g over
  // an image plain "fuse".
  rules.removable = removableDisk ||
                    IsOneOf(mountType, {"vfat", "msdos", "exfat", "fuseblk", "fuse", "fuse.fusefat",
                                        "fuse.exfat", "fuse.ntfs-3g", "fuse.lowntfs-3g"});
  rules.fileFlushes = mountType != "fuse.fusefat";
  rules.sharedChains = HasClusterChains(mountType);
  return rules;
}

TVolumeRules WindowsVolumeRules(std::string_view fileSystem, bool remote, bool removableDrive,
                                bool wine) {
  TVolumeRules rules;
  // Any drive of Wine's may be a stick's mount.
  rules.removable = wine || removableDrive || IsFatFileSystem(fileSystem) || fileSystem == "exFAT";
  rules.sharedChains = HasClusterChains(fileSystem);
  if (remote || wine) return rules;
  rules.stableIds = IsOneOf(
      fileSystem, {"NTFS", "ReFS", "FAT", "FAT12", "FAT16", "FAT32", "exFAT", "CDFS", "UDF"});
  rules.realChangeTimes = IsOneOf(fileSystem, {"NTFS", "ReFS"});
  // Windows' own drivers keep their files on their own disks; a driver of
  // another name may show another volume's.
  rules.ownFiles = rules.stableIds;
  return rules;
}

std::optional<std::string> WineVolumeOf(std::string_view fullPath, std::string_view inVolume) {
  constexpr std::string_view kLongPrefix = "\\\\?\\";
  if (fullPath.substr(0, kLongPrefix.size()) == kLongPrefix)
    fullPath.remove_prefix(kLongPrefix.size());
  if (inVolume.empty() || inVolume[0] != '\\' || fullPath.size() <= inVolume.size() ||
      fullPath.substr(fullPath.size() - inVolume.size()) != inVolume)
    return std::nullopt;
  return std::string(fullPath.substr(0, fullPath.size() - inVolume.size()));
}

bool MayBeWrittenSince(const TVolumeRules& volume, std::int64_t changed, std::int64_t start) {
  constexpr std::int64_t kCoarsest = 2'000'000'000;
  return !volume.realChangeTimes || changed >= start - kCoarsest;
}

std::vector<TMount> MountTable(std::string_view mountinfo) {
  std::vector<TMount> table;
  while (!mountinfo.empty()) {
    std::size_t end = std::min(mountinfo.find('\n'), mountinfo.size());
    std::string_view text = mountinfo.substr(0, end);
    mountinfo.remove_prefix(std::min(end + 1, mountinfo.size()));
    // Mount id, parent id, major:minor, root, mount point, options, then
    // optional fields up to "-", the type, the source and the file
    // system's options.
    std::size_t at = 0;
    TMount mount;
    std::string_view id = Field(text, at);
    if (std::from_chars(id.data(), id.data() + id.size(), mount.id).ec != std::errc{}) continue;
    Field(text, at);
    std::string_view device = Field(text, at);
    std::size_t colon = device.find(':');
    if (colon != std::string_view::npos) {
      std::from_chars(device.data(), device.data() + colon, mount.major);
      std::from_chars(device.data() + colon + 1, device.data() + device.size(), mount.minor);
    }
    mount.root = Unescaped(Field(text, at));
    mount.point = Unescaped(Field(text, at));
    for (std::string_view field = Field(text, at); !field.empty(); field = Field(text, at))
      if (field == "-") {
        mount.type = Unescaped(Field(text, at));
        mount.source = Unescaped(Field(text, at));
        mount.options = Field(text, at);
        break;
      }
    table.push_back(std::move(mount));
  }
  return table;
}

const TMount* MountById(const std::vector<TMount>& table, std::uint64_t id) {
  for (const TMount& mount : table)
    if (mount.id == id) return &mount;
  return nullptr;
}

bool IsWithin(std::string_view path, std::string_view directory) {
  if (directory == "/") return !path.empty() && path[0] == '/';
  return path.substr(0, directory.size()) == directory &&
         (path.size() == directory.size() || path[directory.size()] == '/');
}

std::optional<std::string> PathInVolume(const TMount& mount, std::string_view path) {
  if (!IsWithin(path, mount.point)) return std::nullopt;
  std::string_view below = mount.point == "/" ? path : path.substr(mount.point.size());
  std::string inside = mount.root == "/" ? "" : mount.root;
  inside += below;
  return inside.empty() ? "/" : inside;
}

std::optional<std::vector<std::string>> OverlayLayers(std::string_view options) {
  std::vector<std::string> layers;
  // Within a layer's name, a backslash takes the next character as it is
  // (an escaped ':'); "::" marks the data-only layers, which count alike.
  auto add = [&layers](const std::string& list, bool several) {
    std::string layer;
    auto done = [&] {
      if (!layer.empty()) layers.push_back(std::exchange(layer, {}));
    };
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i] == '\\' && i + 1 < list.size())
        layer += list[++i];
      else if (list[i] == ':' && several)
        done();
      else
        layer += list[i];
    }
    done();
  };
  // Blanks and commas inside a value are escaped in octal.
  while (!options.empty()) {
    std::size_t end = std::min(options.find(','), options.size());
    std::string_view option = options.substr(0, end);
    options.remove_prefix(std::min(end + 1, options.size()));
    std::size_t equals = option.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = option.substr(0, equals);
    std::string value = Unescaped(option.substr(equals + 1));
    if (key == "lowerdir")
      add(value, true);
    else if (IsOneOf(key, {"lowerdir+", "datadir+", "upperdir"}))
      add(value, false);
  }
  for (const std::string& layer : layers)
    if (layer[0] != '/') return std::nullopt;
  if (layers.empty()) return std::nullopt;
  return layers;
}

bool IsFatFileSystem(std::string_view name) {
  for (std::string_view fat :
       {"FAT", "FAT12", "FAT16", "FAT32", "vfat", "msdos", "fuse.fusefat", "fuseblk.fusefat"})
    if (name == fat) return true;
  return false;
}

// "fuseblk" may be exFAT, and "fuse" is a driver that names no type.
bool HasClusterChains(std::string_view type) {
  return IsFatFileSystem(type) ||
         IsOneOf(type, {"exfat", "exFAT", "fuse.exfat", "fuseblk", "fuse"});
}

std::int64_t RenameRoom(std::string_view type, bool root, std::uint64_t clusters,
                        std::int64_t clusterSize) {
  constexpr std::uint64_t kFat32Clusters = 65525;
  bool fat = IsFatFileSystem(type);
  if (!fat && !IsOneOf(type, {"exfat", "exFAT", "fuseblk"})) return 0;
  return fat && root && clusters < kFat32Clusters ? 0 : clusterSize;
}

std::int64_t LargestFileOf(std::string_view name) {
  if (name == "fuse.fusefat" || name == "fuseblk.fusefat") return kFusefatLargestFile;
  return IsFatFileSystem(name) ? kFatLargestFile : INT64_MAX;
}

const char* LinuxDiskType(std::int64_t magic) {
  switch (magic) {
    case kExt2Magic:
      return "ext4";
    case 0x58465342:
      return "xfs";
    case 0xF2F52010:
      return "f2fs";
    case kMsdosMagic:
      return "vfat";
    case 0x2011BAB0:
      return "exfat";
    case 0x7366746E:
      return "ntfs3";
    default:
      return nullptr;
  }
}

std::int64_t LinuxLargestFile(std::int64_t magic, std::string_view mountType) {
  if (magic == kMsdosMagic) return kFatLargestFile;
  return magic == kFuseMagic ? LargestFileOf(mountType) : INT64_MAX;
}

}  // namespace fendo
