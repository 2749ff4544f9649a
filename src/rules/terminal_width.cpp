#include "rules/terminal_width.h"

#include "rules/utf8.h"

namespace fendo {

int TerminalWidth(int reported, const char* columns) {
  if (reported != 0 || columns == nullptr || *columns == '\0') return reported;
  int width = 0;
  for (const char* c = columns; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return 0;
    width = width * 10 + (*c - '0');
    // Stopped before it could overflow.
    if (width > 9999) return 0;
  }
  return width;
}

std::optional<std::size_t> ColumnAfter(std::string_view line, int columns) {
  if (columns <= 0) return std::nullopt;
  const auto width = static_cast<std::size_t>(columns);
  if (IsAscii(line)) {
    if (!line.empty() && line.size() % width == 0) return std::nullopt;
    return line.size() % width;
  }
  // Two columns for each character that is not ASCII: UTF-8 takes two bytes
  // or more for it.
  std::size_t used = 0;
  for (char c : line) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80)
      used += 1;
    else if (byte >= 0xC0)
      used += 2;
  }
  if (used >= width) return std::nullopt;
  return used;
}

}  // namespace fendo
