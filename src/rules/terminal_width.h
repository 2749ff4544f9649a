// The terminal under the progress display: how wide it is, and where on its
// row a line ends, as plain functions of what the system reports and of the
// text, so that the rules are tested on every system.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace fendo {

// The columns the terminal reports; where it reports none (a
// pseudo-terminal of 0x0, as script(1) makes one for a job without a
// terminal, and some container consoles), those of the COLUMNS variable
// (columns, null where it is not set) when it is decimal from 1 to 9999.
// A width that the terminal tells wins, as in GNU ls. 0 (no display) else.
int TerminalWidth(int reported, const char* columns);

// Where on its row the text behind line (as written, its control
// characters shown as '?') starts on a terminal of that many columns;
// nothing where the row is full, the cursor waiting at its end. Each
// character of ASCII takes a column; the others take one or two (or none),
// so a line that holds any is told only where it fits the first row at two
// columns a character.
std::optional<std::size_t> ColumnAfter(std::string_view line, int columns);

}  // namespace fendo
