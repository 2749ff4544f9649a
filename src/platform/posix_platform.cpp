// The platform on POSIX systems: errno codes, '/' paths, LF line ends.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/platform.h"

namespace fendo {

namespace {

TErrorCode LastError() { return static_cast<TErrorCode>(errno); }

TFileTime FileTime(const timespec& time) {
  return {static_cast<std::int64_t>(time.tv_sec), static_cast<std::int64_t>(time.tv_nsec)};
}

timespec TimeSpec(const TFileTime& time) {
  timespec stamp{};
  stamp.tv_sec = static_cast<time_t>(time.count);
  stamp.tv_nsec = static_cast<long>(time.fraction);
  return stamp;
}

TFileInfo InfoOf(const struct stat& status) {
  TFileInfo info;
  info.id = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
  info.regular = S_ISREG(status.st_mode);
  info.size = info.regular ? static_cast<std::int64_t>(status.st_size) : 0;
  // Set-user-ID and the like never pass to a fragment.
  if (info.regular) info.permissions = status.st_mode & 0777;
  return info;
}

int Fd(TFileHandle file) { return static_cast<int>(file); }

// Repeats a call that a signal interrupted.
template <typename TCall>
ssize_t Retrying(TCall call) {
  ssize_t result;
  do result = call();
  while (result < 0 && errno == EINTR);
  return result;
}

TErrorCode Transferred(ssize_t result, std::size_t& count) {
  if (result < 0) return LastError();
  count = static_cast<std::size_t>(result);
  return 0;
}

class TPosixPlatform final : public TPlatform {
 public:
  TPosixPlatform() {
    // A closed standard output and a file size limit are reported like any
    // failed write, not by a kill.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    OccupyClosedStandardHandles();
  }

  TStyle Style() const override { return TStyle::Posix; }
  TErrorCode DiskFullCode() const override { return ENOSPC; }

  void WriteOut(std::string_view text) override {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      ssize_t written = Retrying([&] { return write(STDOUT_FILENO, data, left); });
      if (written <= 0) {
        RecordOutputError(written < 0 ? LastError() : ENOSPC);
        return;
      }
      data += written;
      left -= static_cast<std::size_t>(written);
    }
  }

  std::size_t ReadIn(char* buffer, std::size_t capacity) override {
    ssize_t got = Retrying([&] { return read(STDIN_FILENO, buffer, capacity); });
    return got < 0 ? 0 : static_cast<std::size_t>(got);
  }

  TEntryKind KindOf(const std::string& name) override {
    struct stat status;
    if (stat(name.c_str(), &status) != 0) return TEntryKind::Missing;
    return S_ISDIR(status.st_mode) ? TEntryKind::Directory : TEntryKind::File;
  }

  TErrorCode LookUp(const std::string& name, TEntry& entry) override {
    entry = {};
    struct stat status;
    if (stat(name.c_str(), &status) != 0)
      return errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG ? 0 : LastError();
    entry.kind = S_ISDIR(status.st_mode) ? TEntryKind::Directory : TEntryKind::File;
    entry.id = InfoOf(status).id;
    return 0;
  }

  TErrorCode RemoveFile(const std::string& name) override {
    return unlink(name.c_str()) == 0 ? 0 : LastError();
  }

  TErrorCode FreeSpace(const std::string& volume, std::int64_t& bytes) override {
    struct statvfs status;
    if (statvfs(volume.empty() ? "." : volume.c_str(), &status) != 0) return LastError();
    bytes = SaturatedProduct(status.f_bavail, status.f_frsize);
    return 0;
  }

  // Linux keeps no creation time that a program could set.
  bool GetFileTimes(const std::string& name, TFileTimes& times) override {
    struct stat status;
    if (stat(name.c_str(), &status) != 0) return false;
    times.lastAccess = FileTime(status.st_atim);
    times.lastWrite = FileTime(status.st_mtim);
    return true;
  }

  bool SetFileTimes(const std::string& name, const TFileTimes& times) override {
    const timespec stamps[2] = {TimeSpec(times.lastAccess), TimeSpec(times.lastWrite)};
    return utimensat(AT_FDCWD, name.c_str(), stamps, 0) == 0;
  }

  TErrorCode OpenSource(const std::string& name, TFileHandle& file, TFileInfo& info) override {
    int fd = -1;
    if (TErrorCode error = OpenDescribed(name, O_RDONLY, 0, fd, info)) return error;
    if (info.regular) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    file = fd;
    return 0;
  }

  TErrorCode OpenFragment(const std::string& name, std::uint32_t permissions, TFileHandle& file,
                          TFragmentOpen& found, TFileInfo& info) override {
    // A new file needs no look at what it is: it is empty and no other file.
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  static_cast<mode_t>(permissions));
    if (fd >= 0) {
      found = TFragmentOpen::Created;
      file = fd;
      return 0;
    }
    if (errno != EEXIST) return LastError();
    // O_CREAT still: a link to a missing file creates that file, as before.
    if (TErrorCode error = OpenDescribed(name, O_WRONLY | O_CREAT, permissions, fd, info))
      return error;
    found = TFragmentOpen::Existing;
    file = fd;
    return 0;
  }

  TErrorCode FileSize(TFileHandle file, std::int64_t& size) override {
    struct stat status;
    if (fstat(Fd(file), &status) != 0) return LastError();
    size = static_cast<std::int64_t>(status.st_size);
    return 0;
  }

  TErrorCode Truncate(TFileHandle file) override {
    return ftruncate(Fd(file), 0) == 0 ? 0 : LastError();
  }

  TErrorCode Read(TFileHandle file, void* buffer, std::size_t count, std::size_t& got) override {
    return Transferred(Retrying([&] { return read(Fd(file), buffer, count); }), got);
  }

  TErrorCode Write(TFileHandle file, const void* data, std::size_t count,
                   std::size_t& written) override {
    return Transferred(Retrying([&] { return write(Fd(file), data, count); }), written);
  }

  TErrorCode CopyRange(TFileHandle source, TFileHandle fragment, std::size_t count,
                       std::size_t& copied) override {
    return Transferred(
        Retrying(
            [&] { return copy_file_range(Fd(source), nullptr, Fd(fragment), nullptr, count, 0); }),
        copied);
  }

  TErrorCode Seek(TFileHandle file, std::int64_t position) override {
    return lseek(Fd(file), static_cast<off_t>(position), SEEK_SET) < 0 ? LastError() : 0;
  }

  TErrorCode Flush(TFileHandle file) override { return fsync(Fd(file)) == 0 ? 0 : LastError(); }

  TErrorCode Close(TFileHandle file) override {
    // Linux frees the descriptor even when close reports EINTR: never retry.
    return close(Fd(file)) == 0 || errno == EINTR ? 0 : LastError();
  }

 protected:
  void EndProcess(int status) override { std::exit(status); }

 private:
  // Puts /dev/null, read-only, where a standard handle is closed, so that no
  // file opened later takes its place: reads of it end at once and writes
  // fail, as for any closed handle. The root directory does the same where
  // there is no /dev/null.
  static void OccupyClosedStandardHandles() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
      if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
      int placeholder = open("/dev/null", O_RDONLY);
      if (placeholder < 0) placeholder = open("/", O_RDONLY | O_DIRECTORY);
      if (placeholder != fd) std::_Exit(255);  // a fragment might land there
    }
  }

  static TErrorCode OpenDescribed(const std::string& name, int flags, std::uint32_t permissions,
                                  int& fd, TFileInfo& info) {
    fd = open(name.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(permissions));
    if (fd < 0) return LastError();
    struct stat status;
    if (fstat(fd, &status) == 0) {
      info = InfoOf(status);
      return 0;
    }
    TErrorCode error = LastError();
    close(fd);
    return error;
  }
};

}  // namespace

std::unique_ptr<TPlatform> MakeSystemPlatform() { return std::make_unique<TPosixPlatform>(); }

std::vector<std::string> SystemArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] != '\0') arguments.emplace_back(argv[i]);
  return arguments;
}

}  // namespace fendo
