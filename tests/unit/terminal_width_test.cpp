#include "rules/terminal_width.h"

#include <gtest/gtest.h>

namespace fendo::test {
namespace {

TEST(TerminalWidth, AWidthTheTerminalTellsWins) {
  for (const char* columns : {static_cast<const char*>(nullptr), "", "40", "junk"}) {
    EXPECT_EQ(TerminalWidth(80, columns), 80) << (columns ? columns : "unset");
    EXPECT_EQ(TerminalWidth(1, columns), 1) << (columns ? columns : "unset");
  }
}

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

}  // namespace
}  // namespace fendo::test
