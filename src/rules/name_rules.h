// How volumes compare names: byte for byte, or with letter case folded as
// FAT and exFAT fold it (Unicode's simple case folding; exFAT's up-case
// table is the same mapping seen from the other side).
#pragma once

#include <string>
#include <string_view>

namespace fendo {

char32_t FoldCase(char32_t point);
// Every well-formed UTF-8 character folded; other bytes stay as they are.
std::string FoldName(std::string_view name);
bool SameName(std::string_view a, std::string_view b, bool foldsCase);

}  // namespace fendo
