#include "frag_size_list.h"

namespace fendo {

void TFragSizeList::SetSize(std::int64_t index, std::int64_t size) {
  for (TEntry& entry : FEntries)
    if (entry.index == index) {
      entry.size = size;
      return;
    }
  FEntries.push_back({index, size});
}

std::int64_t TFragSizeList::GetSize(std::int64_t index) const {
  for (const TEntry& entry : FEntries)
    if (entry.index == index) return entry.size;
  return FDefaultSize;
}

bool TFragSizeList::DefaultsToZero(std::int64_t index) const {
  if (FDefaultSize != 0) return false;
  for (const TEntry& entry : FEntries)
    if (entry.index == index) return false;
  return true;
}

}  // namespace fendo
