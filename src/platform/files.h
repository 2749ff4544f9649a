// The files' role: names and what they lead to, open files, and the
// directories a run holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/system_types.h"
#include "rules/style.h"

namespace fendo {

class TFiles {
 public:
  virtual ~TFiles() = default;

  // How the system writes names (and ends lines).
  virtual TStyle Style() const = 0;
  // Standard output's handle and what it is, where it is a regular file:
  // one the run must not take for a fragment or the source.
  virtual bool StandardOutputFile(TFileHandle& file, TFileInfo& info) = 0;

  // Names.
  // What is at name: its kind alone (the one look that a check of the
  // command line costs), or which file it is too. A name that cannot be
  // there (no such file or directory, no medium in the drive) is Missing;
  // any other failed look returns its code, since it could hide a file.
  enum class TLook { Kind, File };
  virtual TErrorCode LookUp(const std::string& name, TLook look, TEntry& entry) = 0;
  virtual TErrorCode RemoveFile(const std::string& name) = 0;
  virtual TErrorCode GetFileTimes(const std::string& name, TFileTimes& times) = 0;
  // Opens an existing name to compare it with another file: for reading,
  // never waiting (a FIFO), and leaving its access time as it is where the
  // system lets a program do that.
  virtual TErrorCode OpenToLook(const std::string& name, TFileHandle& file, TFileInfo& info) = 0;

  // Open files.
  virtual TErrorCode OpenSource(const std::string& name, TFileHandle& file, TFileInfo& info) = 0;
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
  virtual TErrorCode Close(TFileHandle file) = 0;
};

}  // namespace fendo
