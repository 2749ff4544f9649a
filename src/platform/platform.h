// The services Fendo needs from the system it runs on: console, files,
// volumes, file times and the end of the process. The engine and the front
// end call nothing else, so that tests can run them against a fake system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/style.h"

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

// The exit status for a system error: the code's low 8 bits, or 255 where
// those are 0, so that no error ends as success.
inline int ExitStatusOf(TErrorCode code) {
  int status = static_cast<int>(code & 0xFF);
  return status == 0 ? 255 : status;
}

// blocks * blockSize as a byte count, saturated at the largest one: a volume
// may report more than 8 EiB free.
inline std::int64_t SaturatedProduct(std::uint64_t blocks, std::uint64_t blockSize) {
  constexpr auto kMax = static_cast<std::uint64_t>(INT64_MAX);
  if (blockSize != 0 && blocks > kMax / blockSize) return INT64_MAX;
  return static_cast<std::int64_t>(blocks * blockSize);
}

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

// What the system tells about a file.
struct TFileInfo {
  TFileId id;
  bool regular = false;   // a plain file, which can seek
  std::int64_t size = 0;  // bytes, when regular; pseudo-files claim 0
  // The permissions a new fragment of this source gets (POSIX mode bits):
  // a private file's bytes stay private.
  std::uint32_t permissions = 0666;
  std::uint32_t links = 1;  // the names it has in its volume
  TFileTime lastWrite;
  // Changed since the program started, or a little before (time stamps are
  // as coarse as 2 s): it may be a file this very run wrote.
  bool recent = false;
};

// What opening a fragment found.
enum class TFragmentOpen {
  Created,  // a new file: empty, and no other file
  Existing  // a file that was there, opened as it is: check it first
};

enum class TEntryKind { Missing, File, Directory };

struct TEntry {
  TEntryKind kind = TEntryKind::Missing;
  TFileInfo info;  // where not Missing
};

class TPlatform {
 public:
  virtual ~TPlatform() = default;

  virtual TStyle Style() const = 0;
  // The code the system reports for a full volume.
  virtual TErrorCode DiskFullCode() const = 0;

  // Console. Standard output is written at once. A failed write stops
  // nothing, but the first one's code replaces an exit status of 0: output
  // that was lost never ends as success.
  virtual void WriteOut(std::string_view text) = 0;
  // Only for the one message that standard output must not take: it is the
  // source.
  virtual void WriteError(std::string_view text) = 0;
  // Up to capacity bytes of standard input; got is 0 at its end.
  virtual TErrorCode ReadIn(char* buffer, std::size_t capacity, std::size_t& got) = 0;
  // The file standard output goes to, where it is a regular file.
  virtual bool StandardOutputFile(TFileId& id) = 0;
  [[noreturn]] void Exit(int status) {
    if (status == 0 && FOutputError != 0) status = ExitStatusOf(FOutputError);
    EndProcess(status);
    std::abort();  // EndProcess never returns
  }

  // Names.
  // Missing where the look fails too, as a program's checks of its
  // arguments take it.
  virtual TEntryKind KindOf(const std::string& name) = 0;
  // What is at name and which file it is. A name that cannot be there (no
  // such file or directory, no medium in the drive) is Missing; any other
  // failed look returns its code, since it could hide a file.
  virtual TErrorCode LookUp(const std::string& name, TEntry& entry) = 0;
  virtual TErrorCode RemoveFile(const std::string& name) = 0;
  // Bytes the caller may still write on the volume of directory; an empty
  // directory means the current one.
  virtual TErrorCode FreeSpace(const std::string& directory, std::int64_t& bytes) = 0;
  // The largest file the volume of directory takes (FAT: 4 GiB less one
  // byte); INT64_MAX where the system sets no lower limit.
  virtual TErrorCode LargestFile(const std::string& directory, std::int64_t& bytes) = 0;
  virtual bool GetFileTimes(const std::string& name, TFileTimes& times) = 0;

  // Open files.
  virtual TErrorCode OpenSource(const std::string& name, TFileHandle& file, TFileInfo& info) = 0;
  // Opens a fragment for writing. A missing file is created with the
  // permissions (the umask applied); found then tells so and info stays as
  // it is. An existing file is never truncated: the caller first checks
  // what info describes.
  virtual TErrorCode OpenFragment(const std::string& name, std::uint32_t permissions,
                                  TFileHandle& file, TFragmentOpen& found, TFileInfo& info) = 0;
  // An interruption (Ctrl-C, SIGTERM, SIGHUP; on Windows Ctrl-C,
  // Ctrl-Break and a closed console) ends the process as it would, but first
  // removes the fragment that is not finished: the one OpenFragment created,
  // or the existing one claimed here before it is overwritten, until its
  // Close succeeds or RemoveFile removes it.
  virtual void Claim(TFileHandle fragment) = 0;
  virtual TErrorCode Describe(TFileHandle file, TFileInfo& info) = 0;
  // The size of an open file now: files can change while they are read.
  virtual TErrorCode FileSize(TFileHandle file, std::int64_t& size) = 0;
  // Sets room aside for bytes on the fragment's volume, where the system
  // can, so that writing them cannot fail for lack of space; the disk-full
  // code where there is not that much room. bytes may first shrink to what
  // is free now that the file is there (its name may have taken a cluster
  // of its directory); where nothing can be set aside, also to what a file
  // of the free space can hold besides the blocks the file system needs.
  virtual TErrorCode Reserve(TFileHandle fragment, std::int64_t& bytes) = 0;
  // Cuts the file at size bytes, which is where its position stands.
  virtual TErrorCode Truncate(TFileHandle file, std::int64_t size) = 0;
  // One read; got is 0 only at the end of the file.
  virtual TErrorCode Read(TFileHandle file, void* buffer, std::size_t count, std::size_t& got) = 0;
  // One write; written may fall short of count.
  virtual TErrorCode Write(TFileHandle file, const void* data, std::size_t count,
                           std::size_t& written) = 0;
  // Copies inside the system from the source's position to the fragment's,
  // advancing both; fails where the system cannot do that for this pair.
  virtual TErrorCode CopyRange(TFileHandle source, TFileHandle fragment, std::size_t count,
                               std::size_t& copied) = 0;
  virtual TErrorCode Seek(TFileHandle file, std::int64_t position) = 0;
  virtual bool SetFileTimes(TFileHandle file, const TFileTimes& times) = 0;
  // Puts the written data on the medium itself.
  virtual TErrorCode Flush(TFileHandle file) = 0;
  virtual TErrorCode Close(TFileHandle file) = 0;

 protected:
  virtual void EndProcess(int status) = 0;
  void RecordOutputError(TErrorCode error) {
    if (FOutputError == 0) FOutputError = error;
  }

 private:
  TErrorCode FOutputError = 0;
};

// The system Fendo was built for; it lives as long as the process.
TPlatform& SystemPlatform();
// The arguments behind the program's own path; none of them is empty.
std::vector<std::string> SystemArguments(int argc, char** argv);

}  // namespace fendo
