/*
 * Keeps individual sizes in an ordered map, where they take precedence over FDefaultSize; lookups
 * insert nothing.
 */
#include "frag_size_list.h"

namespace fendo {

void TFragSizeList::SetSize(std::int64_t index, std::int64_t size) {
  FSizes.insert_or_assign(index, size);
}

std::int64_t TFragSizeList::GetSize(std::int64_t index) const {
  auto found = FSizes.find(index);
  return found == FSizes.end() ? FDefaultSize : found->second;
}

bool TFragSizeList::DefaultsToZero(std::int64_t index) const {
  // A size of 0 set for this very index does not count.
  return FDefaultSize == 0 && !FSizes.contains(index);
}

}  // namespace fendo
