// UTF-8 as names and messages carry it: characters told from stray bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fendo {

// The length of the well-formed UTF-8 character at text[at] and its code
// point; 0 where none begins there (point is then the byte itself).
std::size_t Utf8Character(std::string_view text, std::size_t at, char32_t& point);
void AppendUtf8(std::string& text, char32_t point);
// Whether every byte of text is ASCII.
bool IsAscii(std::string_view text);

}  // namespace fendo
