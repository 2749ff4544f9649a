// How many bytes go into the fragment with a given serial number: a size of
// its own where one was set (-#), else the default size (-s).
#pragma once

#include <cstdint>
#include <map>

namespace fendo {

class TFragSizeList {
 public:
  explicit TFragSizeList(std::int64_t defaultSize) : FDefaultSize(defaultSize) {}

  // A serial number set again gets the new size.
  void SetSize(std::int64_t index, std::int64_t size);
  std::int64_t GetSize(std::int64_t index) const;
  // The number of distinct serial numbers set.
  int Count() const { return static_cast<int>(FSizes.size()); }
  // True when index has no size of its own and the default size is 0.
  bool DefaultsToZero(std::int64_t index) const;

  std::int64_t FDefaultSize;

 private:
  // Looked up once per fragment and set once per option: a command line may
  // carry a hundred thousand of them, so neither may walk them all.
  std::map<std::int64_t, std::int64_t> FSizes;
};

}  // namespace fendo
