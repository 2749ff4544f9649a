// Where a name's directory ends, by each system's separators: the Win32
// layer asks a fragment's directory for its free space by it.
#include "rules/style.h"

#include <gtest/gtest.h>

#include <string>

namespace fendo::test {
namespace {

TEST(Style, ANamesDirectoryEndsWithItsLastSeparator) {
  const struct {
    TStyle style;
    std::string name;
    std::string directory;
    // clang-format off
  } cases[] = {
      {TStyle::Windows, "A:\\big.frag1.zip", "A:\\"},
      {TStyle::Windows, "A:big.frag1.zip", "A:"},  // the drive's current directory
      {TStyle::Windows, "\\\\server\\share\\p0", "\\\\server\\share\\"},
      {TStyle::Windows, "out/sub\\p0", "out/sub\\"},
      {TStyle::Windows, "out\\", "out\\"},
      {TStyle::Windows, "p0", ""},
      {TStyle::Posix, "/mnt/stick/p0", "/mnt/stick/"},
      {TStyle::Posix, "A:\\p0", ""},  // no separators on Posix
      {TStyle::Posix, "", ""},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(DirectoryPartOf(c.name, c.style), c.directory) << c.name;
}

}  // namespace
}  // namespace fendo::test
