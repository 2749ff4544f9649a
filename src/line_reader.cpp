#include "line_reader.h"

namespace fendo {

namespace {
constexpr char kCtrlZ = 26;
}

bool TLineReader::Fill() {
  char chunk[4096];
  std::size_t got = 0;
  FError = FConsole.ReadIn(chunk, sizeof chunk, got);
  if (FError != 0 || got == 0) {
    FEnded = true;
    return false;
  }
  FData.assign(chunk, got);
  FPos = 0;
  return true;
}

bool TLineReader::Waiting() {
  std::size_t next = FPos;
  // The LF of a CR LF read with the last line is no line of its own.
  if (FSkipLf && next < FData.size() && FData[next] == '\n') ++next;
  return next < FData.size() || (!FEnded && FConsole.InputWaiting());
}

std::optional<std::string> TLineReader::ReadLine() {
  constexpr std::size_t kKept = 2;
  std::string line;
  std::size_t length = 0;  // of the whole line, kept or not
  char last = 0;
  for (;;) {
    if (FPos == FData.size() && (FEnded || !Fill())) break;
    char c = FData[FPos++];
    if (FSkipLf) {
      FSkipLf = false;
      if (c == '\n') continue;
    }
    if (FStyle == TStyle::Windows) {
      if (c == kCtrlZ) {
        FEnded = true;
        FData.clear();
        FPos = 0;
        break;
      }
      if (c == '\r') {
        FSkipLf = true;
        return line;
      }
    } else if (c == '\n') {
      // A CR before the LF is dropped, from what was kept too.
      if (last == '\r' && --length < line.size()) line.pop_back();
      return line;
    }
    if (length++ < kKept) line += c;
    last = c;
  }
  // The input ended: an unfinished last line still counts.
  if (length == 0) return std::nullopt;
  return line;
}

}  // namespace fendo
