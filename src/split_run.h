// The split run: reads the source from its start and writes consecutive
// stretches of it to numbered fragment files until it is exhausted.
#pragma once

#include <cstdint>
#include <string>

#include "frag_size_list.h"
#include "platform/platform.h"

namespace fendo {

enum TOption : unsigned {
  optAuto = 1,         // -a: size by the free space of the target volume
  optSize = 2,         // -s given
  optInteractive = 4,  // -i: ask before every fragment
  optKeepTime = 8,     // -k: give fragments the source's time stamps
  optVerbose = 16,     // -v
};
using TOptions = unsigned;

// Returns when the source is exhausted; every failure ends the program.
void SplitFile(TPlatform& platform, std::string fileName, std::string outPath, std::string mask,
               std::int32_t firstNumber, TOptions options, const TFragSizeList& sizeList);

}  // namespace fendo
