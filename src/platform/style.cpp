/*
 * Maps a style to path and line-end characters, with Posix as the fallback.
 */
#include "platform/style.h"

namespace fendo {

bool IsPathSeparator(char c, TStyle style) {
  // Returning here makes '/' no separator under Windows.
  if (style == TStyle::Windows) return c == '\\' || c == ':';
  return c == '/';
}

char DirectorySeparator(TStyle style) { return style == TStyle::Windows ? '\\' : '/'; }

const char* LineEnd(TStyle style) { return style == TStyle::Windows ? "\r\n" : "\n"; }

}  // namespace fendo
