#include "fragment_names.h"

#include <algorithm>

namespace fendo {

TFragmentNames::TFragmentNames(std::string outPath, const std::string& mask, TStyle style) {
  if (!outPath.empty() && !IsDirectorySeparator(outPath.back(), style))
    outPath += DirectorySeparator(style);
  FPrefix = std::move(outPath);
  std::size_t first = mask.find('?');
  // Without a placeholder the serial number alone names each fragment.
  if (first == std::string::npos) return;
  std::size_t behind = std::min(mask.find_first_not_of('?', first), mask.size());
  FPrefix += mask.substr(0, first);
  FSuffix = mask.substr(behind);
  FDigits = behind - first;
}

std::string TFragmentNames::NameOf(TSerial serial) const {
  std::string digits = NumberToStr(serial);
  if (digits.size() < FDigits) digits.insert(0, FDigits - digits.size(), '0');
  return FPrefix + digits + FSuffix;
}

}  // namespace fendo
