// The process's role: its end.
#pragma once

#include <cstdlib>

namespace fendo {

class TProcess {
 public:
  virtual ~TProcess() = default;

  // Ends the process with status as it is: what output was lost makes of
  // it is the console text's to say.
  [[noreturn]] void Exit(int status) {
    EndProcess(status);
    std::abort();  // EndProcess never returns
  }

 protected:
  virtual void EndProcess(int status) = 0;
};

}  // namespace fendo
