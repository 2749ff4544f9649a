// The support routines: names, masks, numbers, the size table and the
// platform's text rules, in both styles.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "FendoLib.h"
#include "fake_platform.h"
#include "frag_size_list.h"
#include "line_reader.h"
#include "rules/command_line.h"

namespace fendo::test {
namespace {

struct TNameCase {
  TStyle style;
  std::string name;
  std::string path;
  std::string mask;
};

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
    std::int64_t value = -1;
    EXPECT_EQ(TryParseNumber(c.text, value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : -1);  // untouched on failure
  }
}

TEST(Numbers, UpperStrTurnsOnlyTheLettersAToZ) { EXPECT_EQ(UpperStr("ab-z\xe4{`"), "AB-Z\xe4{`"); }

// -# and -s as the front end hands them over, in the command line's order:
// each serial its own last size, every other one the default as it stands
// when the run asks, which a later -s changes.
TEST(FragSizeList, EachSerialItsOwnLastSizeElseTheDefaultWhenAsked) {
  constexpr std::int64_t kDiskette = 1474560;
  struct TStep {
    std::optional<std::int64_t> serial;  // none for -s
    std::int64_t size;
  };
  const struct {
    std::string what;
    std::vector<TStep> steps;
    int count;
    std::vector<std::int64_t> sizes;  // of serials 0, 1, 2, ...
    // clang-format off
  } cases[] = {
      {"none", {}, 0, {kDiskette, kDiskette, kDiskette}},
      {"-1 100", {{1, 100}}, 1, {kDiskette, 100, kDiskette}},
      {"-1 100 -1 200", {{1, 100}, {1, 200}}, 1, {kDiskette, 200, kDiskette}},
      {"-1 100 -s 30", {{1, 100}, {{}, 30}}, 1, {30, 100, 30}},
      {"-s 30 -1 0", {{{}, 30}, {1, 0}}, 1, {30, 0, 30}},
      {"-0 5 -3 6 -0 7", {{0, 5}, {3, 6}, {0, 7}}, 2, {7, kDiskette, kDiskette, 6, kDiskette}},
      {"-2147483647 9", {{2147483647, 9}}, 1, {kDiskette}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFragSizeList list(kDiskette);
    for (const TStep& step : c.steps) {
      if (step.serial)
        list.SetSize(*step.serial, step.size);
      else
        list.FDefaultSize = step.size;
    }
    EXPECT_EQ(list.Count(), c.count);
    for (std::size_t serial = 0; serial < c.sizes.size(); ++serial) {
      SCOPED_TRACE(serial);
      auto n = static_cast<std::int64_t>(serial);
      EXPECT_EQ(list.GetSize(n), c.sizes[serial]);
      EXPECT_EQ(list.GetSize(n), c.sizes[serial]);  // asked again, as a retried fragment is
    }
  }
}

TEST(FragSizeList, ManySerialsInScrambledOrderEachFoundWithItsLastSize) {
  // The even serials below 2 * kPrime, set in an order that jumps about
  // (multiples of a step prime to kPrime), then every third one set again:
  // each must give its last size, every odd serial and both ends the default.
  constexpr std::int64_t kPrime = 20011;
  constexpr std::int64_t kDefault = 7;
  TFragSizeList list(kDefault);
  auto serialAt = [](std::int64_t step) { return (step * 7919 % kPrime) * 2; };
  for (std::int64_t step = 0; step < kPrime; ++step)
    list.SetSize(serialAt(step), serialAt(step) + 1000);
  for (std::int64_t step = kPrime - 1; step >= 0; step -= 3)
    list.SetSize(serialAt(step), serialAt(step) + 5000);
  list.SetSize(2147483647, 0);
  EXPECT_EQ(list.Count(), kPrime + 1);

  std::vector<bool> setAgain(2 * kPrime);
  for (std::int64_t step = kPrime - 1; step >= 0; step -= 3)
    setAgain[static_cast<std::size_t>(serialAt(step))] = true;
  int wrong = 0;
  for (std::int64_t serial = 0; serial < 2 * kPrime; ++serial) {
    std::int64_t want = serial % 2 != 0                              ? kDefault
                        : setAgain[static_cast<std::size_t>(serial)] ? serial + 5000
                                                                     : serial + 1000;
    if (list.GetSize(serial) != want && ++wrong <= 5)
      ADD_FAILURE() << "serial " << serial << ": " << list.GetSize(serial) << ", not " << want;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(list.GetSize(2 * kPrime), kDefault);
  EXPECT_EQ(list.GetSize(2147483646), kDefault);
  EXPECT_EQ(list.GetSize(2147483647), 0);
  EXPECT_FALSE(list.DefaultsToZero(2147483647));
}

TEST(FragSizeList, DefaultsToZeroOnlyWhereNoSizeOfItsOwnIsSet) {
  TFragSizeList list(0);
  EXPECT_TRUE(list.DefaultsToZero(0));
  list.SetSize(4, 10);
  list.SetSize(6, 0);
  EXPECT_FALSE(list.DefaultsToZero(4));
  EXPECT_FALSE(list.DefaultsToZero(6));  // a 0 of its own is asked for
  EXPECT_TRUE(list.DefaultsToZero(5));
  list.FDefaultSize = 1;
  EXPECT_FALSE(list.DefaultsToZero(5));
}

TEST(CommandLine, SplitsAtBlanksAndControlsAndDropsQuotesAndEmptyArguments) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitCommandLine("fendo.exe -v big.zip"), (V{"fendo.exe", "-v", "big.zip"}));
  EXPECT_EQ(SplitCommandLine("\"C:\\Program Files\\fendo.exe\"  \"\" -m \"a b?\"\t x\"y z\""),
            (V{"C:\\Program Files\\fendo.exe", "-m", "a b?", "xy z"}));
  EXPECT_EQ(SplitCommandLine("  "), V{});
}

struct TLineCase {
  TStyle style;
  std::string input;
  std::vector<std::string> lines;  // cut to two characters, then the end of input
};

TEST(LineReader, LineRulesOfBothStyles) {
  // clang-format off
  const TLineCase cases[] = {
      {TStyle::Posix, "c\nok\n\n", {"c", "ok", ""}},
      {TStyle::Posix, "c\r\nx\r\r\n", {"c", "x\r"}},
      {TStyle::Posix, "a\rb\nlast", {"a\r", "la"}},
      {TStyle::Posix, "a\r\r\n", {"a\r"}},
      {TStyle::Posix, std::string(1 << 20, 'x') + "\r\nc\n", {"xx", "c"}},
      {TStyle::Posix, "\x1a\n", {"\x1a"}},
      {TStyle::Windows, "c\r\nok\r\r\n", {"c", "ok", ""}},
      {TStyle::Windows, "a\nb\rc", {"a\n", "c"}},
      {TStyle::Windows, std::string(1 << 20, 'y') + "\r\nc\r", {"yy", "c"}},
      {TStyle::Windows, "c\r\n\r\n\n", {"c", "", "\n"}},
      {TStyle::Windows, "c\r\x1a" "d\r", {"c"}},
      {TStyle::Windows, "ab\x1a", {"ab"}},
  };
  // clang-format on
  for (std::size_t chunk : {std::size_t{1}, std::size_t{4096}}) {
    for (const TLineCase& c : cases) {
      SCOPED_TRACE(testing::PrintToString(c.input) + " chunk " + std::to_string(chunk));
      TFakePlatform fake(c.style);
      fake.SetInput(c.input, chunk);
      TLineReader reader(fake, c.style);
      for (const std::string& line : c.lines) EXPECT_EQ(reader.ReadLine(), line);
      EXPECT_EQ(reader.ReadLine(), std::nullopt);
      EXPECT_EQ(reader.ReadLine(), std::nullopt);  // for good
    }
  }
}

}  // namespace
}  // namespace fendo::test
