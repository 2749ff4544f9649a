// The platform on Windows: kernel32 calls, GetLastError codes, '\' and ':'
// paths, CR LF line ends.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "rules/command_line.h"
#include "rules/saturated_arithmetic.h"
#include "rules/volume_rules.h"

namespace fendo {

namespace {

TErrorCode LastError() { return static_cast<TErrorCode>(GetLastError()); }

// Codes that say no file can be at a name. A drive without its medium is
// one: the operator inserts the diskette while the question waits.
bool IsNoSuchName(TErrorCode error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return true;
    default:
      return false;
  }
}

HANDLE Handle(TFileHandle file) { return reinterpret_cast<HANDLE>(file); }

// The directory part of a name, with its separator: "" for the current one.
std::string DirectoryOf(const std::string& name) { return DirectoryPartOf(name, TStyle::Windows); }

DWORD ClampToDword(std::size_t count) {
  constexpr std::size_t kMax = std::numeric_limits<DWORD>::max();
  return static_cast<DWORD>(count < kMax ? count : kMax);
}

std::int64_t Count(const FILETIME& time) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(time.dwHighDateTime) << 32 |
                                   time.dwLowDateTime);
}

FILETIME FileTime(const TFileTime& time) {
  auto bits = static_cast<std::uint64_t>(time.count);
  return {static_cast<DWORD>(bits), static_cast<DWORD>(bits >> 32)};
}

// The program's start in file time.
std::int64_t FileTimeNow() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return Count(now);
}

// Pipes and devices have no file index. Volume serials have 32 bits and no
// two open handles share a value, so this id matches no other file.
TFileId StreamId(HANDLE handle) {
  return {std::numeric_limits<std::uint64_t>::max(),
          static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle))};
}

// File times count 100 ns from 1601; the guards compare nanoseconds from
// 1970.
std::int64_t UnixNanoseconds(const FILETIME& time) {
  constexpr std::int64_t k1601To1970 = 116444736000000000;
  return SaturatedTime(Count(time) - k1601To1970, 100, 0);
}

// What GetFinalPathNameByHandleW gives, as UTF-8.
TErrorCode FinalPath(HANDLE handle, DWORD flags, std::string& path) {
  std::wstring wide(MAX_PATH, L'\0');
  for (;;) {
    DWORD length =
        GetFinalPathNameByHandleW(handle, wide.data(), static_cast<DWORD>(wide.size()), flags);
    if (length == 0) return LastError();
    if (length < wide.size()) {
      wide.resize(length);
      break;
    }
    wide.resize(length + 1);
  }
  // Characters UTF-8 cannot take are replaced: the conversion never fails.
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                  0, nullptr, nullptr);
  path.assign(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), path.data(), bytes,
                      nullptr, nullptr);
  return 0;
}

TErrorCode WriteAll(HANDLE output, std::string_view text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    DWORD written = 0;
    if (!WriteFile(output, data, ClampToDword(left), &written, nullptr)) return LastError();
    // A write that takes nothing would be repeated for ever.
    if (written == 0) return ERROR_DISK_FULL;
    data += written;
    left -= written;
  }
  return 0;
}

class TWin32Platform;
TWin32Platform* gPlatform = nullptr;

BOOL WINAPI OnInterruption(DWORD event);

class TWin32Platform final : public TPlatform {
 public:
  TWin32Platform()
      : FStart(FileTimeNow()),
        // Wine's drive types and file system names are not the medium's.
        FWine(GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr) {
    InitializeCriticalSection(&FFragmentLock);
    gPlatform = this;
    SetConsoleCtrlHandler(OnInterruption, TRUE);
  }

  TStyle Style() const override { return TStyle::Windows; }

  // A handle of a name that was opened as a file is no stream: Wine reads a
  // file to tell its type, which would move its access time.
  TErrorCode DescribeHandle(HANDLE handle, TFileInfo& info, bool mayBeStream = true) {
    info = {};
    if (mayBeStream) {
      // A handle of no type at all is none that is open.
      SetLastError(NO_ERROR);
      DWORD type = GetFileType(handle);
      if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return LastError();
      if (type != FILE_TYPE_DISK) {
        info.id = StreamId(handle);
        return 0;
      }
    }
    BY_HANDLE_FILE_INFORMATION file;
    if (!GetFileInformationByHandle(handle, &file)) return LastError();
    info.id = {FWine ? WineVolume(handle) : file.dwVolumeSerialNumber,
               static_cast<std::uint64_t>(file.nFileIndexHigh) << 32 | file.nFileIndexLow};
    info.volume = RulesOf(handle, file.dwVolumeSerialNumber);
    info.regular = !(file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    if (info.regular)
      info.size = static_cast<std::int64_t>(static_cast<std::uint64_t>(file.nFileSizeHigh) << 32 |
                                            file.nFileSizeLow);
    info.links = file.nNumberOfLinks;
    info.lastWrite = UnixNanoseconds(file.ftLastWriteTime);
    // The change time moves with every write and with every stamp set.
    FILE_BASIC_INFO basic;
    std::int64_t changed = Count(file.ftLastWriteTime);
    if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
      changed = std::max<std::int64_t>(changed, basic.ChangeTime.QuadPart);
    // In nanoseconds from the start: counts from 1601 overflow as such.
    info.recent = MayBeWrittenSince(info.volume, (changed - FStart) * 100, 0);
    return 0;
  }

  // A volume's rules, learned once in the run by its serial number.
  const TVolumeRules& RulesOf(HANDLE handle, DWORD serial) {
    auto known = FVolumes.find(serial);
    if (known != FVolumes.end()) return known->second;
    wchar_t system[MAX_PATH + 1] = L"";
    GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, nullptr, system,
                                  MAX_PATH + 1);
    std::string name;
    for (const wchar_t* c = system; *c != 0; ++c) name += static_cast<char>(*c < 128 ? *c : '?');
    // Only a file on a network share tells its protocol.
    FILE_REMOTE_PROTOCOL_INFO protocol;
    bool remote =
        GetFileInformationByHandleEx(handle, FileRemoteProtocolInfo, &protocol, sizeof protocol);
    // Wine's drive types tell nothing of the medium: not asked for there.
    bool removable = !FWine && DriveType(handle) == DRIVE_REMOVABLE;
    return FVolumes.emplace(serial, WindowsVolumeRules(name, remote, removable, FWine))
        .first->second;
  }

  // Wine gives every Linux mount of a drive the drive's serial number (Z:
  // shows them all under 0), and their file numbers repeat from mount to
  // mount: the mount that Wine resolves the file on is its volume. A file
  // whose mount cannot be told shares its volume with no other. Learned
  // once for the source, which the run describes again as it grows.
  std::uint64_t WineVolume(HANDLE handle) {
    if (auto kept = FWineVolumeOf.find(handle); kept != FWineVolumeOf.end()) return kept->second;
    std::string full, inVolume;
    std::optional<std::string> mount;
    if (FinalPath(handle, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS, full) == 0 &&
        FinalPath(handle, FILE_NAME_NORMALIZED | VOLUME_NAME_NONE, inVolume) == 0)
      mount = WineVolumeOf(full, inVolume);
    // Above every serial number of 32 bits.
    const std::uint64_t next = (std::uint64_t{1} << 32) + FWineMounts.size() + FWineUnknown;
    if (!mount) {
      ++FWineUnknown;
      return next;
    }
    return FWineMounts.emplace(*mount, next).first->second;
  }

  // Keeps what the source's handle was found to be.
  void Keep(HANDLE handle, const TFileInfo& info) {
    if (FWine) FWineVolumeOf[handle] = info.id.volume;
  }

  // The type of the drive that an open file lies on.
  static UINT DriveType(HANDLE handle) {
    std::string path;
    if (FinalPath(handle, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS, path) != 0) return DRIVE_UNKNOWN;
    std::wstring wide(path.begin(), path.end());
    std::wstring root(wide.size() + 1, L'\0');
    if (!GetVolumePathNameW(wide.c_str(), root.data(), static_cast<DWORD>(root.size())))
      return DRIVE_UNKNOWN;
    return GetDriveTypeW(root.c_str());
  }

  TErrorCode WriteOut(std::string_view text) override {
    return WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), text);
  }

  void WriteError(std::string_view text) override {
    WriteAll(GetStdHandle(STD_ERROR_HANDLE), text);
  }

  // A closed pipe and a missing handle end the input (Wine gives a closed
  // descriptor as a handle that cannot be read at all); other failures are
  // failures.
  TErrorCode ReadIn(char* buffer, std::size_t capacity, std::size_t& got) override {
    DWORD result = 0;
    got = 0;
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, ClampToDword(capacity), &result,
                  nullptr)) {
      TErrorCode error = LastError();
      bool ended = error == ERROR_BROKEN_PIPE || error == ERROR_INVALID_HANDLE ||
                   error == ERROR_INVALID_FUNCTION;
      return ended ? 0 : error;
    }
    got = result;
    return 0;
  }

  // A file's bytes are there, a pipe tells what it holds; a console is
  // typed at by someone.
  bool InputWaiting() override {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    switch (GetFileType(input)) {
      case FILE_TYPE_DISK:
        return true;
      case FILE_TYPE_PIPE: {
        DWORD available = 0;
        return PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) && available > 0;
      }
      default:
        return false;
    }
  }

  // The window's width, or the buffer's where that is narrower: the buffer's
  // lines wrap.
  int TerminalColumns() override {
    CONSOLE_SCREEN_BUFFER_INFO console;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &console)) return 0;
    int window = console.srWindow.Right - console.srWindow.Left + 1;
    return std::max(0, std::min<int>(window, console.dwSize.X));
  }

  void SetInterruptionText(std::string_view text) override {
    EnterCriticalSection(&FFragmentLock);
    FLastWords.assign(text);
    LeaveCriticalSection(&FFragmentLock);
  }

  std::int64_t Now() override { return static_cast<std::int64_t>(GetTickCount64()); }

  bool StandardOutputFile(TFileHandle& file, TFileInfo& info) override {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (DescribeHandle(output, info) != 0 || !info.regular) return false;
    file = reinterpret_cast<TFileHandle>(output);
    return true;
  }

  TErrorCode LookUp(const std::string& name, TLook look, TEntry& entry) override {
    entry = {};
    DWORD attributes = GetFileAttributesA(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      TErrorCode error = LastError();
      return IsNoSuchName(error) ? 0 : error;
    }
    entry.kind = attributes & FILE_ATTRIBUTE_DIRECTORY ? TEntryKind::Directory : TEntryKind::File;
    entry.link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (look == TLook::Kind) return 0;
    // Attributes only and every sharing mode, so that a file open elsewhere
    // still answers; backup semantics lets directories be opened too.
    HANDLE handle = CreateFileA(name.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    TErrorCode error = DescribeHandle(handle, entry.info, false);
    // Which names are devices (NUL, COM1, AUX.txt, ...) depends on the
    // Windows version: the handle tells, where it tells no file.
    if (error != 0 && GetFileType(handle) == FILE_TYPE_CHAR) {
      entry.info = {};
      entry.info.id = StreamId(handle);
      entry.info.device = TDevice::Windows;
      error = 0;
    }
    CloseHandle(handle);
    return error;
  }

  TErrorCode RemoveFile(const std::string& name) override {
    return DeleteFileA(name.c_str()) ? 0 : LastError();
  }

  TErrorCode FreeSpace(const std::string& directory, std::int64_t& bytes) override {
    ULARGE_INTEGER freeToCaller;
    if (!GetDiskFreeSpaceExA(directory.empty() ? nullptr : directory.c_str(), &freeToCaller,
                             nullptr, nullptr))
      return LastError();
    bytes = static_cast<std::int64_t>(
        std::min<ULONGLONG>(freeToCaller.QuadPart, std::numeric_limits<std::int64_t>::max()));
    return 0;
  }

  // No volume Windows mounts takes less than FAT.
  std::int64_t LowestFileLimit() const override { return kFatLargestFile; }

  // The volume of a directory, also of a folder that another volume is
  // mounted on, names its file system. The directory is opened as any name
  // is, so that a path of any length reaches its volume. Where it cannot be
  // told, no limit is known: a write beyond the real one fails as any failed
  // write does.
  TErrorCode LargestFile(const std::string& directory, std::int64_t& bytes) override {
    bytes = std::numeric_limits<std::int64_t>::max();
    HANDLE handle = CreateFileA(directory.empty() ? "." : directory.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    wchar_t system[MAX_PATH + 1];
    bool named = GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, nullptr,
                                               system, MAX_PATH + 1);
    CloseHandle(handle);
    // File system names are ASCII.
    if (named) bytes = LargestFileOf(std::string(system, system + wcslen(system)));
    return 0;
  }

  TErrorCode GetFileTimes(const std::string& name, TFileTimes& times) override {
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    FILETIME creation, lastAccess, lastWrite;
    TErrorCode error = GetFileTime(handle, &creation, &lastAccess, &lastWrite) ? 0 : LastError();
    CloseHandle(handle);
    if (error == 0) times = {{Count(creation), 0}, {Count(lastAccess), 0}, {Count(lastWrite), 0}};
    return error;
  }

  TErrorCode OpenSource(const std::string& name, TFileHandle& file, TFileInfo& info) override {
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    if (TErrorCode error = DescribeHandle(handle, info)) {
      CloseHandle(handle);
      return error;
    }
    Keep(handle, info);
    file = reinterpret_cast<TFileHandle>(handle);
    return 0;
  }

  // Windows keeps the permissions that a new file inherits. Without
  // FILE_SHARE_DELETE no other run takes the file for a left-over, and
  // DELETE access lets it be renamed through its handle.
  TErrorCode CreateFragment(const std::string& name, std::uint32_t, bool, TFileHandle& file,
                            bool& taken) override {
    // An interruption waits until a new file is known as unfinished.
    EnterCriticalSection(&FFragmentLock);
    FUnfinished = false;
    FFragmentName = name;
    HANDLE handle =
        CreateFileA(name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    TErrorCode error = handle == INVALID_HANDLE_VALUE ? LastError() : 0;
    if (error == 0) {
      FFragment = handle;
      FUnfinished = true;
    }
    LeaveCriticalSection(&FFragmentLock);
    taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    if (error == 0) file = reinterpret_cast<TFileHandle>(handle);
    return error;
  }

  // Renamed through its handle, which no other program may delete meanwhile;
  // the new name is a full path.
  TErrorCode NameFragment(TFileHandle file, const std::string&, const std::string& to,
                          bool& taken) override {
    std::wstring target;
    if (TErrorCode error = FullPath(to, target)) return error;
    const std::size_t bytes = target.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes, 0);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(bytes);
    std::memcpy(rename->FileName, target.data(), bytes);
    EnterCriticalSection(&FFragmentLock);
    TErrorCode error = SetFileInformationByHandle(Handle(file), FileRenameInfo, rename,
                                                  static_cast<DWORD>(buffer.size()))
                           ? 0
                           : LastError();
    if (error == 0 && Handle(file) == FFragment) {
      FUnfinished = false;
      FFragment = INVALID_HANDLE_VALUE;
    }
    LeaveCriticalSection(&FFragmentLock);
    taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
    return error;
  }

  TErrorCode OpenDevice(const std::string& name, TFileHandle& file) override {
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    file = reinterpret_cast<TFileHandle>(handle);
    return 0;
  }

  // A read-only file refuses its removal as it refuses a writer.
  TErrorCode MayWrite(const std::string&, const TEntry& found) override {
    return found.kind == TEntryKind::Directory ? ERROR_ACCESS_DENIED : 0;
  }

  TErrorCode LinkTarget(const std::string& name, std::string& target) override {
    HANDLE handle = CreateFileA(name.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    TErrorCode error = FinalPath(handle, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS, target);
    CloseHandle(handle);
    if (error == 0 && target.rfind("\\\\?\\", 0) == 0) target.erase(0, 4);
    return error;
  }

  // Share modes keep another run off a temporary file it holds open: no
  // directory needs a lock.
  TErrorCode HoldDirectory(const std::string& directory, TDirectoryHold& hold) override {
    const std::string place = directory.empty() ? "." : directory;
    HANDLE handle = CreateFileA(place.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    hold = {};
    hold.handle = reinterpret_cast<TFileHandle>(handle);
    hold.alone = true;
    BY_HANDLE_FILE_INFORMATION file;
    if (!GetFileInformationByHandle(handle, &file)) return 0;
    hold.volume = RulesOf(handle, file.dwVolumeSerialNumber);
    wchar_t system[MAX_PATH + 1] = L"";
    GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, nullptr, system,
                                  MAX_PATH + 1);
    std::string path;
    std::wstring full, root(MAX_PATH + 1, L'\0');
    DWORD sectors = 0, bytes = 0, free = 0, clusters = 0;
    if (FinalPath(handle, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS, path) == 0 &&
        FullPath(place, full) == 0 &&
        GetVolumePathNameW(full.c_str(), root.data(), static_cast<DWORD>(root.size())) &&
        GetDiskFreeSpaceW(root.c_str(), &sectors, &bytes, &free, &clusters)) {
      root.resize(wcslen(root.c_str()));
      bool isRoot = WithSeparator(full) == root;
      hold.renameRoom = RenameRoom(std::string(system, system + wcslen(system)), isRoot, clusters,
                                   static_cast<std::int64_t>(sectors) * bytes);
    }
    return 0;
  }

  void ShareDirectory(const TDirectoryHold&) override {}

  TErrorCode ListDirectory(const std::string& directory, std::vector<std::string>& names) override {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((directory + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      TErrorCode error = LastError();
      return error == ERROR_FILE_NOT_FOUND ? 0 : error;
    }
    do {
      std::string name = found.cFileName;
      if (name != "." && name != "..") names.push_back(std::move(name));
    } while (FindNextFileA(search, &found));
    TErrorCode error = LastError();
    FindClose(search);
    return error == ERROR_NO_MORE_FILES ? 0 : error;
  }

  // Opened for deletion and shared with no one: a file a run holds open
  // refuses that (a sharing violation), and no other program can change it
  // between the look and the removal.
  TErrorCode RemoveLeftOver(const std::string& name) override {
    HANDLE handle = CreateFileA(name.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    BY_HANDLE_FILE_INFORMATION file;
    TErrorCode error = 0;
    if (!GetFileInformationByHandle(handle, &file)) {
      error = LastError();
    } else if ((file.dwFileAttributes &
                (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
               file.nNumberOfLinks != 1) {
      error = ERROR_ACCESS_DENIED;
    } else {
      FILE_DISPOSITION_INFO dispose{TRUE};
      if (!SetFileInformationByHandle(handle, FileDispositionInfo, &dispose, sizeof dispose))
        error = LastError();
    }
    CloseHandle(handle);
    return error;
  }

  TErrorCode Describe(TFileHandle file, TFileInfo& info) override {
    return DescribeHandle(Handle(file), info);
  }

  TErrorCode OpenToLook(const std::string& name, TFileHandle& file, TFileInfo& info) override {
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, kShareAll,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      // All ones: reads through this handle leave the access time alone.
      FILETIME keep{0xFFFFFFFF, 0xFFFFFFFF};
      SetFileTime(handle, nullptr, &keep, nullptr);
    } else {
      handle = CreateFileA(name.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (handle == INVALID_HANDLE_VALUE) return LastError();
    }
    if (TErrorCode error = DescribeHandle(handle, info, false)) {
      CloseHandle(handle);
      return error;
    }
    file = reinterpret_cast<TFileHandle>(handle);
    return 0;
  }

  TErrorCode ReadAt(TFileHandle file, std::int64_t offset, void* buffer, std::size_t count,
                    std::size_t& got) override {
    LARGE_INTEGER zero{};
    LARGE_INTEGER position;
    if (!SetFilePointerEx(Handle(file), zero, &position, FILE_CURRENT)) return LastError();
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD result = 0;
    TErrorCode error = 0;
    if (!ReadFile(Handle(file), buffer, ClampToDword(count), &result, &at)) {
      error = LastError();
      if (error == ERROR_HANDLE_EOF) error = 0;
    }
    // A read at an offset moves the position of a synchronous handle.
    SetFilePointerEx(Handle(file), position, nullptr, FILE_BEGIN);
    got = result;
    return error;
  }

  TErrorCode Resolve(TFileHandle file, std::string& path) override {
    return FinalPath(Handle(file), FILE_NAME_NORMALIZED | VOLUME_NAME_NONE, path);
  }

  TErrorCode ResolveDirectory(const std::string& directory, std::string& path) override {
    HANDLE handle = CreateFileA(directory.empty() ? "." : directory.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    TErrorCode error = FinalPath(handle, FILE_NAME_NORMALIZED | VOLUME_NAME_NONE, path);
    CloseHandle(handle);
    return error;
  }

  // The allocation size sets the room aside; what is not written of it goes
  // back when the file is closed. The room rules keep what keep says free
  // of the room told where none can be set aside.
  TRoom Reserve(TFileHandle fragment, std::int64_t bytes, std::int64_t /*keep*/) override {
    FILE_ALLOCATION_INFO allocation;
    allocation.AllocationSize.QuadPart = bytes;
    if (SetFileInformationByHandle(Handle(fragment), FileAllocationInfo, &allocation,
                                   sizeof allocation))
      return {0, false, bytes};
    TErrorCode error = LastError();
    if (error != ERROR_DISK_FULL && error != ERROR_HANDLE_DISK_FULL) {
      // Nothing can be set aside (Wine): what is free now that the file is
      // there, whose name may have taken a cluster for its directory.
      TFreeRoom room;
      if (std::int64_t free = 0;
          Handle(fragment) == FFragment && FreeSpace(DirectoryOf(FFragmentName), free) == 0)
        room.bytes = free;
      return {0, false, bytes, room};
    }
    allocation.AllocationSize.QuadPart = 0;
    SetFileInformationByHandle(Handle(fragment), FileAllocationInfo, &allocation,
                               sizeof allocation);
    return {0, true};
  }

  TErrorCode Truncate(TFileHandle file, std::int64_t size) override {
    LARGE_INTEGER end;
    end.QuadPart = size;
    if (!SetFilePointerEx(Handle(file), end, nullptr, FILE_BEGIN) || !SetEndOfFile(Handle(file)))
      return LastError();
    return 0;
  }

  TErrorCode Read(TFileHandle file, void* buffer, std::size_t count, std::size_t& got) override {
    DWORD result = 0;
    if (!ReadFile(Handle(file), buffer, ClampToDword(count), &result, nullptr)) {
      TErrorCode error = LastError();
      if (error != ERROR_BROKEN_PIPE && error != ERROR_HANDLE_EOF) return error;
      result = 0;
    }
    got = result;
    return 0;
  }

  TErrorCode Write(TFileHandle file, const void* data, std::size_t count,
                   std::size_t& written) override {
    DWORD result = 0;
    if (!WriteFile(Handle(file), data, ClampToDword(count), &result, nullptr)) return LastError();
    written = result;
    return 0;
  }

  // Windows offers no copy between two open handles; the caller's buffer
  // does the work.
  TErrorCode CopyRange(TFileHandle, TFileHandle, std::size_t, std::size_t& copied) override {
    copied = 0;
    return ERROR_NOT_SUPPORTED;
  }

  TErrorCode Seek(TFileHandle file, std::int64_t position) override {
    LARGE_INTEGER target;
    target.QuadPart = position;
    return SetFilePointerEx(Handle(file), target, nullptr, FILE_BEGIN) ? 0 : LastError();
  }

  TErrorCode SetFileTimes(TFileHandle file, const TFileTimes& times) override {
    const FILETIME creation = FileTime(times.creation);
    const FILETIME lastAccess = FileTime(times.lastAccess);
    const FILETIME lastWrite = FileTime(times.lastWrite);
    return SetFileTime(Handle(file), &creation, &lastAccess, &lastWrite) ? 0 : LastError();
  }

  TErrorCode Flush(TFileHandle file) override {
    return FlushFileBuffers(Handle(file)) ? 0 : LastError();
  }

  // A file's flush writes its entry too.
  TErrorCode FlushName(TFileHandle file, const TDirectoryHold&) override { return Flush(file); }
  TErrorCode FlushVolumes() override { return 0; }

  TErrorCode Close(TFileHandle file) override {
    FWineVolumeOf.erase(Handle(file));
    return CloseHandle(Handle(file)) ? 0 : LastError();
  }

  // Under the lock from the close to the removal: an interruption waits.
  TErrorCode Discard(TFileHandle fragment, std::string& left) override {
    EnterCriticalSection(&FFragmentLock);
    CloseHandle(Handle(fragment));
    TErrorCode error = 0;
    if (FUnfinished && Handle(fragment) == FFragment) {
      if (!DeleteFileA(FFragmentName.c_str())) {
        error = LastError();
        left = FFragmentName;
      }
      FUnfinished = false;
      FFragment = INVALID_HANDLE_VALUE;
    }
    LeaveCriticalSection(&FFragmentLock);
    return error;
  }

  // Runs on a thread of its own. The lock is never given back: the main
  // thread stops at its next look at the fragment.
  [[noreturn]] void EndByInterruption() {
    EnterCriticalSection(&FFragmentLock);
    if (FUnfinished) {
      CloseHandle(FFragment);
      DeleteFileA(FFragmentName.c_str());
    }
    if (!FLastWords.empty()) WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), FLastWords);
    ::ExitProcess(STATUS_CONTROL_C_EXIT);
  }

 protected:
  void EndProcess(int status) override { ::ExitProcess(static_cast<UINT>(status)); }

 private:
  // A name as a full path of wide characters.
  static TErrorCode FullPath(const std::string& name, std::wstring& full) {
    int length = MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, nullptr, 0);
    if (length == 0) return LastError();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide.data(), length);
    DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return LastError();
    full.assign(needed, L'\0');
    DWORD got = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (got == 0 || got >= needed) return got == 0 ? LastError() : ERROR_BUFFER_OVERFLOW;
    full.resize(got);
    return 0;
  }

  static std::wstring WithSeparator(std::wstring path) {
    if (path.empty() || path.back() != L'\\') path += L'\\';
    return path;
  }

  const std::int64_t FStart;
  const bool FWine;
  std::map<DWORD, TVolumeRules> FVolumes;
  // Under Wine: the volume of each mount met, and of the source's handle.
  std::map<std::string, std::uint64_t> FWineMounts;
  std::uint64_t FWineUnknown = 0;
  std::map<HANDLE, std::uint64_t> FWineVolumeOf;
  CRITICAL_SECTION FFragmentLock;
  HANDLE FFragment = INVALID_HANDLE_VALUE;
  std::string FFragmentName;
  bool FUnfinished = false;
  // What an interruption writes before the process ends.
  std::string FLastWords;
};

BOOL WINAPI OnInterruption(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  gPlatform->EndByInterruption();
}

}  // namespace

TPlatform& SystemPlatform() {
  static TWin32Platform platform;
  return platform;
}

// The run-time's argv follows other quoting rules; Fendo splits the command
// line itself.
std::vector<std::string> SystemArguments(int, char**) {
  std::vector<std::string> arguments = SplitCommandLine(GetCommandLineA());
  if (!arguments.empty()) arguments.erase(arguments.begin());
  return arguments;
}

}  // namespace fendo
