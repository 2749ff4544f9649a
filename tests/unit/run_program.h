// The whole program in-process on the fake system, as its command line
// starts it: for the tests of what the front end makes of the arguments and
// how the program ends.
#pragma once

#include <string>
#include <vector>

#include "fake_platform.h"

namespace fendo::test {

// Runs the program with the arguments behind its path; its exit status.
int RunProgram(TFakePlatform& fake, const std::vector<std::string>& args);

}  // namespace fendo::test
