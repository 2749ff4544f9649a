#include "rules/style.h"

namespace fendo {

bool IsDirectorySeparator(char c, TStyle style) {
  return c == '/' || (style == TStyle::Windows && c == '\\');
}

bool IsPathSeparator(char c, TStyle style) {
  return IsDirectorySeparator(c, style) || (style == TStyle::Windows && c == ':');
}

char DirectorySeparator(TStyle style) { return style == TStyle::Windows ? '\\' : '/'; }

const char* LineEnd(TStyle style) { return style == TStyle::Windows ? "\r\n" : "\n"; }

}  // namespace fendo
