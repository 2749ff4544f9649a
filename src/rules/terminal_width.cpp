#include "rules/terminal_width.h"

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

}  // namespace fendo
