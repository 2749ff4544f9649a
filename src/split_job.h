// What the command line asks the split run to do.
#pragma once

#include <cstdint>
#include <string>

#include "frag_size_list.h"
#include "fragment_names.h"

namespace fendo {

enum TOption : unsigned {
  optAuto = 1,         // -a: size by the free space of the target volume
  optInteractive = 4,  // -i: ask before every fragment
  optKeepTime = 8,     // -k: give fragments the source's time stamps
  optVerbose = 16,     // -v
};
using TOptions = unsigned;

// A diskette's 1440 KiB, the size a fragment has unless told otherwise.
constexpr std::int64_t kDisketteSize = 1440 * 1024;

struct TSplitJob {
  std::string source;
  std::string outPath;  // the fragments' directory; empty for the current one
  std::string mask;
  TSerial firstSerial = 0;
  TOptions options = 0;
  TFragSizeList sizes{kDisketteSize};
};

}  // namespace fendo
