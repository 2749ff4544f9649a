// How many bytes go into the fragment with a given serial number: a size of
// its own where one was set (-#), else the default size (-s).
#pragma once

#include <cstdint>
#include <vector>

namespace fendo {

class TFragSizeList {
 public:
  explicit TFragSizeList(std::int64_t defaultSize) : FDefaultSize(defaultSize) {}

  void SetSize(std::int64_t index, std::int64_t size);
  std::int64_t GetSize(std::int64_t index) const;
  int Count() const { return static_cast<int>(FEntries.size()); }
  // True when index has no size of its own and the default size is 0.
  bool DefaultsToZero(std::int64_t index) const;

  std::int64_t FDefaultSize;

 private:
  struct TEntry {
    std::int64_t index;
    std::int64_t size;
  };
  // In the order the serial numbers were first set; each at most once.
  std::vector<TEntry> FEntries;
};

}  // namespace fendo
