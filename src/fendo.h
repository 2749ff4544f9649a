// The program body: walks the command line, collects one split job, fills
// in the defaults, runs the split and ends the program.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace fendo {

// From here on, an allocation that fails ends the program with the
// run-time's heap error (status 203) on the platform's standard output.
void HandleOutOfMemory(TPlatform& platform);

// args are the arguments behind the program's path. Never returns: the
// program ends through the platform with its exit status.
[[noreturn]] void RunFendo(TPlatform& platform, const std::vector<std::string>& args);

}  // namespace fendo
