/*
 * Compares names as bytes, after folding both where asked; each character's folding comes from a
 * binary search in a table of runs.
 */
#include "rules/name_rules.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "rules/utf8.h"

namespace fendo {

namespace {

// Covers first, first + stride and so on up to last; offset is added to each.
struct TFoldRun {
  char32_t first;
  char32_t last;
  std::uint32_t stride;
  std::int32_t offset;
};

// Must ascend by first without overlap, since FoldCase looks at one run only.
constexpr TFoldRun kFoldRuns[] = {
#include "rules/case_folding_table.inc"
};

}  // namespace

char32_t FoldCase(char32_t point) {
  // The last run that begins at or before point.
  const TFoldRun* run = std::upper_bound(std::begin(kFoldRuns), std::end(kFoldRuns), point,
                                         [](char32_t p, const TFoldRun& r) { return p < r.first; });
  // Before the first run there is none to step back to.
  if (run == std::begin(kFoldRuns)) return point;
  --run;
  if (point > run->last || (point - run->first) % run->stride != 0) return point;
  return static_cast<char32_t>(static_cast<std::int64_t>(point) + run->offset);
}

std::string FoldName(std::string_view name) {
  std::string folded;
  folded.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    char32_t point = 0;
    std::size_t length = Utf8Character(name, at, point);
    if (length == 0) {
      // Advances one byte, so malformed input cannot stall the loop.
      folded += name[at++];
      continue;
    }
    AppendUtf8(folded, FoldCase(point));
    at += length;
  }
  return folded;
}

bool SameName(std::string_view a, std::string_view b, bool foldsCase) {
  return foldsCase ? FoldName(a) == FoldName(b) : a == b;
}

}  // namespace fendo
