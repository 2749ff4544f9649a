// The exit statuses, as the README's table lists them.
#pragma once

#include <cstdint>

namespace fendo {

enum TExitStatus : int {
  kExitDone = 0,         // the split finished; -h; -V
  kExitNoArguments = 1,  // no arguments at all, after the help text
  kExitNoMemory = 203,   // memory ran out, after the run-time's heap error
  kExitAborted = 253,    // the operator answered "a", or the input ended
  kExitNotFound = 254,   // the source does not exist; the -o path is no directory
  kExitRefused = 255,    // every other misuse, and every refusal of the guards
};

// The exit status for a system error: the code's low 8 bits, or 255 where
// those are 0, so that no error ends as success.
inline int ExitStatusOf(std::uint32_t code) {
  int status = static_cast<int>(code & 0xFF);
  return status == 0 ? kExitRefused : status;
}

}  // namespace fendo
