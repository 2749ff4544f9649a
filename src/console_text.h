// Program text on the console. Every control character is shown as '?'
// (C0, DEL, C1 and the bidirectional embeddings, overrides and isolates),
// and so is every byte that is not part of UTF-8: a name cannot break a
// message's line, reorder it or reach the terminal as a control sequence.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "rules/style.h"

namespace fendo {

std::string Printable(const std::string& text);

// The writer of standard output: it keeps what the output's last line
// holds, and the first write that failed. A failed write stops nothing, but
// output that was lost never ends as success.
class TConsoleText {
 public:
  TConsoleText(TConsole& console, TStyle style) : FConsole(console), FStyle(style) {}
  TConsoleText(const TConsoleText&) = delete;
  TConsoleText& operator=(const TConsoleText&) = delete;

  // The console written to, which the input and the terminal's width are
  // read from too.
  TConsole& Console() const { return FConsole; }
  TStyle Style() const { return FStyle; }

  // As it is, control bytes and all. Allocates nothing: the heap error
  // itself is written through here.
  void Write(std::string_view text);
  // Filtered; WriteLine adds the line end.
  void WriteText(const std::string& text);
  void WriteLine(const std::string& text);
  // "[Fendo] error: " + message, filtered, as one line.
  std::string ErrorLine(const std::string& message) const;
  // The error line on standard output.
  void ShowError(const std::string& message);

  // What standard output got since its last line end, where the cursor of a
  // terminal stands: answers that a pipe gives leave their questions there.
  // Nothing where the line grew too long to be kept.
  std::optional<std::string_view> LineSoFar() const;
  // The code of the first write that failed; 0 where none did.
  TErrorCode Lost() const { return FLost; }
  // The status to end with: the first failed write's in place of 0.
  int ExitStatus(int status) const;

 private:
  void NoteLine(std::string_view text);

  TConsole& FConsole;
  const TStyle FStyle;
  TErrorCode FLost = 0;
  // Longer lines than a terminal's rows are as good as unknown.
  std::array<char, 4096> FLine{};
  std::size_t FLineLength = 0;
  bool FLineKnown = true;
};

}  // namespace fendo
