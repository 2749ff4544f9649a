/*
 * Turns serial numbers into fragment paths and recognises such paths again. The constructor cuts
 * the mask into prefix, suffix and digit count, which NameOf and Makes share, so their padding
 * rules must change together.
 */
#include "fragment_names.h"

#include <algorithm>

#include "rules/name_rules.h"

namespace fendo {

TFragmentNames::TFragmentNames(std::string outPath, const std::string& mask, TStyle style) {
  if (!outPath.empty() && !IsDirectorySeparator(outPath.back(), style))
    outPath += DirectorySeparator(style);
  FPrefix = std::move(outPath);
  std::size_t first = mask.find('?');
  // Without a placeholder the serial number alone names each fragment.
  if (first == std::string::npos) return;
  // Where the '?' run ends the mask, the search gives npos, which min turns into the mask's
  // length.
  std::size_t behind = std::min(mask.find_first_not_of('?', first), mask.size());
  FPrefix += mask.substr(0, first);
  FSuffix = mask.substr(behind);
  FDigits = behind - first;
}

std::string TFragmentNames::NameOf(TSerial serial) const {
  std::string digits = std::to_string(serial);
  if (digits.size() < FDigits) digits.insert(0, FDigits - digits.size(), '0');
  return FPrefix + digits + FSuffix;
}

bool TFragmentNames::Makes(const std::string& path) const {
  const std::string name = FoldName(path);
  const std::string prefix = FoldName(FPrefix);
  const std::string suffix = FoldName(FSuffix);
  // The length test leaves at least one digit and keeps prefix and suffix from overlapping.
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix))
    return false;
  std::string_view digits(name);
  digits = digits.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
  // A number in decimal, padded with zeros to the run's length.
  if (digits.size() < FDigits) return false;
  // With FDigits 3, "1000" passes but "0012" does not; "0" alone matters where FDigits is 0.
  return digits.size() == FDigits || digits[0] != '0' || digits == "0";
}

}  // namespace fendo
