#include "progress_display.h"

#include <algorithm>

#include "FendoLib.h"
#include "rules/terminal_width.h"
#include "rules/utf8.h"

namespace fendo {

namespace {

std::string Erasure(std::size_t shown) {
  return std::string(shown, '\b') + std::string(shown, ' ') + std::string(shown, '\b');
}

}  // namespace

TProgressDisplay::TProgressDisplay(TConsoleText& console, TClock& clock,
                                   TInterruption& interruption, bool verbose)
    : FConsole(console),
      FClock(clock),
      FInterruption(interruption),
      FOn(verbose && console.Console().TerminalColumns() > 0) {}

TSourceStream::TResult TProgressDisplay::Copy(TSourceStream& source, TFileHandle fragment,
                                              std::int64_t count,
                                              std::optional<std::int64_t> total) {
  if (!FOn) return source.CopyTo(fragment, count);
  Erase();
  FLine.reset();
  if (std::optional<std::string_view> line = FConsole.LineSoFar()) FLine = std::string(*line);
  TSourceStream::TResult result;
  const std::int64_t start = FClock.Now();
  std::int64_t shown = start;
  std::int64_t sliceStart = start;
  while (result.got < count) {
    const std::int64_t slice = std::min(FSlice, count - result.got);
    TSourceStream::TResult step = source.CopyTo(fragment, slice);
    result.got += step.got;
    result.readError = step.readError;
    result.writeError = step.writeError;
    const std::int64_t now = FClock.Now();
    // A short last slice tells nothing of the speed.
    if (slice == FSlice) Adapt(now - sliceStart);
    sliceStart = now;
    if (step.got < slice || step.readError != 0 || step.writeError != 0) break;
    if (now - shown >= kRefreshMilliseconds && result.got < count) {
      shown = now;
      std::string text;
      if (total && *total > 0)
        text.append(" ").append(NumberToStr(result.got * 100 / *total)).append("%");
      else
        text.append(NumberToStr(result.got)).append(" bytes so far");
      Show(text);
    }
  }
  if (!total) Erase();
  return result;
}

void TProgressDisplay::Show(const std::string& text) {
  // The terminal may have changed its width since the last look.
  const int width = FConsole.Console().TerminalColumns();
  std::optional<std::size_t> column =
      FLine ? ColumnAfter(*FLine, width) : std::optional<std::size_t>();
  const auto columns = static_cast<std::size_t>(std::max(width, 0));
  // The last column stays free: a character there leaves the cursor waiting
  // to wrap, and terminals tell backspaces from there in ways of their own.
  if (!column || *column + text.size() >= columns) {
    Erase();
    return;
  }
  if (text == FText) return;
  std::string out(FShown, '\b');
  out += text;
  if (text.size() < FShown) {
    const std::size_t rest = FShown - text.size();
    out += std::string(rest, ' ') + std::string(rest, '\b');
  }
  // The terminal may echo the interruption's key (^C) behind the display
  // before the handler writes: the row is written anew from its start, its
  // end blanked as far as the display and an echo reach, and ended. Set
  // before the display is written, so that an interruption at any moment
  // finds it.
  std::string row = IsAscii(*FLine) ? FLine->substr(FLine->size() - *column) : *FLine;
  std::string words = "\r" + row;
  words.append(std::min(std::max(FShown, text.size()) + 2, columns - 1 - *column), ' ');
  FInterruption.SetInterruptionText(words + LineEnd(FConsole.Style()));
  FConsole.Write(out);
  FShown = text.size();
  FText = text;
}

void TProgressDisplay::Erase() {
  if (FShown == 0) return;
  FConsole.Write(Erasure(FShown));
  FInterruption.SetInterruptionText("");
  FShown = 0;
  FText.clear();
}

void TProgressDisplay::Adapt(std::int64_t elapsed) {
  // At most four times as large at a time: a slice that the cache took at
  // once tells little of the medium.
  std::int64_t next =
      elapsed <= 0 ? FSlice * 4 : std::min(FSlice * 4, FSlice * kSliceMilliseconds / elapsed);
  next = next / kMiB * kMiB;
  FSlice = std::clamp(next, kFirstSlice, kLargestSlice);
}

}  // namespace fendo
