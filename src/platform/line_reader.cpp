/*
 * Cuts input read in chunks into lines without their ends; what a chunk holds beyond one line
 * waits for the next call.
 */
#include "platform/line_reader.h"

namespace fendo {

namespace {
constexpr char kCtrlZ = 26;
}

bool TLineReader::Fill() {
  char chunk[4096];
  std::size_t got = FPlatform.ReadIn(chunk, sizeof chunk);
  if (got == 0) {
    FEnded = true;
    return false;
  }
  FData.assign(chunk, got);
  FPos = 0;
  return true;
}

std::optional<std::string> TLineReader::ReadLine() {
  std::string line;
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
        // Drops what follows Ctrl-Z, so that later calls find nothing left and report the end.
        FData.clear();
        FPos = 0;
        break;
      }
      if (c == '\r') {
        // The LF may not have arrived yet: the next call drops it, so "a\r\n" gives one line.
        FSkipLf = true;
        return line;
      }
    } else if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    line += c;
  }
  // The input ended: an unfinished last line still counts.
  if (line.empty()) return std::nullopt;
  return line;
}

}  // namespace fendo
