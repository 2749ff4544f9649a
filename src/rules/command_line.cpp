/*
 * Splits the text in one pass: quotes toggle a flag, and blanks outside them end an argument.
 */
#include "rules/command_line.h"

namespace fendo {

std::vector<std::string> SplitCommandLine(std::string_view text) {
  std::vector<std::string> arguments;
  std::string current;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      // A quote ends no argument: a"b c"d gives the single argument ab cd.
      quoted = !quoted;
    } else if (!quoted && static_cast<unsigned char>(c) <= ' ') {
      if (!current.empty()) arguments.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) arguments.push_back(current);
  return arguments;
}

}  // namespace fendo
