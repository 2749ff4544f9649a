// Lines of standard input, by the line rules of a style.
//   Posix:   a line ends at LF; a CR right before that LF is dropped.
//   Windows: a line ends at CR, and an LF right behind it goes with it;
//            a byte 26 (Ctrl-Z) ends the input like the end of the data.
#pragma once

#include <optional>
#include <string>

#include "platform/console.h"
#include "rules/style.h"

namespace fendo {

class TLineReader {
 public:
  TLineReader(TConsole& console, TStyle style) : FConsole(console), FStyle(style) {}

  // The next line without its end, cut to its first two characters: that
  // tells a one-letter answer from anything else, and a line of any length
  // costs no memory. Nothing once the input has ended, for good.
  std::optional<std::string> ReadLine();
  // Whether a line is there before anyone could type it: read already, or
  // waiting in the input (a file, a pipe that a script fills).
  bool Waiting();
  // Why the input ended, where a read failed; 0 at its real end.
  TErrorCode Error() const { return FError; }

 private:
  bool Fill();

  TConsole& FConsole;
  TStyle FStyle;
  std::string FData;
  std::size_t FPos = 0;
  bool FEnded = false;
  TErrorCode FError = 0;
  bool FSkipLf = false;  // Windows: the last line ended at a CR
};

}  // namespace fendo
