// Windows counts a process's handles itself. Wine reports none: there the
// handle table is read value by value, where it fills its lowest free
// entries first, so that a run of free ones ends what is in use.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>

#include "open_handles.h"

namespace fendo::test {

int OpenHandles() {
  DWORD counted = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &counted) && counted > 0)
    return static_cast<int>(counted);
  constexpr int kFreeRun = 256;
  int open = 0;
  for (std::uintptr_t value = 4, free = 0; free < kFreeRun; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
      ++open;
      free = 0;
    } else {
      ++free;
    }
  }
  return open;
}

}  // namespace fendo::test
