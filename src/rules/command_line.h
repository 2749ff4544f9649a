// How the Windows build turns its one command-line text into arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fendo {

// Blanks and control characters separate arguments; double quotes are
// removed, and a quoted stretch may hold blanks; empty arguments are
// dropped. The first argument is the program's own path.
std::vector<std::string> SplitCommandLine(std::string_view text);

}  // namespace fendo
