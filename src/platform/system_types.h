// What the system's calls take and give: error codes, open files, what is
// known of a file and of a name, and the holds of a run.
#pragma once

#include <cstdint>
#include <optional>

#include "rules/room_rules.h"
#include "rules/volume_rules.h"

namespace fendo {

// The system's own error code (errno, GetLastError); 0 is success.
using TErrorCode = std::uint32_t;

// An open file as the system knows it (a descriptor or a HANDLE).
using TFileHandle = std::intptr_t;

// Tells two names of the same file apart from two different files.
struct TFileId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const TFileId&) const = default;
};

// A point in time in the system's own form: Windows counts 100 ns since
// 1601 in count; POSIX keeps seconds in count and nanoseconds in fraction.
struct TFileTime {
  std::int64_t count = 0;
  std::int64_t fraction = 0;
  bool operator==(const TFileTime&) const = default;
};

struct TFileTimes {
  TFileTime creation;
  TFileTime lastAccess;
  TFileTime lastWrite;
};

// What a name leads to that is no file and no directory.
enum class TDevice {
  None,
  Fifo,       // it would block the run, or feed a reader
  Block,      // a disk
  Character,  // a terminal, /dev/null: written through
  Windows,    // a Windows device (NUL, COM1, AUX, ...), which takes the bytes away
};

// What the system tells about a file.
struct TFileInfo {
  TFileId id;
  TVolumeRules volume;
  bool regular = false;  // a plain file, which can seek
  TDevice device = TDevice::None;
  std::int64_t size = 0;  // bytes, when regular; pseudo-files claim 0
  // The permissions a new fragment of this source gets (POSIX mode bits):
  // a private file's bytes stay private.
  std::uint32_t permissions = 0666;
  std::uint32_t links = 1;  // the names it has in its volume
  // The root of a mount (a file bound over a name): the name's directory
  // tells nothing of its name within its own volume.
  bool mountRoot = false;
  std::int64_t lastWrite = 0;  // nanoseconds since 1970
  // Changed since the program started, or a little before (time stamps are
  // as coarse as 2 s): it may be a file this very run wrote. Always so
  // where the volume keeps no real change times.
  bool recent = false;
};

// What one try to set room aside for a fragment came to.
struct TRoom {
  TErrorCode error = 0;    // a failure other than too little room
  bool tooLittle = false;  // the volume has not that much room: ask for less
  std::int64_t bytes = 0;  // the room set aside, or where none can be, the bytes asked for
  // Where nothing can be set aside: what the volume has free now that the
  // file is there, of which the room rules make the fragment's room.
  std::optional<TFreeRoom> notSetAside = std::nullopt;
};

enum class TEntryKind { Missing, File, Directory };

struct TEntry {
  TEntryKind kind = TEntryKind::Missing;
  TFileInfo info;     // where not Missing: of the file a link leads to
  bool link = false;  // the name is a symbolic link
  // Where Missing because no file can have the name: the system's reason
  // (a name too long), which making a file there would give.
  TErrorCode refused = 0;
};

// A directory that fragments go to, as a run holds it (HoldDirectory).
struct TDirectoryHold {
  TFileHandle handle = 0;  // the run lets go of it by closing it
  // No other run holds the directory: a temporary file there is left over.
  bool alone = false;
  TVolumeRules volume;          // of the volume it lies on
  std::int64_t renameRoom = 0;  // what a rename into it may take (RenameRoom)
  // How a name taken there, and all its file holds, reach the medium.
  enum class TNameFlush {
    FileAndDirectory,  // a flush of each: FUSE, a network, a volume not known
    Volume,            // one of the volume, whose journal's commit flushes the disk's cache
    VolumeAndDisk,     // one of the volume, which flushes no disk cache (FAT),
                       // and the directory's, which does
  } nameFlush = TNameFlush::FileAndDirectory;
};

}  // namespace fendo
