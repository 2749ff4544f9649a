// The volumes' role: what they hold and take, the room they set aside for
// a fragment, and their flush.
#pragma once

#include <cstdint>
#include <string>

#include "platform/system_types.h"

namespace fendo {

class TVolumes {
 public:
  virtual ~TVolumes() = default;

  // Bytes the caller may still write on the volume of directory; an empty
  // directory means the current one.
  virtual TErrorCode FreeSpace(const std::string& directory, std::int64_t& bytes) = 0;
  // The largest file the volume of directory takes (FAT: 4 GiB less one
  // byte); INT64_MAX where the system sets no lower limit.
  virtual TErrorCode LargestFile(const std::string& directory, std::int64_t& bytes) = 0;
  // The lowest largest file of any volume this system mounts: a file within
  // it needs no look at its volume.
  virtual std::int64_t LowestFileLimit() const = 0;
  // One try to set room aside for bytes on the fragment's volume, so that
  // writing them cannot fail for lack of space; too little leaves nothing
  // set aside. Where the system asks for the free space first, the bytes
  // asked for shrink to what is free now that the file is there (its name
  // may have taken a cluster of its directory) with keep bytes of it left
  // free (for the entry that the fragment's rename makes). Where nothing can
  // be set aside, what the volume tells of its free room instead.
  virtual TRoom Reserve(TFileHandle fragment, std::int64_t bytes, std::int64_t keep) = 0;
  // Puts the written data of every volume on the medium itself, where a
  // driver passes no flush of one file on.
  virtual TErrorCode FlushVolumes() = 0;
};

}  // namespace fendo
