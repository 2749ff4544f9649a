// Linux lists a process's open descriptors in /proc/self/fd, the listing's
// own among them, as many each time.
#include <filesystem>
#include <iterator>

#include "open_handles.h"

namespace fendo::test {

int OpenHandles() {
  std::filesystem::directory_iterator listing("/proc/self/fd");
  return static_cast<int>(std::distance(listing, std::filesystem::directory_iterator()));
}

}  // namespace fendo::test
