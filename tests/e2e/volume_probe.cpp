// Tells the end-to-end tests what Windows (Wine, for the tests) shows of a
// volume: the bytes free to the caller, the file system's name, and whether
// room for a new file can be set aside (its allocation size). One line each:
//   free <bytes> | free error <code>
//   filesystem <name> | filesystem error <code>
//   allocation <bytes> | allocation error <code>
// Usage: volume_probe <root>   (such as M:\)
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: volume_probe <root>\n");
    return 2;
  }
  const std::string root = argv[1];
  ULARGE_INTEGER free;
  if (GetDiskFreeSpaceExA(root.c_str(), &free, nullptr, nullptr))
    std::printf("free %llu\n", static_cast<unsigned long long>(free.QuadPart));
  else
    std::printf("free error %lu\n", GetLastError());

  char name[MAX_PATH + 1];
  if (GetVolumeInformationA(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, name, sizeof name))
    std::printf("filesystem %s\n", name);
  else
    std::printf("filesystem error %lu\n", GetLastError());

  // A file of its own that goes with the handle.
  const std::string file = root + "volume_probe.tmp";
  HANDLE handle = CreateFileA(file.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                              FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    std::printf("allocation error %lu\n", GetLastError());
    return 0;
  }
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = 1 << 20;
  FILE_STANDARD_INFO standard{};
  if (!SetFileInformationByHandle(handle, FileAllocationInfo, &allocation, sizeof allocation))
    std::printf("allocation error %lu\n", GetLastError());
  else if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
    std::printf("allocation error %lu\n", GetLastError());
  else
    std::printf("allocation %lld\n", static_cast<long long>(standard.AllocationSize.QuadPart));
  CloseHandle(handle);
  return 0;
}
