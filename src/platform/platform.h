// The services Fendo needs from the system it runs on: console, files,
// volumes, file times and the end of the process. The engine and the front
// end call nothing else, so that tests can run them against a fake system.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/exit_status.h"
#include "rules/room_rules.h"
#include "rules/style.h"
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

class TPlatform {
 public:
  virtual ~TPlatform() = default;

  virtual TStyle Style() const = 0;
  // The code the system reports for a full volume.
  virtual TErrorCode DiskFullCode() const = 0;

  // Console. Standard output is written at once. A failed write stops
  // nothing, but the first one's code replaces an exit status of 0: output
  // that was lost never ends as success.
  void WriteOut(std::string_view text) {
    NoteLine(text);
    PutOut(text);
  }
  // What standard output got since its last line end, where the cursor of a
  // terminal stands: answers that a pipe gives leave their questions there.
  // Nothing where the line grew too long to be kept.
  std::optional<std::string_view> LineSoFar() const {
    if (!FLineKnown) return std::nullopt;
    return std::string_view(FLine.data(), FLineLength);
  }
  // Only for the one message that standard output must not take: it is the
  // source.
  virtual void WriteError(std::string_view text) = 0;
  // Up to capacity bytes of standard input; got is 0 at its end.
  virtual TErrorCode ReadIn(char* buffer, std::size_t capacity, std::size_t& got) = 0;
  // Whether standard input has bytes that a read would take at once.
  virtual bool InputWaiting() = 0;
  // Standard output's handle and what it is, where it is a regular file.
  virtual bool StandardOutputFile(TFileHandle& file, TFileInfo& info) = 0;
  // The columns of the terminal (on Windows the console) that standard
  // output is, as they are now; 0 where it is none.
  virtual int TerminalColumns() = 0;
  // What an interruption writes to standard output before it ends the
  // process (see CreateFragment): text of the program's own, control bytes and all;
  // empty for nothing.
  virtual void SetInterruptionText(std::string_view text) = 0;
  // A clock in milliseconds that only goes forward.
  virtual std::int64_t Now() = 0;
  [[noreturn]] void Exit(int status) {
    if (status == 0 && FOutputError != 0) status = ExitStatusOf(FOutputError);
    EndProcess(status);
    std::abort();  // EndProcess never returns
  }

  // Names.
  // What is at name: its kind alone (the one look that a check of the
  // command line costs), or which file it is too. A name that cannot be
  // there (no such file or directory, no medium in the drive) is Missing;
  // any other failed look returns its code, since it could hide a file.
  enum class TLook { Kind, File };
  virtual TErrorCode LookUp(const std::string& name, TLook look, TEntry& entry) = 0;
  virtual TErrorCode RemoveFile(const std::string& name) = 0;
  // Bytes the caller may still write on the volume of directory; an empty
  // directory means the current one.
  virtual TErrorCode FreeSpace(const std::string& directory, std::int64_t& bytes) = 0;
  // The largest file the volume of directory takes (FAT: 4 GiB less one
  // byte); INT64_MAX where the system sets no lower limit.
  virtual TErrorCode LargestFile(const std::string& directory, std::int64_t& bytes) = 0;
  // The lowest largest file of any volume this system mounts: a file within
  // it needs no look at its volume.
  virtual std::int64_t LowestFileLimit() const = 0;
  virtual TErrorCode GetFileTimes(const std::string& name, TFileTimes& times) = 0;
  // Opens an existing name to compare it with another file: for reading,
  // never waiting (a FIFO), and leaving its access time as it is where the
  // system lets a program do that.
  virtual TErrorCode OpenToLook(const std::string& name, TFileHandle& file, TFileInfo& info) = 0;

  // Open files.
  virtual TErrorCode OpenSource(const std::string& name, TFileHandle& file, TFileInfo& info) = 0;
  // Fragments. A fragment is written under a temporary name in its own
  // directory and takes its own name only when it is whole.
  //
  // Creates name, empty and open for writing, where no file has that name
  // (else taken), with the permissions as given where exact, else as the
  // umask leaves them. From its creation on it is the unfinished fragment:
  // an interruption (on POSIX every signal whose default action ends the
  // process, but for the two ignored here, SIGPIPE and SIGXFSZ, and those the
  // caller ignored; on Windows Ctrl-C, Ctrl-Break and a closed console) ends
  // the process as it would, but removes it first, until NameFragment or
  // Discard.
  virtual TErrorCode CreateFragment(const std::string& name, std::uint32_t permissions, bool exact,
                                    TFileHandle& file, bool& taken) = 0;
  // Gives the unfinished fragment open at file, created as from, the name
  // to, unless a file has that name (taken); then it is finished.
  virtual TErrorCode NameFragment(TFileHandle file, const std::string& from, const std::string& to,
                                  bool& taken) = 0;
  // Gives up a fragment that failed: closes it, unless a failed Close did,
  // and removes it where it is unfinished, with no moment in between where
  // an interruption would leave it. Where a removal fails, left names the
  // file that stays.
  virtual TErrorCode Discard(TFileHandle fragment, std::string& left) = 0;
  // Opens a character device to write a fragment through it.
  virtual TErrorCode OpenDevice(const std::string& name, TFileHandle& file) = 0;
  // The error opening what a look found at name for writing would give (a
  // directory, a read-only file, a socket), where a new file is to take its
  // place.
  virtual TErrorCode MayWrite(const std::string& name, const TEntry& found) = 0;
  // The name the symbolic link at name leads to, links followed to the end.
  virtual TErrorCode LinkTarget(const std::string& name, std::string& target) = 0;
  // Holds a directory that fragments go to for the run (the current one
  // where it is empty), so that another run that starts meanwhile takes no
  // temporary file of this one's for a left-over; alone where no other run
  // holds it, and then for this one alone until ShareDirectory.
  virtual TErrorCode HoldDirectory(const std::string& directory, TDirectoryHold& hold) = 0;
  virtual void ShareDirectory(const TDirectoryHold& hold) = 0;
  // The names in a directory.
  virtual TErrorCode ListDirectory(const std::string& directory,
                                   std::vector<std::string>& names) = 0;
  // Removes a temporary file that a run left: a file of one name that no
  // program holds for itself, found the same at the removal as at the look.
  virtual TErrorCode RemoveLeftOver(const std::string& name) = 0;
  // What an open file is now (its size too: files can change while they
  // are read).
  virtual TErrorCode Describe(TFileHandle file, TFileInfo& info) = 0;
  // One try to set room aside for bytes on the fragment's volume, so that
  // writing them cannot fail for lack of space; too little leaves nothing
  // set aside. Where the system asks for the free space first, the bytes
  // asked for shrink to what is free now that the file is there (its name
  // may have taken a cluster of its directory) with keep bytes of it left
  // free (for the entry that the fragment's rename makes). Where nothing can
  // be set aside, what the volume tells of its free room instead.
  virtual TRoom Reserve(TFileHandle fragment, std::int64_t bytes, std::int64_t keep) = 0;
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
  // One read at offset; the file's position stays where it was.
  virtual TErrorCode ReadAt(TFileHandle file, std::int64_t offset, void* buffer, std::size_t count,
                            std::size_t& got) = 0;
  // The name of an open file within its volume, as the system resolved it:
  // links followed, "." and ".." gone, in the letters it was reached by.
  virtual TErrorCode Resolve(TFileHandle file, std::string& path) = 0;
  // The same for a directory (the current one where it is empty).
  virtual TErrorCode ResolveDirectory(const std::string& directory, std::string& path) = 0;
  // Whether the system resolves names at all: Linux cannot without /proc.
  virtual bool ResolvesNames() { return true; }
  virtual TErrorCode SetFileTimes(TFileHandle file, const TFileTimes& times) = 0;
  // Puts the written data on the medium itself.
  virtual TErrorCode Flush(TFileHandle file) = 0;
  // The same for a file that has just taken a name in a held directory: the
  // name too, and all the file holds.
  virtual TErrorCode FlushName(TFileHandle file, const TDirectoryHold& hold) = 0;
  // The same for every volume, where a driver passes no flush of one file on.
  virtual TErrorCode FlushVolumes() = 0;
  virtual TErrorCode Close(TFileHandle file) = 0;

 protected:
  virtual void PutOut(std::string_view text) = 0;
  virtual void EndProcess(int status) = 0;
  void RecordOutputError(TErrorCode error) {
    if (FOutputError == 0) FOutputError = error;
  }

 private:
  // Allocates nothing: the heap error itself is written through here.
  void NoteLine(std::string_view text) {
    if (std::size_t end = text.rfind('\n'); end != std::string_view::npos) {
      text.remove_prefix(end + 1);
      FLineLength = 0;
      FLineKnown = true;
    }
    if (!FLineKnown || FLineLength + text.size() > FLine.size()) {
      FLineKnown = false;
      return;
    }
    text.copy(FLine.data() + FLineLength, text.size());
    FLineLength += text.size();
  }

  TErrorCode FOutputError = 0;
  // Longer lines than a terminal's rows are as good as unknown.
  std::array<char, 4096> FLine{};
  std::size_t FLineLength = 0;
  bool FLineKnown = true;
};

// The system Fendo was built for; it lives as long as the process.
TPlatform& SystemPlatform();
// The arguments behind the program's own path; none of them is empty.
std::vector<std::string> SystemArguments(int argc, char** argv);

}  // namespace fendo
