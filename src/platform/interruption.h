// The role of the interruption handlers: what an interruption finds to do
// before it ends the process as it would (on POSIX every signal whose
// default action ends the process, but for the two ignored here, SIGPIPE and
// SIGXFSZ, and those the caller ignored; on Windows Ctrl-C, Ctrl-Break and a
// closed console). It removes the unfinished fragment, registered here from
// its creation until it is named or discarded, and writes the interruption
// text. Nothing else registers with the handlers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/system_types.h"

namespace fendo {

class TInterruption {
 public:
  virtual ~TInterruption() = default;

  // A fragment is written under a temporary name in its own directory and
  // takes its own name only when it is whole.
  //
  // Creates name, empty and open for writing, where no file has that name
  // (else taken), with the permissions as given where exact, else as the
  // umask leaves them. From its creation on it is the unfinished fragment:
  // an interruption removes it, until NameFragment or Discard.
  virtual TErrorCode CreateFragment(const std::string& name, std::uint32_t permissions, bool exact,
                                    TFileHandle& file, bool& taken) = 0;
  // Gives the unfinished fragment open at file, created as from, the name
  // to, unless a file has that name (taken); then it is finished.
  virtual TErrorCode NameFragment(TFileHandle file, const std::string& from, const std::string& to,
                                  bool& taken) = 0;
  // Gives up a fragment that failed: closes it, unless a failed Close did,
  // and removes it where it is unfinished, with no moment in between where
  // an interruption would leave it. Where a removal fails, left names the
  // file that stays.
  virtual TErrorCode Discard(TFileHandle fragment, std::string& left) = 0;
  // What an interruption writes to standard output before it ends the
  // process: text of the program's own, control bytes and all; empty for
  // nothing.
  virtual void SetInterruptionText(std::string_view text) = 0;
};

}  // namespace fendo
