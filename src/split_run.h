// The split run: reads the source from its start and writes consecutive
// stretches of it to numbered fragment files until it is exhausted.
#pragma once

#include "console_text.h"
#include "outcome.h"
#include "platform/platform.h"
#include "split_job.h"

namespace fendo {

// Done once the source is exhausted; a failure stops the run. The run's
// text goes through console, which ends the program with it.
TOutcome SplitFile(TPlatform& platform, TConsoleText& console, const TSplitJob& job);
// The same through a console text of its own: a run whose output was lost
// is no success.
TOutcome SplitFile(TPlatform& platform, const TSplitJob& job);

}  // namespace fendo
