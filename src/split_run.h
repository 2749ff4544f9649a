// The split run: reads the source from its start and writes consecutive
// stretches of it to numbered fragment files until it is exhausted.
#pragma once

#include <cstdint>
#include <string>

#include "console_text.h"
#include "frag_size_list.h"
#include "fragment_names.h"
#include "outcome.h"
#include "platform/platform.h"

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

// What the command line asks for.
struct TSplitJob {
  std::string source;
  std::string outPath;  // the fragments' directory; empty for the current one
  std::string mask;
  TSerial firstSerial = 0;
  TOptions options = 0;
  TFragSizeList sizes{kDisketteSize};
};

// Done once the source is exhausted; a failure stops the run. The run's
// text goes through console, which ends the program with it.
TOutcome SplitFile(TPlatform& platform, TConsoleText& console, const TSplitJob& job);
// The same through a console text of its own: a run whose output was lost
// is no success.
TOutcome SplitFile(TPlatform& platform, const TSplitJob& job);

}  // namespace fendo
