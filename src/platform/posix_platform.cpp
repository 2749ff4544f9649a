// The platform on POSIX systems: errno codes, '/' paths, LF line ends.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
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
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "rules/saturated_arithmetic.h"
#include "rules/terminal_width.h"
#include "rules/volume_rules.h"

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

std::int64_t Nanoseconds(const timespec& time) {
  return SaturatedTime(static_cast<std::int64_t>(time.tv_sec), 1000000000, time.tv_nsec);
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

// The mount table's text; nothing where there is no /proc (a chroot).
std::optional<std::string> ReadMountTable() {
  int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // Large reads, so that a table of a few hundred mounts costs one read and
  // the one that finds its end, however many mounts come and go meanwhile.
  constexpr std::size_t kChunk = 65536;
  std::string table;
  for (ssize_t got = 1; got > 0;) {
    std::size_t had = table.size();
    table.resize(had + kChunk);
    got = Retrying([&] { return read(fd, table.data() + had, kChunk); });
    table.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
  }
  close(fd);
  return table;
}

// What statx tells of a file: its record as stat gives it, and the mount
// that holds it, which no device number tells (bind mounts share one,
// btrfs subvolumes show their own).
struct TStatus {
  struct stat record {};
  std::optional<std::uint64_t> mount;  // none before Linux 5.8
  bool mountRoot = false;              // a mount's root: bound over a name
};

// Of name relative to at, or with name empty of the file open at at.
int StatusOf(int at, const char* name, int flags, TStatus& status) {
  struct statx found {};
  if (*name == '\0') flags |= AT_EMPTY_PATH;
  if (statx(at, name, flags, STATX_BASIC_STATS | STATX_MNT_ID, &found) != 0) return -1;
  status = {};
  struct stat& record = status.record;
  record.st_dev = makedev(found.stx_dev_major, found.stx_dev_minor);
  record.st_ino = found.stx_ino;
  record.st_mode = found.stx_mode;
  record.st_nlink = found.stx_nlink;
  record.st_size = static_cast<off_t>(found.stx_size);
  auto time = [](const statx_timestamp& stamp) {
    timespec converted{};
    converted.tv_sec = static_cast<time_t>(stamp.tv_sec);
    converted.tv_nsec = static_cast<long>(stamp.tv_nsec);
    return converted;
  };
  record.st_atim = time(found.stx_atime);
  record.st_mtim = time(found.stx_mtime);
  record.st_ctim = time(found.stx_ctime);
  if ((found.stx_mask & STATX_MNT_ID) != 0) status.mount = found.stx_mnt_id;
  status.mountRoot =
      (found.stx_attributes_mask & found.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  return 0;
}

// --- Interruptions ------------------------------------------------------
// The handler may only use what is safe in a signal handler: it reads what
// the program publishes here of the unfinished fragment, unlinks it and ends
// the process by the signal.

// The unfinished fragment's name and its descriptor.
std::atomic<const char*> gUnfinished{nullptr};
std::atomic<int> gUnfinishedFd{-1};
// While a fragment is being created, the handler cannot tell whether the
// file exists yet: it leaves the signal to the creation, which follows it up.
volatile std::sig_atomic_t gCreating = 0;
volatile std::sig_atomic_t gDeferred = 0;
// What the handler writes to standard output first: the progress display's
// erasure and a line end, so that the shell's next line starts clean.
std::atomic<const char*> gLastWords{nullptr};
std::atomic<std::size_t> gLastWordsLength{0};

// A signal that the program itself may have caused: its memory may be
// corrupt, the names it published with it.
bool IsFault(int signal) {
  switch (signal) {
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGTRAP:
    case SIGSYS:
    case SIGABRT:
      return true;
    default:
      return false;
  }
}

// Whether the signal's default action ends the process: all but those that
// are ignored, stop or continue by default, and SIGKILL, which no program
// can catch.
bool EndsTheProcess(int signal) {
  switch (signal) {
    case SIGKILL:
    case SIGCHLD:
    case SIGCONT:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGURG:
    case SIGWINCH:
      return false;
    default:
      return true;
  }
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether name leads to the file open at fd.
bool LeadsTo(const char* name, int fd) {
  struct stat open, named;
  return fd >= 0 && fstat(fd, &open) == 0 && stat(name, &named) == 0 && SameFile(open, named);
}

// Removes the unfinished fragment, where its name still leads to the open
// file: a fragment that took its own name a moment before has none of that
// name any more, and after a fault corrupt memory must not make the handler
// remove some other file.
void RemoveUnfinished() {
  const char* name = gUnfinished.load();
  if (name != nullptr && LeadsTo(name, gUnfinishedFd.load())) unlink(name);
}

[[noreturn]] void EndBySignal(int signal) {
  RemoveUnfinished();
  // After a fault the text may be corrupt: no bytes of unknown memory go to
  // the terminal.
  if (const char* words = gLastWords.load(); words != nullptr && !IsFault(signal))
    if (write(STDOUT_FILENO, words, gLastWordsLength.load()) < 0) {
      // Nothing more can be done about it.
    }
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
  // A fault cannot wait: the instruction that caused it would run again.
  if (gCreating && !IsFault(signal)) {
    gDeferred = signal;
    return;
  }
  EndBySignal(signal);
}

// Holds every signal back while the handlers or the unfinished fragment
// change, so that no signal sees them half way.
class THeldSignals {
 public:
  THeldSignals() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &FBefore);
  }
  ~THeldSignals() { sigprocmask(SIG_SETMASK, &FBefore, nullptr); }
  THeldSignals(const THeldSignals&) = delete;
  THeldSignals& operator=(const THeldSignals&) = delete;

 private:
  sigset_t FBefore;
};

// Every signal that would end the process, the real-time ones too. A signal
// that the caller had ignored (nohup, a background job) stays ignored, and
// so do SIGPIPE and SIGXFSZ, ignored by then. The C library refuses the
// real-time signals that it keeps for itself, below SIGRTMIN.
void HandleInterruptions() {
  // One call a signal; one that was ignored is ignored again before any
  // signal comes through.
  THeldSignals held;
  struct sigaction handler {};
  handler.sa_handler = OnInterruption;
  handler.sa_flags = SA_RESTART;
  // No second signal interrupts the removal.
  sigfillset(&handler.sa_mask);
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    struct sigaction old {};
    if (EndsTheProcess(signal) && sigaction(signal, &handler, &old) == 0 &&
        old.sa_handler == SIG_IGN)
      sigaction(signal, &old, nullptr);
  }
}

// A local file system's syncfs writes all its files and entries at once,
// and a journaled one's also flushes the disk's cache; through FUSE or a
// network a flush of each goes further.
TDirectoryHold::TNameFlush NameFlushOf(std::string_view type) {
  using enum TDirectoryHold::TNameFlush;
  for (std::string_view journaled : {"ext3", "ext4", "xfs", "btrfs", "f2fs", "tmpfs", "overlay"})
    if (type == journaled) return Volume;
  return type == "vfat" || type == "msdos" ? VolumeAndDisk : FileAndDirectory;
}

// ntfs-3g answers NTFS's own attribute for its files; other FUSE drivers
// have none.
bool IsNtfs3g(int fd) { return fgetxattr(fd, "system.ntfs_attrib", nullptr, 0) >= 0; }

// Whether a file of sysfs holds "1".
bool HoldsOne(const std::string& name) {
  char first = 0;
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool one = read(fd, &first, 1) == 1 && first == '1';
  close(fd);
  return one;
}

// Whether the disk that holds the block device says it is removable, or
// hangs off USB or MMC: many sticks say removable 0. Devices of no disk
// (tmpfs, FUSE, overlay) are none.
bool RemovableDisk(dev_t device) {
  std::string node =
      "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
  char path[PATH_MAX];
  ssize_t length = readlink(node.c_str(), path, sizeof path - 1);
  if (length <= 0) return false;
  std::string place(path, static_cast<std::size_t>(length));
  if (place.find("/usb") != std::string::npos || place.find("/mmc") != std::string::npos)
    return true;
  // A partition's disk is its parent.
  return HoldsOne(node + "/removable") || HoldsOne(node + "/../removable");
}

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

  TErrorCode WriteOut(std::string_view text) override { return WriteAll(STDOUT_FILENO, text); }

  void WriteError(std::string_view text) override { WriteAll(STDERR_FILENO, text); }

  TErrorCode ReadIn(char* buffer, std::size_t capacity, std::size_t& got) override {
    return Transferred(Retrying([&] { return read(STDIN_FILENO, buffer, capacity); }), got);
  }

  bool InputWaiting() override {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, 0) > 0 && (input.revents & POLLIN) != 0;
  }

  bool StandardOutputFile(TFileHandle& file, TFileInfo& info) override {
    TStatus status;
    if (StatusOf(STDOUT_FILENO, "", 0, status) != 0 || !S_ISREG(status.record.st_mode))
      return false;
    file = STDOUT_FILENO;
    info = InfoOf(status, STDOUT_FILENO);
    return true;
  }

  int TerminalColumns() override {
    winsize size{};
    if (!isatty(STDOUT_FILENO) || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    // The one variable the program reads: a terminal that tells no width
    // leaves it to the user's COLUMNS.
    return TerminalWidth(size.ws_col, std::getenv("COLUMNS"));
  }

  void SetInterruptionText(std::string_view text) override {
    // Held back, so that the handler never sees a text half replaced.
    THeldSignals held;
    FLastWords.assign(text);
    gLastWordsLength = FLastWords.size();
    gLastWords = FLastWords.empty() ? nullptr : FLastWords.c_str();
  }

  std::int64_t Now() override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  }

  TErrorCode LookUp(const std::string& name, TLook look, TEntry& entry) override {
    entry = {};
    TStatus status;
    // One look where the name is no link, as a rule.
    int looked = look == TLook::Kind
                     ? stat(name.c_str(), &status.record)
                     : StatusOf(AT_FDCWD, name.c_str(), AT_SYMLINK_NOFOLLOW, status);
    if (looked == 0 && S_ISLNK(status.record.st_mode)) {
      entry.link = true;
      looked = StatusOf(AT_FDCWD, name.c_str(), 0, status);
    }
    if (looked != 0 && errno == ENAMETOOLONG) entry.refused = ENAMETOOLONG;
    if (looked != 0)
      return errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG ? 0 : LastError();
    entry.kind = S_ISDIR(status.record.st_mode) ? TEntryKind::Directory : TEntryKind::File;
    if (look == TLook::File) entry.info = InfoOf(status, -1, name.c_str());
    return 0;
  }

  TErrorCode RemoveFile(const std::string& name) override {
    return unlink(name.c_str()) == 0 ? 0 : LastError();
  }

  TErrorCode FreeSpace(const std::string& directory, std::int64_t& bytes) override {
    struct statvfs status;
    if (statvfs(Directory(directory), &status) != 0) return LastError();
    bytes = SaturatedProduct(status.f_bavail, status.f_frsize);
    return 0;
  }

  // fusefat's, below FAT's own.
  std::int64_t LowestFileLimit() const override { return kFusefatLargestFile; }

  TErrorCode LargestFile(const std::string& directory, std::int64_t& bytes) override {
    struct statfs status;
    if (statfs(Directory(directory), &status) != 0) return LastError();
    std::string type;
    // statfs shows FUSE alone: the mount table names the driver.
    if (status.f_type == kFuseMagic) {
      TStatus place;
      if (StatusOf(AT_FDCWD, Directory(directory), 0, place) != 0) return LastError();
      if (const TMount* mount = place.mount ? MountOf(*place.mount) : nullptr) type = mount->type;
    }
    bytes = LinuxLargestFile(status.f_type, type);
    return 0;
  }

  // Linux keeps no creation time that a program could set.
  TErrorCode GetFileTimes(const std::string& name, TFileTimes& times) override {
    struct stat status;
    if (stat(name.c_str(), &status) != 0) return LastError();
    times.lastAccess = FileTime(status.st_atim);
    times.lastWrite = FileTime(status.st_mtim);
    return 0;
  }

  TErrorCode OpenSource(const std::string& name, TFileHandle& file, TFileInfo& info) override {
    int fd = -1;
    if (TErrorCode error = OpenDescribed(name, O_RDONLY, 0, fd, info)) return error;
    if (info.regular) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    file = fd;
    return 0;
  }

  TErrorCode CreateFragment(const std::string& name, std::uint32_t permissions, bool exact,
                            TFileHandle& file, bool& taken) override {
    Finished();
    FFragmentName = name;
    // The handler cannot tell whether the file is there yet: a signal waits
    // until it is known as unfinished.
    gCreating = 1;
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  static_cast<mode_t>(permissions));
    int error = errno;
    if (fd >= 0) Unfinished(fd);
    gCreating = 0;
    if (gDeferred) EndBySignal(gDeferred);
    taken = fd < 0 && error == EEXIST;
    if (fd < 0) return static_cast<TErrorCode>(error);
    // The old file's bits, as an overwrite in place kept them.
    if (exact) fchmod(fd, static_cast<mode_t>(permissions));
    file = fd;
    return 0;
  }

  // Signals are not held: the handler finds the temporary name gone.
  TErrorCode NameFragment(TFileHandle file, const std::string& from, const std::string& to,
                          bool& taken) override {
    int renamed = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system that knows no such rename (FUSE drivers, 9p, NFS): a
      // look, then a plain rename. A name that turns up in between is lost
      // to the fragment, as on any such volume.
      struct stat there;
      if (lstat(to.c_str(), &there) == 0)
        errno = EEXIST;
      else if (errno == ENOENT)
        renamed = rename(from.c_str(), to.c_str());
    }
    taken = renamed != 0 && errno == EEXIST;
    if (renamed != 0) return LastError();
    if (Fd(file) == gUnfinishedFd.load()) Finished();
    return 0;
  }

  TErrorCode Discard(TFileHandle fragment, std::string& left) override {
    THeldSignals held;
    close(Fd(fragment));
    TErrorCode error = 0;
    if (gUnfinished.load() != nullptr && Fd(fragment) == gUnfinishedFd.load() &&
        unlink(FFragmentName.c_str()) != 0) {
      error = LastError();
      left = FFragmentName;
    }
    if (Fd(fragment) == gUnfinishedFd.load()) Finished();
    return error;
  }

  TErrorCode OpenDevice(const std::string& name, TFileHandle& file) override {
    // Not waiting for a reader: a FIFO put there meanwhile is refused.
    int fd = open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return LastError();
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) {
      close(fd);
      return ENXIO;
    }
    // A character device waits as a writer does.
    fcntl(fd, F_SETFL, 0);
    file = fd;
    return 0;
  }

  TErrorCode MayWrite(const std::string& name, const TEntry& found) override {
    if (found.kind == TEntryKind::Directory) return EISDIR;
    // A socket refuses a writer.
    if (!found.info.regular && found.info.device == TDevice::None) return ENXIO;
    return faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : LastError();
  }

  TErrorCode LinkTarget(const std::string& name, std::string& target) override {
    target = name;
    // As many links as the kernel follows.
    for (int step = 0; step < 40; ++step) {
      char path[PATH_MAX];
      ssize_t length = readlink(target.c_str(), path, sizeof path);
      // No link (EINVAL), or nothing there yet: the name the file takes.
      if (length < 0) return errno == EINVAL || errno == ENOENT ? 0 : LastError();
      if (static_cast<std::size_t>(length) == sizeof path) return ENAMETOOLONG;
      std::string next(path, static_cast<std::size_t>(length));
      std::size_t slash = target.rfind('/');
      // A relative target is relative to the link's own directory.
      target =
          next[0] == '/' || slash == std::string::npos ? next : target.substr(0, slash + 1) + next;
    }
    return ELOOP;
  }

  TErrorCode HoldDirectory(const std::string& directory, TDirectoryHold& hold) override {
    int fd = open(Directory(directory), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LastError();
    hold = {};
    hold.handle = fd;
    // Shared by the runs that hold it; exclusive for a run that finds it
    // held by none, until it has taken their left-overs away.
    hold.alone = flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!hold.alone) Retrying([&] { return flock(fd, LOCK_SH); });
    TStatus status;
    struct statvfs space;
    if (StatusOf(fd, "", 0, status) == 0 && fstatvfs(fd, &space) == 0) {
      const TVolume& volume = VolumeOf(status, fd, nullptr);
      hold.volume = volume.rules;
      hold.nameFlush = NameFlushOf(volume.type);
      // A FAT root is the volume's first inode.
      hold.renameRoom = RenameRoom(volume.type, status.record.st_ino == 1, space.f_blocks,
                                   static_cast<std::int64_t>(space.f_bsize));
    }
    return 0;
  }

  void ShareDirectory(const TDirectoryHold& hold) override {
    if (hold.alone) flock(Fd(hold.handle), LOCK_SH);
  }

  TErrorCode ListDirectory(const std::string& directory, std::vector<std::string>& names) override {
    DIR* listing = opendir(Directory(directory));
    if (listing == nullptr) return LastError();
    errno = 0;
    while (const dirent* entry = readdir(listing)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
    }
    TErrorCode error = LastError();
    closedir(listing);
    return error;
  }

  TErrorCode RemoveLeftOver(const std::string& name) override {
    int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return LastError();
    struct stat open, named;
    TErrorCode error = 0;
    if (fstat(fd, &open) != 0 || lstat(name.c_str(), &named) != 0)
      error = LastError();
    else if (!S_ISREG(open.st_mode) || open.st_nlink != 1 || !SameFile(open, named) ||
             open.st_size != named.st_size ||
             Nanoseconds(open.st_mtim) != Nanoseconds(named.st_mtim))
      error = EBUSY;  // not the file found, or a file of more names than one
    else if (unlink(name.c_str()) != 0)
      error = LastError();
    close(fd);
    return error;
  }

  TErrorCode Describe(TFileHandle file, TFileInfo& info) override {
    TStatus status;
    if (StatusOf(Fd(file), "", 0, status) != 0) return LastError();
    info = InfoOf(status, Fd(file));
    return 0;
  }

  TErrorCode OpenToLook(const std::string& name, TFileHandle& file, TFileInfo& info) override {
    int fd = -1;
    // O_NOATIME is for the file's owner (and root) only.
    TErrorCode error = OpenDescribed(name, O_RDONLY | O_NONBLOCK | O_NOATIME, 0, fd, info);
    if (error == EPERM) error = OpenDescribed(name, O_RDONLY | O_NONBLOCK, 0, fd, info);
    if (error != 0) return error;
    file = fd;
    return 0;
  }

  TErrorCode ReadAt(TFileHandle file, std::int64_t offset, void* buffer, std::size_t count,
                    std::size_t& got) override {
    return Transferred(
        Retrying([&] { return pread(Fd(file), buffer, count, static_cast<off_t>(offset)); }), got);
  }

  TErrorCode ResolveDirectory(const std::string& directory, std::string& path) override {
    int fd = open(Directory(directory), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LastError();
    TErrorCode error = Resolve(fd, path);
    close(fd);
    return error;
  }

  // The kernel knows the path an open file was reached by; the mount that
  // holds the file tells which part of it lies within the file's volume.
  TErrorCode Resolve(TFileHandle file, std::string& path) override {
    std::string link = "/proc/self/fd/" + std::to_string(Fd(file));
    std::string target(4096, '\0');
    ssize_t length = readlink(link.c_str(), target.data(), target.size());
    if (length < 0) return LastError();
    if (static_cast<std::size_t>(length) >= target.size()) return ENAMETOOLONG;
    target.resize(static_cast<std::size_t>(length));
    // Pipes and sockets have no path.
    if (target.empty() || target[0] != '/') return ENOENT;
    TStatus status;
    if (StatusOf(Fd(file), "", 0, status) != 0) return LastError();
    // A mount of another namespace is none of this table's.
    const TMount* mount = status.mount ? MountOf(*status.mount) : nullptr;
    std::optional<std::string> inside = mount ? PathInVolume(*mount, target) : std::nullopt;
    if (!inside) return ENOENT;
    path = std::move(*inside);
    return 0;
  }

  bool ResolvesNames() override { return access("/proc/self/fd", F_OK) == 0; }

  TRoom Reserve(TFileHandle fragment, std::int64_t bytes, std::int64_t keep) override {
    if (bytes == 0) return {};
    // Free now that the file is there: its name may have taken a cluster for
    // its directory (FAT32, exFAT) or grown the MFT (NTFS).
    struct statvfs space;
    const bool measured = fstatvfs(Fd(fragment), &space) == 0;
    TFreeRoom free;
    if (measured) free.bytes = SaturatedProduct(space.f_bavail, space.f_frsize);
    if (free.bytes) bytes = RoomWithin(bytes, *free.bytes, keep);
    if (bytes == 0) return {};
    // Beyond the file's size, so that the fragment's size stays what it holds.
    if (fallocate(Fd(fragment), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0)
      return {0, false, bytes};
    if (errno == ENOSPC || errno == EDQUOT) {
      // Whatever it did set aside before it failed goes back.
      if (ftruncate(Fd(fragment), 0) != 0) return {LastError()};
      return {0, true};
    }
    // Nothing can be set aside (ext2, FAT, exFAT and NTFS through FUSE, ...):
    // the file system's own blocks for the file come out of the free space.
    struct statfs kind;
    if (measured && fstatfs(Fd(fragment), &kind) == 0) {
      if (kind.f_type == kExt2Magic)
        free.map = TBlockMap::IndirectBlocks;
      else if (kind.f_type == kFuseMagic && IsNtfs3g(Fd(fragment)))
        free.map = TBlockMap::NtfsRuns;
      free.freeBlocks = space.f_bavail;
      free.blockSize = space.f_frsize;
      free.totalBlocks = space.f_blocks;
    }
    return {0, false, bytes, free};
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

  TErrorCode SetFileTimes(TFileHandle file, const TFileTimes& times) override {
    const timespec stamps[2] = {TimeSpec(times.lastAccess), TimeSpec(times.lastWrite)};
    return futimens(Fd(file), stamps) == 0 ? 0 : LastError();
  }

  TErrorCode Flush(TFileHandle file) override { return fsync(Fd(file)) == 0 ? 0 : LastError(); }

  // One flush of the volume puts the name and the file on the medium at
  // once, where a flush of each costs the disk a flush of its cache each.
  // Some file systems keep no entries a program could flush.
  TErrorCode FlushName(TFileHandle file, const TDirectoryHold& hold) override {
    using enum TDirectoryHold::TNameFlush;
    if (hold.nameFlush != FileAndDirectory && syncfs(Fd(hold.handle)) != 0) return LastError();
    if (hold.nameFlush == Volume) return 0;
    if (hold.nameFlush == FileAndDirectory && fsync(Fd(file)) != 0) return LastError();
    return fsync(Fd(hold.handle)) == 0 || errno == EINVAL ? 0 : LastError();
  }

  TErrorCode FlushVolumes() override {
    sync();
    return 0;
  }

  TErrorCode Close(TFileHandle file) override {
    // Linux frees the descriptor even when close reports EINTR: never retry.
    return close(Fd(file)) != 0 && errno != EINTR ? LastError() : 0;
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

  // A volume as its mount's type names it, and what its records tell.
  struct TVolume {
    std::string type;
    TVolumeRules rules;
  };

  // The mount of id, from the table as last read, which is read anew where
  // it lacks it (a medium mounted meanwhile); nothing where no table lists
  // it. A pointer that stays good until the table is read anew.
  const TMount* MountOf(std::uint64_t id) {
    if (const TMount* mount = MountById(FMounts, id)) return mount;
    std::optional<std::string> text = ReadMountTable();
    FNoMountTable = !text;
    if (!text) return nullptr;
    FMounts = MountTable(*text);
    return MountById(FMounts, id);
  }

  // A volume, learned once in the run from the file of status at fd or
  // name: by the mount that holds it, whose own type decides.
  const TVolume& VolumeOf(const TStatus& status, int fd, const char* name) {
    // Without a mount id (Linux before 5.8) the file is known by its device.
    const std::uint64_t key = status.mount ? *status.mount : kNoMount | status.record.st_dev;
    auto known = FVolumes.find(key);
    if (known != FVolumes.end()) return known->second;
    TVolume volume;
    if (const TMount* mount = status.mount ? MountOf(*status.mount) : nullptr) {
      volume = Learn(TMount(*mount));
    } else if (!status.mount || FNoMountTable) {
      // A mount that no table can name (no /proc): a disk's volume by the
      // type statfs tells; any other stays unknown.
      struct statfs kind;
      int looked = fd >= 0 ? fstatfs(fd, &kind) : statfs(name, &kind);
      const char* type = looked == 0 && major(status.record.st_dev) != 0
                             ? LinuxDiskType(static_cast<std::int64_t>(kind.f_type))
                             : nullptr;
      if (type != nullptr)
        volume = {type, PosixVolumeRules(type, RemovableDisk(status.record.st_dev))};
    }
    return FVolumes.emplace(key, std::move(volume)).first->second;
  }

  TVolume Learn(const TMount& mount) {
    TVolume volume{mount.type, {}};
    TFuseDriver driver = TFuseDriver::Unknown;
    bool image = false;
    if (mount.type == "fuseblk" || mount.type == "fuse") {
      driver = FuseDriver(mount);
      struct stat source;
      image = mount.source[0] == '/' && stat(mount.source.c_str(), &source) == 0 &&
              (S_ISREG(source.st_mode) || S_ISBLK(source.st_mode));
    }
    volume.rules = PosixVolumeRules(mount.type, RemovableDisk(makedev(mount.major, mount.minor)),
                                    driver, image);
    if (mount.type == "overlay") volume.rules.layers = Layers(mount);
    return volume;
  }

  // The mount table names no driver of a plain FUSE mount, and ntfs-3g and
  // lowntfs-3g show the same options: NTFS's bitmap file in the volume's
  // root tells NTFS (its record 6, which answers NTFS's own attribute; a
  // mount of a subdirectory has none), and the bitmap's name in other
  // letters whether the driver ignores case.
  static TFuseDriver FuseDriver(const TMount& mount) {
    const std::string root = mount.point == "/" ? "" : mount.point;
    const std::string bitmap = root + "/$Bitmap";
    TStatus status;
    if (StatusOf(AT_FDCWD, bitmap.c_str(), AT_SYMLINK_NOFOLLOW, status) != 0 ||
        status.mount != mount.id || status.record.st_ino != 6 ||
        getxattr(bitmap.c_str(), "system.ntfs_attrib", nullptr, 0) < 0)
      return TFuseDriver::Unknown;
    if (StatusOf(AT_FDCWD, (root + "/$BITMAP").c_str(), AT_SYMLINK_NOFOLLOW, status) == 0)
      return TFuseDriver::NtfsFoldsCase;
    return errno == ENOENT ? TFuseDriver::NtfsCaseSensitive : TFuseDriver::Unknown;
  }

  // The directories of an overlay's layers within their own volumes, where
  // each one names a directory of this namespace on a volume of files of
  // its own that is no part of the overlay (a container's root overlay
  // names its host's directories); nothing otherwise.
  std::shared_ptr<const std::vector<std::string>> Layers(const TMount& overlay) {
    std::optional<std::vector<std::string>> layers = OverlayLayers(overlay.options);
    if (!layers) return nullptr;
    auto inside = std::make_shared<std::vector<std::string>>();
    for (const std::string& layer : *layers) {
      int fd = open(layer.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) return nullptr;
      TStatus status;
      const TMount* mount =
          StatusOf(fd, "", 0, status) == 0 && status.mount ? MountOf(*status.mount) : nullptr;
      bool known = mount != nullptr && mount->id != overlay.id &&
                   !IsWithin(mount->point, overlay.point) && PosixVolumeRules(mount->type).ownFiles;
      std::string path;
      known = known && Resolve(fd, path) == 0;
      close(fd);
      if (!known) return nullptr;
      inside->push_back(std::move(path));
    }
    return inside;
  }

  TFileInfo InfoOf(const TStatus& found, int fd, const char* name = nullptr) {
    const struct stat& status = found.record;
    TFileInfo info;
    info.id = {static_cast<std::uint64_t>(status.st_dev),
               static_cast<std::uint64_t>(status.st_ino)};
    info.volume = VolumeOf(found, fd, name).rules;
    info.mountRoot = found.mountRoot;
    info.regular = S_ISREG(status.st_mode);
    if (S_ISFIFO(status.st_mode)) info.device = TDevice::Fifo;
    if (S_ISBLK(status.st_mode)) info.device = TDevice::Block;
    if (S_ISCHR(status.st_mode)) info.device = TDevice::Character;
    info.size = info.regular ? static_cast<std::int64_t>(status.st_size) : 0;
    // Set-user-ID and the like never pass to a fragment.
    if (info.regular) info.permissions = status.st_mode & 0777;
    info.links = static_cast<std::uint32_t>(status.st_nlink);
    info.lastWrite = Nanoseconds(status.st_mtim);
    info.recent = MayBeWrittenSince(info.volume, Nanoseconds(status.st_ctim), Nanoseconds(FStart));
    return info;
  }

  // Published for the handler: the fragment at fd is not finished.
  void Unfinished(int fd) {
    gUnfinishedFd = fd;
    gUnfinished = FFragmentName.c_str();
  }

  // Nothing for the handler to remove.
  static void Finished() {
    gUnfinished = nullptr;
    gUnfinishedFd = -1;
  }

  TErrorCode OpenDescribed(const std::string& name, int flags, std::uint32_t permissions, int& fd,
                           TFileInfo& info) {
    fd = open(name.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(permissions));
    if (fd < 0) return LastError();
    TStatus status;
    if (StatusOf(fd, "", 0, status) == 0) {
      info = InfoOf(status, fd);
      return 0;
    }
    TErrorCode error = LastError();
    close(fd);
    return error;
  }

  timespec FStart{};
  // By mount id; by device behind kNoMount where the kernel tells no mount.
  static constexpr std::uint64_t kNoMount = std::uint64_t{1} << 63;
  std::map<std::uint64_t, TVolume> FVolumes;
  std::vector<TMount> FMounts;
  bool FNoMountTable = false;
  // The unfinished fragment's name, for an interruption and for Discard.
  std::string FFragmentName;
  std::string FLastWords;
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
