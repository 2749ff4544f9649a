// The console's role: standard output, standard error and standard input,
// as the system gives them. What the program writes goes through the
// console text, which keeps what standard output's last line holds and
// whether output was lost.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/system_types.h"

namespace fendo {

class TConsole {
 public:
  virtual ~TConsole() = default;

  // Writes text to standard output at once, all of it; the system's code
  // where a write failed.
  virtual TErrorCode WriteOut(std::string_view text) = 0;
  // Only for the one message that standard output must not take: it is the
  // source.
  virtual void WriteError(std::string_view text) = 0;
  // Up to capacity bytes of standard input; got is 0 at its end.
  virtual TErrorCode ReadIn(char* buffer, std::size_t capacity, std::size_t& got) = 0;
  // Whether standard input has bytes that a read would take at once.
  virtual bool InputWaiting() = 0;
  // The columns of the terminal (on Windows the console) that standard
  // output is, as they are now; 0 where it is none.
  virtual int TerminalColumns() = 0;
};

}  // namespace fendo
