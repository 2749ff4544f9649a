// The platform on POSIX systems: errno codes, '/' paths, LF line ends.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/volume_rules.h"

namespace fendo {

namespace {

constexpr long kExt2Magic = 0xEF53;  // ext2, ext3 and ext4 alike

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

std::int64_t Nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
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

// --- Interruptions ------------------------------------------------------
// The handler may only use what is safe in a signal handler: it reads the
// name that the program publishes here, unlinks it and ends the process.

constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};
std::atomic<const char*> gUnfinished{nullptr};
// While a fragment is being created, the handler cannot tell whether the
// file exists yet: it leaves the signal to the creation, which follows it up.
volatile std::sig_atomic_t gCreating = 0;
volatile std::sig_atomic_t gDeferred = 0;

[[noreturn]] void EndBySignal(int signal) {
  if (const char* name = gUnfinished.load()) unlink(name);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigaction(signal, &standard, nullptr);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, signal);
  sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
  raise(signal);
  _exit(128 + signal);  // not reached: the signal ends the process
}

void OnInterruption(int signal) {
  if (gCreating) {
    gDeferred = signal;
    return;
  }
  EndBySignal(signal);
}

// A signal that the caller had ignored (nohup, a background job) stays ignored.
void HandleInterruptions() {
  struct sigaction handler {};
  handler.sa_handler = OnInterruption;
  handler.sa_flags = SA_RESTART;
  sigemptyset(&handler.sa_mask);
  for (int signal : kInterruptions) sigaddset(&handler.sa_mask, signal);
  for (int signal : kInterruptions) {
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
      sigaction(signal, &handler, nullptr);
  }
}

// The type of a FUSE mount, which statfs shows only as FUSE: the mount
// table names the driver. Empty where the table cannot be read.
std::string FuseMountType(dev_t device) {
  int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string table;
  char chunk[8192];
  for (ssize_t got; (got = Retrying([&] { return read(fd, chunk, sizeof chunk); })) > 0;)
    table.append(chunk, static_cast<std::size_t>(got));
  close(fd);
  return MountType(table, major(device), minor(device));
}

// ntfs-3g answers NTFS's own attribute for its files; other FUSE drivers
// have none.
bool IsNtfs3g(int fd) { return fgetxattr(fd, "system.ntfs_attrib", nullptr, 0) >= 0; }

class TPosixPlatform final : public TPlatform {
 public:
  TPosixPlatform() {
    // A closed standard output and a file size limit are reported like any
    // failed write, not by a kill.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    OccupyClosedStandardHandles();
    clock_gettime(CLOCK_REALTIME, &FStart);
    HandleInterruptions();
  }

  TStyle Style() const override { return TStyle::Posix; }
  TErrorCode DiskFullCode() const override { return ENOSPC; }

  void WriteOut(std::string_view text) override {
    if (TErrorCode error = WriteAll(STDOUT_FILENO, text)) RecordOutputError(error);
  }

  void WriteError(std::string_view text) override { WriteAll(STDERR_FILENO, text); }

  TErrorCode ReadIn(char* buffer, std::size_t capacity, std::size_t& got) override {
    return Transferred(Retrying([&] { return read(STDIN_FILENO, buffer, capacity); }), got);
  }

  bool StandardOutputFile(TFileId& id) override {
    struct stat status;
    if (fstat(STDOUT_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    id = InfoOf(status).id;
    return true;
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
    entry.info = InfoOf(status);
    return 0;
  }

  TErrorCode RemoveFile(const std::string& name) override {
    if (unlink(name.c_str()) != 0) return LastError();
    if (name == FFragmentName) gUnfinished = nullptr;
    return 0;
  }

  TErrorCode FreeSpace(const std::string& directory, std::int64_t& bytes) override {
    struct statvfs status;
    if (statvfs(Directory(directory), &status) != 0) return LastError();
    bytes = SaturatedProduct(status.f_bavail, status.f_frsize);
    return 0;
  }

  TErrorCode LargestFile(const std::string& directory, std::int64_t& bytes) override {
    struct statfs status;
    if (statfs(Directory(directory), &status) != 0) return LastError();
    std::string type;
    if (status.f_type == kFuseMagic) {
      struct stat place;
      if (stat(Directory(directory), &place) != 0) return LastError();
      type = FuseMountType(place.st_dev);
    }
    bytes = LinuxLargestFile(status.f_type, type);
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

  TErrorCode OpenSource(const std::string& name, TFileHandle& file, TFileInfo& info) override {
    int fd = -1;
    if (TErrorCode error = OpenDescribed(name, O_RDONLY, 0, fd, info)) return error;
    if (info.regular) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    file = fd;
    return 0;
  }

  TErrorCode OpenFragment(const std::string& name, std::uint32_t permissions, TFileHandle& file,
                          TFragmentOpen& found, TFileInfo& info) override {
    gUnfinished = nullptr;
    FFragmentName = name;
    // A new file needs no look at what it is: it is empty and no other file.
    gCreating = 1;
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  static_cast<mode_t>(permissions));
    int error = errno;
    if (fd >= 0) gUnfinished = FFragmentName.c_str();
    gCreating = 0;
    if (gDeferred) EndBySignal(gDeferred);
    if (fd >= 0) {
      found = TFragmentOpen::Created;
      file = FFragment = fd;
      return 0;
    }
    if (error != EEXIST) return static_cast<TErrorCode>(error);
    // O_CREAT still: a link to a missing file creates that file, as before.
    if (TErrorCode failed = OpenDescribed(name, O_WRONLY | O_CREAT, permissions, fd, info))
      return failed;
    found = TFragmentOpen::Existing;
    file = FFragment = fd;
    return 0;
  }

  void Claim(TFileHandle fragment) override {
    if (fragment == FFragment) gUnfinished = FFragmentName.c_str();
  }

  TErrorCode Describe(TFileHandle file, TFileInfo& info) override {
    struct stat status;
    if (fstat(Fd(file), &status) != 0) return LastError();
    info = InfoOf(status);
    return 0;
  }

  TErrorCode FileSize(TFileHandle file, std::int64_t& size) override {
    struct stat status;
    if (fstat(Fd(file), &status) != 0) return LastError();
    size = static_cast<std::int64_t>(status.st_size);
    return 0;
  }

  TErrorCode Reserve(TFileHandle fragment, std::int64_t& bytes) override {
    if (bytes == 0) return 0;
    // Free now that the file is there: its name may have taken a cluster for
    // its directory (FAT32, exFAT) or grown the MFT (NTFS).
    struct statvfs space;
    const bool measured = fstatvfs(Fd(fragment), &space) == 0;
    if (measured) bytes = std::min(bytes, SaturatedProduct(space.f_bavail, space.f_frsize));
    if (bytes == 0) return 0;
    // Beyond the file's size, so that the fragment's size stays what it holds.
    if (fallocate(Fd(fragment), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0) return 0;
    if (errno == ENOSPC || errno == EDQUOT) {
      // Whatever it did set aside before it failed goes back.
      if (ftruncate(Fd(fragment), 0) != 0) return LastError();
      return ENOSPC;
    }
    // Nothing can be set aside (ext2, FAT, exFAT and NTFS through FUSE, ...):
    // the file system's own blocks for the file come out of the free space.
    struct statfs kind;
    if (!measured || fstatfs(Fd(fragment), &kind) != 0) return 0;
    if (kind.f_type == kExt2Magic)
      bytes = std::min(bytes, IndirectBlockFit(space.f_bavail, space.f_frsize));
    else if (kind.f_type == kFuseMagic && IsNtfs3g(Fd(fragment)))
      bytes = std::min(bytes, NtfsFit(space.f_bavail, space.f_frsize, space.f_blocks));
    return 0;
  }

  TErrorCode Truncate(TFileHandle file, std::int64_t size) override {
    return ftruncate(Fd(file), static_cast<off_t>(size)) == 0 ? 0 : LastError();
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

  bool SetFileTimes(TFileHandle file, const TFileTimes& times) override {
    const timespec stamps[2] = {TimeSpec(times.lastAccess), TimeSpec(times.lastWrite)};
    return futimens(Fd(file), stamps) == 0;
  }

  TErrorCode Flush(TFileHandle file) override { return fsync(Fd(file)) == 0 ? 0 : LastError(); }

  TErrorCode Close(TFileHandle file) override {
    // Linux frees the descriptor even when close reports EINTR: never retry.
    if (close(Fd(file)) != 0 && errno != EINTR) return LastError();
    if (file == FFragment) {
      gUnfinished = nullptr;
      FFragment = -1;
    }
    return 0;
  }

 protected:
  void EndProcess(int status) override { std::exit(status); }

 private:
  static const char* Directory(const std::string& directory) {
    return directory.empty() ? "." : directory.c_str();
  }

  static TErrorCode WriteAll(int fd, std::string_view text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      ssize_t written = Retrying([&] { return write(fd, data, left); });
      if (written <= 0) return written < 0 ? LastError() : ENOSPC;
      data += written;
      left -= static_cast<std::size_t>(written);
    }
    return 0;
  }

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

  TFileInfo InfoOf(const struct stat& status) const {
    TFileInfo info;
    info.id = {static_cast<std::uint64_t>(status.st_dev),
               static_cast<std::uint64_t>(status.st_ino)};
    info.regular = S_ISREG(status.st_mode);
    info.size = info.regular ? static_cast<std::int64_t>(status.st_size) : 0;
    // Set-user-ID and the like never pass to a fragment.
    if (info.regular) info.permissions = status.st_mode & 0777;
    info.links = static_cast<std::uint32_t>(status.st_nlink);
    info.lastWrite = FileTime(status.st_mtim);
    constexpr std::int64_t kCoarsest = 2'000'000'000;  // FAT's 2 s
    info.recent = Nanoseconds(status.st_ctim) >= Nanoseconds(FStart) - kCoarsest;
    return info;
  }

  TErrorCode OpenDescribed(const std::string& name, int flags, std::uint32_t permissions, int& fd,
                           TFileInfo& info) const {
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

  timespec FStart{};
  // The fragment open for writing, and its name for an interruption.
  TFileHandle FFragment = -1;
  std::string FFragmentName;
};

}  // namespace

TPlatform& SystemPlatform() {
  static TPosixPlatform platform;
  return platform;
}

std::vector<std::string> SystemArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] != '\0') arguments.emplace_back(argv[i]);
  return arguments;
}

}  // namespace fendo
