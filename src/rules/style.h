// The rules that differ between the systems Fendo runs on, as plain
// functions of the style, so that every style is tested on every system.
#pragma once

#include <cstdint>
#include <string>

namespace fendo {

enum class TStyle { Posix, Windows };

// What ends a directory's name: '/' on Posix; '\' and the '/' that its
// calls take as well on Windows.
bool IsDirectorySeparator(char c, TStyle style);
// Where a path's last component begins: behind a directory separator, and on
// Windows also behind the ':' of a drive.
bool IsPathSeparator(char c, TStyle style);
// The characters of name up to and including its last path separator: the
// directory it lies in, "" for the current one.
std::string DirectoryPartOf(const std::string& name, TStyle style);
// The separator appended to a directory name.
char DirectorySeparator(TStyle style);
const char* LineEnd(TStyle style);
// The code the system reports for a full volume: Linux's ENOSPC, Windows'
// ERROR_DISK_FULL.
std::uint32_t DiskFullCode(TStyle style);

}  // namespace fendo
