// The support routines: names and masks in both styles, and numbers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "FendoLib.h"

namespace fendo::test {
namespace {

// Checks the name and number helpers against tables of inputs and expected results. Each name row
// gives a style and a file name, then the directory part and the default mask that must come out
// of it.
struct TNameCase {
  TStyle style;
  std::string name;
  std::string path;
  std::string mask;
};

// The path keeps its final separator, and the mask drops the path. The .frag? goes before the last
// dot of the bare name, or at the end if it has none: archive.tar.gz gives archive.tar.frag?.gz,
// while the dot in my.dir/archive is ignored. Windows style also splits at a backslash or drive
// colon; Posix style splits only at a slash.
TEST(Names, PathOfAndDefaultMaskFollowTheStyle) {
  // clang-format off
  const TNameCase cases[] = {
      {TStyle::Windows, "C:\\data\\big.zip", "C:\\data\\", "big.frag?.zip"},
      {TStyle::Windows, "C:big.zip", "C:", "big.frag?.zip"},
      {TStyle::Windows, "archive.tar.gz", "", "archive.tar.frag?.gz"},
      {TStyle::Windows, "C:\\my.dir\\archive", "C:\\my.dir\\", "archive.frag?"},
      {TStyle::Windows, "my.dir/archive", "my.dir/", "archive.frag?"},
      {TStyle::Windows, "a/b.c", "a/", "b.frag?.c"},
      {TStyle::Posix, "/data/big.zip", "/data/", "big.frag?.zip"},
      {TStyle::Posix, "big.zip", "", "big.frag?.zip"},
      {TStyle::Posix, "my.dir/archive", "my.dir/", "archive.frag?"},
      {TStyle::Posix, "archive", "", "archive.frag?"},
      {TStyle::Posix, ".hidden", "", ".frag?.hidden"},
      {TStyle::Posix, "name.", "", "name.frag?."},
      {TStyle::Posix, "C:\\x\\a.b", "", "C:\\x\\a.frag?.b"},
      {TStyle::Posix, "d:e/f", "d:e/", "f.frag?"},
  };
  // clang-format on
  for (const TNameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PathOf(c.name, c.style), c.path);
    EXPECT_EQ(DefaultMask(c.name, c.style), c.mask);
  }
}

// Leading zeros count towards the ten digits, so eleven characters fail even when the value is 1.
// The largest accepted value, 9999999999, needs more than 32 bits.
TEST(Numbers, TryParseNumberTakesUpToTenPlainDigits) {
  const struct {
    std::string text;
    bool ok;
    std::int64_t value;
    // clang-format off
  } cases[] = {
      {"0", true, 0},          {"00007", true, 7},  {"1474560", true, 1474560},
      {"4294967295", true, 4294967295}, {"9999999999", true, 9999999999},
      {"00000000001", false, 0},        {"", false, 0},      {"+5", false, 0},
      {"-5", false, 0},        {" 5", false, 0},    {"5 ", false, 0},
      {"0x100", false, 0},     {"3x", false, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // No accepted text can give -1, so finding it afterwards shows that nothing was stored.
    std::int64_t value = -1;
    EXPECT_EQ(TryParseNumber(c.text, value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : -1);  // untouched on failure
  }
}

// The backquote and the brace are the ASCII neighbours of a and z, so a range that is off by one
// would change them.
TEST(Numbers, UpperStrTurnsOnlyTheLettersAToZ) { EXPECT_EQ(UpperStr("ab-z\xe4{`"), "AB-Z\xe4{`"); }

}  // namespace
}  // namespace fendo::test
