#include "console_text.h"

#include "rules/utf8.h"

namespace fendo {

namespace {

bool IsControl(char32_t point) {
  return point < 0x20 || (point >= 0x7F && point <= 0x9F) || (point >= 0x202A && point <= 0x202E) ||
         (point >= 0x2066 && point <= 0x2069);
}

}  // namespace

std::string Printable(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t point = 0;
    std::size_t length = Utf8Character(text, at, point);
    if (length == 0 || IsControl(point))
      shown += '?';
    else
      shown.append(text, at, length);
    at += length == 0 ? 1 : length;
  }
  return shown;
}

void WriteText(TPlatform& platform, const std::string& text) { platform.WriteOut(Printable(text)); }

void WriteLine(TPlatform& platform, const std::string& text) {
  platform.WriteOut(Printable(text) + LineEnd(platform.Style()));
}

std::string ErrorLine(TPlatform& platform, const std::string& message) {
  return Printable("[Fendo] error: " + message) + LineEnd(platform.Style());
}

void ShowError(TPlatform& platform, const std::string& message) {
  platform.WriteOut(ErrorLine(platform, message));
}

}  // namespace fendo
