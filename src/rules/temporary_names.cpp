/*
 * Builds and recognizes names made of a stem, three base-36 digits and a type; both directions
 * read the same constants, so they agree on the form.
 */
#include "rules/temporary_names.h"

namespace fendo {

namespace {

constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kStem = "FENDO";
constexpr std::string_view kType = ".TMP";

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string TemporaryName(int number) {
  std::string name(kStem);
  // Highest digit first: 37 gives 0, 1 and 1, so FENDO011.TMP.
  for (int scale = 36 * 36; scale > 0; scale /= 36) name += kDigits[(number / scale) % 36];
  return name += kType;
}

bool IsTemporaryName(std::string_view name, bool foldsCase) {
  // The exact length keeps the index into kType below in range.
  if (name.size() != kStem.size() + 3 + kType.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = foldsCase ? Upper(name[i]) : name[i];
    bool fits = i >= kStem.size() && i < kStem.size() + 3
                    ? kDigits.find(c) != std::string_view::npos
                : i < kStem.size() ? c == kStem[i]
                                   : c == kType[i - kStem.size() - 3];
    if (!fits) return false;
  }
  return true;
}

}  // namespace fendo
