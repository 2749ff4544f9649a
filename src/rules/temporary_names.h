// The names a fragment has while it is written, before it takes its own:
// FENDO000.TMP to FENDOZZZ.TMP. They are 8.3 names of upper-case ASCII, so
// that every volume a fragment goes to takes them as one directory entry,
// none is a Windows device, and no shell expands them.
#pragma once

#include <string>
#include <string_view>

namespace fendo {

// How many there are: three digits of base 36.
constexpr int kTemporaryNames = 36 * 36 * 36;

// The number'th of them, 0 <= number < kTemporaryNames.
std::string TemporaryName(int number);
// Whether a file's name (its last component) has their form; in either
// case where the volume folds case, as FAT's short names may show lower case.
bool IsTemporaryName(std::string_view name, bool foldsCase);

}  // namespace fendo
