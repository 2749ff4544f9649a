/*
 * Sizes a fragment by what its volume reports and gets room set aside for it, asking for less
 * until the volume agrees. Free space is read at every measurement, while the largest file size is
 * remembered for one directory and reused when the medium cannot change. Both the measurement and
 * the refusal of an oversized fragment go through that memory.
 */
#include "volume_measure.h"

#include <algorithm>

#include "FendoLib.h"
#include "fragment_file.h"
#include "rules/room_rules.h"

namespace fendo {

std::int64_t FragmentLimit(const TVolumeReport& volume, std::optional<std::int64_t> sourceSize) {
  std::int64_t limit = std::min(volume.free, volume.largestFile);
  return sourceSize ? std::min(limit, *sourceSize) : limit;
}

std::int64_t LessRoom(std::int64_t count, std::int64_t& cut) {
  // The cut starts at 1/512 of the count, at least one byte, and doubles. From 1000000 the first
  // cut is 1953, leaving 998047, and the next is 3906, leaving 994141. The minimum of one makes
  // small counts shrink too, so the retries end at 0 at the latest.
  cut = cut == 0 ? std::max<std::int64_t>(count / 512, 1) : cut * 2;
  return std::max<std::int64_t>(count - cut, 0);
}

TErrorCode TVolumeLook::NextSize(const std::string& directory, std::int64_t keep,
                                 std::optional<std::int64_t> sourceSize, std::int64_t& size) {
  TVolumeReport volume;
  if (TErrorCode code = Measure(directory, volume)) return code;
  // Less free space than keep gives size 0, never a negative one.
  volume.free = std::max<std::int64_t>(volume.free - keep, 0);
  size = FragmentLimit(volume, sourceSize);
  return 0;
}

TErrorCode TVolumeLook::SetRoomAside(TFragmentFile& fragment, std::int64_t& count,
                                     std::int64_t keep) {
  // Noted before count is lowered: a request for 0 bytes may end at 0 without meaning a full disk.
  const bool wanted = count > 0;
  std::int64_t cut = 0;
  for (;;) {
    TRoom room = FVolumes.Reserve(fragment.Handle(), count, keep);
    if (room.error != 0) return room.error;
    if (!room.tooLittle) {
      count = room.notSetAside ? RoomNotSetAside(room.bytes, *room.notSetAside, keep) : room.bytes;
      break;
    }
    count = LessRoom(count, cut);
  }
  if (wanted && count == 0) return DiskFullCode(FStyle);
  fragment.RoomSetAside(count);
  return 0;
}

TErrorCode TVolumeLook::Measure(const std::string& directory, TVolumeReport& report) {
  if (TErrorCode code = FVolumes.FreeSpace(directory, report.free)) return code;
  return LargestFile(directory, report.largestFile);
}

TErrorCode TVolumeLook::LargestFile(const std::string& directory, std::int64_t& bytes) {
  // Only the last directory is remembered, so fragments that alternate between two directories
  // cost a look each.
  if (!FMediaChange && FLargest && FLargestIn == directory) {
    bytes = *FLargest;
    return 0;
  }
  // A failed look leaves what the last one learned: it still holds.
  TErrorCode code = FVolumes.LargestFile(directory, bytes);
  if (code == 0) {
    FLargestIn = directory;
    FLargest = bytes;
  }
  return code;
}

TOutcome TVolumeLook::RefuseOverLargest(const std::string& name, std::int64_t count) {
  // Counts within the lowest limit return before the volume is asked.
  if (count <= FVolumes.LowestFileLimit()) return {};
  std::int64_t largest = 0;
  if (TErrorCode code = LargestFile(PathOf(name, FStyle), largest))
    return Failure(code, "cannot create file " + name + ErrorText(code));
  if (count <= largest) return {};
  return Refusal("fragment " + name + " would hold " + NumberToStr(count) +
                 " bytes, more than the largest file its volume takes (" + NumberToStr(largest) +
                 " bytes)");
}

}  // namespace fendo
