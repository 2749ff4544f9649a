// How far a fragment has got, shown behind its line while it is written:
// only under -v where standard output is a terminal, and taken off the
// screen again, so that the finished screen reads as if it never was. Where
// it is off, the copy goes as one, as it always did.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console_text.h"
#include "platform/clock.h"
#include "platform/interruption.h"
#include "source_stream.h"

namespace fendo {

class TProgressDisplay {
 public:
  static constexpr std::int64_t kMiB = 1 << 20;
  // Slices of whole MiB, so that file systems that share blocks (XFS,
  // btrfs) still share them.
  static constexpr std::int64_t kFirstSlice = kMiB;
  static constexpr std::int64_t kLargestSlice = 64 * kMiB;
  // How long a slice should take: the display may lag by that much.
  static constexpr std::int64_t kSliceMilliseconds = 250;
  static constexpr std::int64_t kRefreshMilliseconds = 1000;

  TProgressDisplay(TConsoleText& console, TClock& clock, TInterruption& interruption, bool verbose);
  TProgressDisplay(const TProgressDisplay&) = delete;
  TProgressDisplay& operator=(const TProgressDisplay&) = delete;
  ~TProgressDisplay() { Erase(); }

  bool On() const { return FOn; }
  // Copies count bytes as source.CopyTo does. Where the display is on, the
  // copy goes in slices, and from the first second on it shows behind the
  // line (all that standard output got since its last line end, questions
  // included) the share of total or, where no total is known, the bytes so
  // far. A share stays shown until Erase; the bytes so far are erased
  // before Copy returns, since the line that tells the count takes their
  // place.
  TSourceStream::TResult Copy(TSourceStream& source, TFileHandle fragment, std::int64_t count,
                              std::optional<std::int64_t> total);
  // Takes what is shown off the screen, the cursor back where it was.
  void Erase();

  // The size of the next slice.
  std::int64_t Slice() const { return FSlice; }

 private:
  void Show(const std::string& text);
  void Adapt(std::int64_t elapsed);

  TConsoleText& FConsole;
  TClock& FClock;
  TInterruption& FInterruption;
  const bool FOn;
  std::size_t FShown = 0;            // characters on the screen
  std::string FText;                 // what they say
  std::optional<std::string> FLine;  // the line they follow, as written
  std::int64_t FSlice = kFirstSlice;
};

}  // namespace fendo
