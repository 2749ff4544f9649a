// The platform on Windows: kernel32 calls, GetLastError codes, '\' and ':'
// paths, CR LF line ends.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <limits>

#include "platform/command_line.h"
#include "platform/platform.h"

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

DWORD ClampToDword(std::size_t count) {
  constexpr std::size_t kMax = std::numeric_limits<DWORD>::max();
  return static_cast<DWORD>(count < kMax ? count : kMax);
}

TFileTime Count(const FILETIME& time) {
  return {static_cast<std::int64_t>(static_cast<std::uint64_t>(time.dwHighDateTime) << 32 |
                                    time.dwLowDateTime),
          0};
}

FILETIME FileTime(const TFileTime& time) {
  auto bits = static_cast<std::uint64_t>(time.count);
  return {static_cast<DWORD>(bits), static_cast<DWORD>(bits >> 32)};
}

bool IdOf(HANDLE handle, TFileId& id) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) return false;
  id.volume = information.dwVolumeSerialNumber;
  id.index =
      static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
  return true;
}

TErrorCode Describe(HANDLE handle, TFileInfo& info) {
  info = {};
  info.regular = GetFileType(handle) == FILE_TYPE_DISK;
  if (!info.regular) {
    // Pipes and devices have no file index. Volume serials have 32 bits and
    // no two open handles share a value, so this id matches no other file.
    info.id = {std::numeric_limits<std::uint64_t>::max(),
               static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle))};
    return 0;
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle, &size) || !IdOf(handle, info.id)) return LastError();
  info.size = size.QuadPart;
  return 0;
}

TErrorCode OpenDescribed(const std::string& name, DWORD access, DWORD disposition, DWORD flags,
                         TFileHandle& file, TFileInfo& info) {
  HANDLE handle = CreateFileA(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  if (TErrorCode error = Describe(handle, info)) {
    CloseHandle(handle);
    return error;
  }
  file = reinterpret_cast<TFileHandle>(handle);
  return 0;
}

class TWin32Platform final : public TPlatform {
 public:
  TStyle Style() const override { return TStyle::Windows; }
  TErrorCode DiskFullCode() const override { return ERROR_DISK_FULL; }

  void WriteOut(std::string_view text) override {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      DWORD written = 0;
      if (!WriteFile(output, data, ClampToDword(left), &written, nullptr)) {
        RecordOutputError(LastError());
        return;
      }
      // A write that takes nothing would be repeated for ever.
      if (written == 0) {
        RecordOutputError(ERROR_DISK_FULL);
        return;
      }
      data += written;
      left -= written;
    }
  }

  // Every failure ends the input, a closed pipe (ERROR_BROKEN_PIPE) among them.
  std::size_t ReadIn(char* buffer, std::size_t capacity) override {
    DWORD got = 0;
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, ClampToDword(capacity), &got, nullptr))
      return 0;
    return got;
  }

  TEntryKind KindOf(const std::string& name) override {
    DWORD attributes = GetFileAttributesA(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return TEntryKind::Missing;
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? TEntryKind::Directory : TEntryKind::File;
  }

  TErrorCode LookUp(const std::string& name, TEntry& entry) override {
    entry = {};
    DWORD attributes = GetFileAttributesA(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      TErrorCode error = LastError();
      return IsNoSuchName(error) ? 0 : error;
    }
    entry.kind = attributes & FILE_ATTRIBUTE_DIRECTORY ? TEntryKind::Directory : TEntryKind::File;
    // Attributes only and every sharing mode, so that a file open elsewhere
    // still answers; backup semantics lets directories be opened too.
    HANDLE handle = CreateFileA(name.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    TErrorCode error = IdOf(handle, entry.id) ? 0 : LastError();
    CloseHandle(handle);
    return error;
  }

  TErrorCode RemoveFile(const std::string& name) override {
    return DeleteFileA(name.c_str()) ? 0 : LastError();
  }

  TErrorCode FreeSpace(const std::string& volume, std::int64_t& bytes) override {
    ULARGE_INTEGER freeToCaller;
    if (!GetDiskFreeSpaceExA(volume.empty() ? nullptr : volume.c_str(), &freeToCaller, nullptr,
                             nullptr))
      return LastError();
    bytes = static_cast<std::int64_t>(
        std::min<ULONGLONG>(freeToCaller.QuadPart, std::numeric_limits<std::int64_t>::max()));
    return 0;
  }

  bool GetFileTimes(const std::string& name, TFileTimes& times) override {
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    FILETIME creation, lastAccess, lastWrite;
    bool known = GetFileTime(handle, &creation, &lastAccess, &lastWrite);
    CloseHandle(handle);
    if (known) times = {Count(creation), Count(lastAccess), Count(lastWrite)};
    return known;
  }

  bool SetFileTimes(const std::string& name, const TFileTimes& times) override {
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const FILETIME creation = FileTime(times.creation);
    const FILETIME lastAccess = FileTime(times.lastAccess);
    const FILETIME lastWrite = FileTime(times.lastWrite);
    bool set = SetFileTime(handle, &creation, &lastAccess, &lastWrite);
    CloseHandle(handle);
    return set;
  }

  TErrorCode OpenSource(const std::string& name, TFileHandle& file, TFileInfo& info) override {
    return OpenDescribed(name, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, file, info);
  }

  // Windows keeps the permissions that a new file inherits.
  TErrorCode OpenFragment(const std::string& name, std::uint32_t, TFileHandle& file,
                          TFragmentOpen& found, TFileInfo& info) override {
    // A new file needs no look at what it is: it is empty and no other file.
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      found = TFragmentOpen::Created;
      file = reinterpret_cast<TFileHandle>(handle);
      return 0;
    }
    TErrorCode error = LastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return error;
    found = TFragmentOpen::Existing;
    return OpenDescribed(name, GENERIC_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, file, info);
  }

  TErrorCode FileSize(TFileHandle file, std::int64_t& size) override {
    LARGE_INTEGER bytes;
    if (!GetFileSizeEx(Handle(file), &bytes)) return LastError();
    size = bytes.QuadPart;
    return 0;
  }

  TErrorCode Truncate(TFileHandle file) override {
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(Handle(file), start, nullptr, FILE_BEGIN) || !SetEndOfFile(Handle(file)))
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

  TErrorCode Flush(TFileHandle file) override {
    return FlushFileBuffers(Handle(file)) ? 0 : LastError();
  }

  TErrorCode Close(TFileHandle file) override {
    return CloseHandle(Handle(file)) ? 0 : LastError();
  }

 protected:
  void EndProcess(int status) override { ::ExitProcess(static_cast<UINT>(status)); }
};

}  // namespace

std::unique_ptr<TPlatform> MakeSystemPlatform() { return std::make_unique<TWin32Platform>(); }

// The run-time's argv follows other quoting rules; Fendo splits the command
// line itself.
std::vector<std::string> SystemArguments(int, char**) {
  std::vector<std::string> arguments = SplitCommandLine(GetCommandLineA());
  if (!arguments.empty()) arguments.erase(arguments.begin());
  return arguments;
}

}  // namespace fendo
