/*
 * Checks by tables which width a terminal is taken to have and in which column a line leaves the
 * cursor. A width of 0 stands for unknown, and ColumnAfter answers it with nullopt.
 */
#include "rules/terminal_width.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace fendo::test {
namespace {

TEST(TerminalWidth, AWidthTheTerminalTellsWins) {
  // The cast gives the list one element type; a bare nullptr beside the strings would not deduce.
  for (const char* columns : {static_cast<const char*>(nullptr), "", "40", "junk"}) {
    EXPECT_EQ(TerminalWidth(80, columns), 80) << (columns ? columns : "unset");
    EXPECT_EQ(TerminalWidth(1, columns), 1) << (columns ? columns : "unset");
  }
}

// The limit is on the value, not the length: 0080 is 80, but 10000 gives 0. The twenty nines
// exceed 64 bits, and / and : are the ASCII neighbours of 0 and 9.
TEST(TerminalWidth, ATerminalOfNoWidthTakesColumnsFromOneTo9999) {
  const struct {
    const char* columns;
    int width;
  } cases[] = {
      {nullptr, 0}, {"", 0},     {"1", 1},   {"80", 80},   {"9999", 9999},
      {"0080", 80}, {"0", 0},    {"00", 0},  {"10000", 0}, {"99999999999999999999", 0},
      {"-1", 0},    {"+80", 0},  {" 80", 0}, {"80 ", 0},   {"80x", 0},
      {"8 0", 0},   {"0x50", 0}, {"/", 0},   {":", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TerminalWidth(0, c.columns), c.width) << (c.columns ? c.columns : "unset");
}

// A byte from C0 up counts two columns, 80 to BF none, so euro and a make 2 + 1 = 3. ASCII wraps
// by remainder, 81 in 80 giving 1, but a row just filled gives nullopt, not 0. With other
// characters a line that reaches the row's end has no column: 100 + 2 is nullopt, not 22.
TEST(TerminalWidth, ALineEndsWhereItsCharactersLeaveTheRow) {
  const std::string ae = "\xC3\xA4";        // two bytes, a character that is not ASCII
  const std::string euro = "\xE2\x82\xAC";  // three
  const struct {
    std::string what;
    std::string line;
    int columns;
    std::optional<std::size_t> column;
  } cases[] = {
      {"no columns", "abc", 0, std::nullopt},
      {"a width below none", "abc", -1, std::nullopt},
      {"nothing yet", "", 80, 0},
      {"ASCII, a column each", "abc", 80, 3},
      {"ASCII, a column short of the row", std::string(79, 'x'), 80, 79},
      {"ASCII, the row full", std::string(80, 'x'), 80, std::nullopt},
      {"ASCII, on the second row", std::string(81, 'x'), 80, 1},
      {"ASCII, the second row full", std::string(160, 'x'), 80, std::nullopt},
      {"two columns for a character of two bytes", "a" + ae, 80, 3},
      {"and of three", euro + "a", 80, 3},
      {"none for a stray byte", "a\xA4", 80, 1},
      {"none for the lowest byte that is not ASCII", "a\x80", 80, 1},
      {"two from the lowest byte that starts a character", "a\xC0\x80", 80, 3},
      {"not ASCII, a column short of the row", std::string(77, 'x') + ae, 80, 79},
      {"not ASCII, the row full", std::string(78, 'x') + ae, 80, std::nullopt},
      {"not ASCII, beyond the first row", std::string(100, 'x') + ae, 80, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ColumnAfter(c.line, c.columns), c.column) << c.what;
}

}  // namespace
}  // namespace fendo::test
