// The fragments' names: the mask's placeholder, the directory, both styles.
#include "fragment_names.h"

#include <gtest/gtest.h>

namespace fendo {
namespace {

TEST(FragmentNames, TheMasksPlaceholderTakesTheSerialInBothStyles) {
  const struct {
    const char* outPath;
    const char* mask;
    TStyle style;
    TSerial serial;
    const char* name;
  } cases[] = {
      {"", "p?", TStyle::Posix, 0, "p0"},
      {"out", "part??.bin", TStyle::Posix, 7, "out/part07.bin"},
      {"out/", "p???", TStyle::Posix, 1234, "out/p1234"},
      {"out", "a??b?c", TStyle::Posix, 7, "out/a07b?c"},
      {"", "piece", TStyle::Posix, 12, "12"},
      {"out", "x?", TStyle::Posix, 2147483648, "out/x2147483648"},
      {"A:", "d?.bin", TStyle::Windows, 3, "A:\\d3.bin"},
      {"out", "d?.bin", TStyle::Windows, 3, "out\\d3.bin"},
      {"out/", "d?.bin", TStyle::Windows, 3, "out/d3.bin"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TFragmentNames(c.outPath, c.mask, c.style).NameOf(c.serial), c.name) << c.mask;
}

}  // namespace
}  // namespace fendo
