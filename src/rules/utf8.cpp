/*
 * Decodes and encodes UTF-8 one character at a time. The decoder takes the length from the lead
 * byte, holds the second byte to a range that depends on the lead, then gathers six bits from each
 * following byte.
 */
#include "rules/utf8.h"

#include <algorithm>

namespace fendo {

namespace {

// How many bytes a UTF-8 character that begins with lead has; 0 for a byte
// that begins none.
std::size_t Utf8Length(unsigned lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could only begin overlong forms, so they count as stray.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::size_t Utf8Character(std::string_view text, std::size_t at, char32_t& point) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned lead = byte(at);
  std::size_t length = Utf8Length(lead);
  // A character cut off by the end of text is treated like a stray byte; at itself must lie within
  // text.
  if (length <= 1 || at + length > text.size()) {
    point = lead;
    return length == 1 ? 1 : 0;
  }
  // The second byte's range rules out overlong forms, surrogates and code
  // points beyond U+10FFFF.
  unsigned low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  unsigned high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (byte(at + 1) < low || byte(at + 1) > high) {
    point = lead;
    return 0;
  }
  // The mask keeps the lead's payload bits. For E2 82 AC the length is 3 and the mask 0x0F, so
  // decoded goes 0x2, 0x82, 0x20AC.
  char32_t decoded = lead & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      point = lead;
      return 0;
    }
    decoded = decoded << 6 | (byte(at + i) & 0x3F);
  }
  point = decoded;
  return length;
}

void AppendUtf8(std::string& text, char32_t point) {
  auto put = [&](unsigned bits) { text += static_cast<char>(bits); };
  if (point < 0x80) {
    put(point);
  } else if (point < 0x800) {
    put(0xC0 | point >> 6);
    put(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    put(0xE0 | point >> 12);
    put(0x80 | (point >> 6 & 0x3F));
    put(0x80 | (point & 0x3F));
  } else {
    put(0xF0 | point >> 18);
    put(0x80 | (point >> 12 & 0x3F));
    put(0x80 | (point >> 6 & 0x3F));
    put(0x80 | (point & 0x3F));
  }
}

// Empty text counts as ASCII.
bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace fendo
