// The rules that differ between the systems Fendo runs on, as plain
// functions of the style, so that every style is tested on every system.
#pragma once

namespace fendo {

enum class TStyle { Posix, Windows };

// Posix: only '/'. Windows: '\' and the ':' of a drive.
bool IsPathSeparator(char c, TStyle style);
// The separator appended to a directory name.
char DirectorySeparator(TStyle style);
const char* LineEnd(TStyle style);

}  // namespace fendo
