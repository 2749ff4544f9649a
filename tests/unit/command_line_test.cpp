// The Windows build's command-line text as arguments.
#include "rules/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fendo {
namespace {

TEST(CommandLine, SplitsAtBlanksAndControlsAndDropsQuotesAndEmptyArguments) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitCommandLine("fendo.exe -v big.zip"), (V{"fendo.exe", "-v", "big.zip"}));
  // The tab separates as a blank does, a lone pair of quotes gives no argument, and quotes opening
  // inside a word join its pieces, so x"y z" becomes xy z.
  EXPECT_EQ(SplitCommandLine("\"C:\\Program Files\\fendo.exe\"  \"\" -m \"a b?\"\t x\"y z\""),
            (V{"C:\\Program Files\\fendo.exe", "-m", "a b?", "xy z"}));
  EXPECT_EQ(SplitCommandLine("  "), V{});
}

}  // namespace
}  // namespace fendo
