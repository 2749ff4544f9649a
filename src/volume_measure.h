// What -a makes of a volume: the size of the next fragment, and the room
// set aside for it, asked for again with less where the volume would not
// set aside as much. The rules of each file system's room are rules/'s.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "outcome.h"
#include "platform/volumes.h"
#include "rules/style.h"

namespace fendo {

class TFragmentFile;

// What the volume of a fragment's directory reports.
struct TVolumeReport {
  std::int64_t free = 0;         // bytes the user may still write
  std::int64_t largestFile = 0;  // the largest file it takes
};

// The free space, at most the largest file, at most the source's size where
// that is known.
std::int64_t FragmentLimit(const TVolumeReport& volume, std::optional<std::int64_t> sourceSize);

// The room to ask for after count was refused, with cut the step taken so
// far (0 at first): a few tries even for a volume whose own needs are
// large, and within 0.6% of the room for small ones.
std::int64_t LessRoom(std::int64_t count, std::int64_t& cut);

// Looks at the volumes of the fragments' directories. A run without
// questions keeps the directory it wrote to: its fragments cost no look at
// the largest file each. Where the medium may change at every question, it
// is looked at anew.
class TVolumeLook {
 public:
  TVolumeLook(TVolumes& volumes, TStyle style, bool mediaChange)
      : FVolumes(volumes), FStyle(style), FMediaChange(mediaChange) {}

  // The size of the next fragment in directory (its own: the mask may lead
  // onto another volume), with keep bytes of the free space left free.
  TErrorCode NextSize(const std::string& directory, std::int64_t keep,
                      std::optional<std::int64_t> sourceSize, std::int64_t& size);
  // Sets room aside for count bytes of the fragment, keep bytes of the free
  // space left free, asking for less until the volume takes it; count
  // becomes the room the fragment has. A volume that takes none of the
  // bytes is full.
  TErrorCode SetRoomAside(TFragmentFile& fragment, std::int64_t& count, std::int64_t keep);
  TErrorCode Measure(const std::string& directory, TVolumeReport& report);
  TErrorCode LargestFile(const std::string& directory, std::int64_t& bytes);
  // A fixed size may ask for more than any file on the fragment's volume
  // can hold (FAT: 4 GiB less one byte, fusefat 2 GiB less one); that stops
  // the run before the fragment is created. Sizes that no volume limits
  // cost no look.
  TOutcome RefuseOverLargest(const std::string& name, std::int64_t count);

 private:
  TVolumes& FVolumes;
  const TStyle FStyle;
  const bool FMediaChange;
  std::string FLargestIn;
  std::optional<std::int64_t> FLargest;
};

}  // namespace fendo
