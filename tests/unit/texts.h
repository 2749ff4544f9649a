// What the program shows that tests of many units expect, and the names of
// the fragments of the mask p?: written once, so that a text that changes
// changes in one place.
#pragma once

#include <cstdint>
#include <string>

#include "rules/style.h"

namespace fendo::test {

// The error line of message, with the line end of the style.
inline std::string ErrorLine(const std::string& message, TStyle style = TStyle::Posix) {
  return "[Fendo] error: " + message + (style == TStyle::Windows ? "\r\n" : "\n");
}

// Asked before fragment n under -i.
inline std::string Question(std::int64_t n) {
  return "(c)ontinue with, (s)kip fragment " + std::to_string(n) + " or (a)bort?";
}

// Asked where a fragment's name is taken.
inline std::string Exists(const std::string& name) {
  return name + " already exists. (o)verwrite, (a)bort, (s)kip?";
}

// Fragment n of the mask prefix + "?".
inline std::string Fragment(std::int64_t n, std::string prefix = "p") {
  return prefix += std::to_string(n);  // prefix + ... trips a false warning of GCC 12
}

}  // namespace fendo::test
