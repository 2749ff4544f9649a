// How wide the terminal under the progress display is, as a plain function
// of what the system reports, so that the rule is tested on every system.
#pragma once

namespace fendo {

// The columns the terminal reports; where it reports none (a
// pseudo-terminal of 0x0, as script(1) makes one for a job without a
// terminal, and some container consoles), those of the COLUMNS variable
// (columns, null where it is not set) when it is decimal from 1 to 9999.
// A width that the terminal tells wins, as in GNU ls. 0 (no display) else.
int TerminalWidth(int reported, const char* columns);

}  // namespace fendo
