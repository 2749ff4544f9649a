/*
 * Writes program text to standard output while remembering its unfinished last line and its first
 * failure. WriteText, WriteLine and ShowError filter their text through Printable and meet in
 * Write, which hands the bytes to the console. A failure does not interrupt the caller; it shows
 * later, in Lost and ExitStatus.
 */
#include "console_text.h"

#include "rules/exit_status.h"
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
    // A byte that starts no valid character is passed alone, so decoding resumes right behind it:
    // 'a', 0xFF, 'b' becomes "a?b".
    at += length == 0 ? 1 : length;
  }
  return shown;
}

void TConsoleText::Write(std::string_view text) {
  NoteLine(text);
  if (TErrorCode error = FConsole.WriteOut(text); error != 0 && FLost == 0) FLost = error;
}

void TConsoleText::WriteText(const std::string& text) { Write(Printable(text)); }

void TConsoleText::WriteLine(const std::string& text) { Write(Printable(text) + LineEnd(FStyle)); }

std::string TConsoleText::ErrorLine(const std::string& message) const {
  return Printable("[Fendo] error: " + message) + LineEnd(FStyle);
}

void TConsoleText::ShowError(const std::string& message) { Write(ErrorLine(message)); }

std::optional<std::string_view> TConsoleText::LineSoFar() const {
  if (!FLineKnown) return std::nullopt;
  return std::string_view(FLine.data(), FLineLength);
}

int TConsoleText::ExitStatus(int status) const {
  // A status that already tells of a failure outranks lost output.
  return status == 0 && FLost != 0 ? ExitStatusOf(FLost) : status;
}

void TConsoleText::NoteLine(std::string_view text) {
  if (std::size_t end = text.rfind('\n'); end != std::string_view::npos) {
    text.remove_prefix(end + 1);
    FLineLength = 0;
    FLineKnown = true;
  }
  // A line that outgrows the array stays unknown until a later text brings a line feed.
  if (!FLineKnown || FLineLength + text.size() > FLine.size()) {
    FLineKnown = false;
    return;
  }
  text.copy(FLine.data() + FLineLength, text.size());
  FLineLength += text.size();
}

}  // namespace fendo
