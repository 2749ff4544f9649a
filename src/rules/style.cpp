/*
 * Answers from the style argument alone, never from the host system; the test for path separators
 * widens the one for directory separators, and the directory part is cut by it.
 */
#include "rules/style.h"

namespace fendo {

bool IsDirectorySeparator(char c, TStyle style) {
  return c == '/' || (style == TStyle::Windows && c == '\\');
}

bool IsPathSeparator(char c, TStyle style) {
  return IsDirectorySeparator(c, style) || (style == TStyle::Windows && c == ':');
}

std::string DirectoryPartOf(const std::string& name, TStyle style) {
  // Scanned from the end: on Windows "C:\a\b" gives "C:\a\" and "C:b" gives "C:".
  for (std::size_t i = name.size(); i > 0; --i)
    if (IsPathSeparator(name[i - 1], style)) return name.substr(0, i);
  return "";
}

char DirectorySeparator(TStyle style) { return style == TStyle::Windows ? '\\' : '/'; }

const char* LineEnd(TStyle style) { return style == TStyle::Windows ? "\r\n" : "\n"; }

std::uint32_t DiskFullCode(TStyle style) { return style == TStyle::Windows ? 112 : 28; }

}  // namespace fendo
