// The sizes of the fragments by serial number, as -# and -s set them.
#include "frag_size_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace fendo {
namespace {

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

}  // namespace
}  // namespace fendo
