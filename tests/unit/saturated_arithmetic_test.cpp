// Byte counts and time stamps of 64 bits from what the system reports, at
// the edges where they stop fitting.
#include "rules/saturated_arithmetic.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace fendo::test {
namespace {

TEST(FreeSpace, ABlockCountTimesItsSizeSaturatesBeyond8EiB) {
  constexpr std::uint64_t kBig = std::uint64_t{1} << 62;
  EXPECT_EQ(SaturatedProduct(0, 4096), 0);
  EXPECT_EQ(SaturatedProduct(1474560 / 512, 512), 1474560);
  EXPECT_EQ(SaturatedProduct(kBig / 4096, 4096), static_cast<std::int64_t>(kBig));
  // The largest count that fits is exact, one more is not.
  EXPECT_EQ(SaturatedProduct(INT64_MAX / 4096, 4096), INT64_MAX / 4096 * 4096);
  EXPECT_EQ(SaturatedProduct(INT64_MAX / 4096 + 1, 4096), INT64_MAX);
  EXPECT_EQ(SaturatedProduct(kBig / 4096 * 2, 4096), INT64_MAX);  // exactly 2^63
  EXPECT_EQ(SaturatedProduct(UINT64_MAX, UINT64_MAX), INT64_MAX);
  EXPECT_EQ(SaturatedProduct(UINT64_MAX, 0), 0);
}

TEST(FileTimes, NanosecondsSince1970SaturateBefore1678AndAfter2262) {
  const struct {
    std::int64_t count, scale, extra, nanoseconds;
  } cases[] = {
      {0, 1000000000, 0, 0},
      {-1, 1000000000, 999999999, -1},
      {1700000000, 1000000000, 5, 1700000000000000005},
      // The last second that fits, and the next.
      {9223372036, 1000000000, 854775807, INT64_MAX},
      {9223372036, 1000000000, 854775806, INT64_MAX - 1},
      {9223372037, 1000000000, 0, INT64_MAX},
      {10413792000, 1000000000, 123456789, INT64_MAX},  // 2300
      {-9223372036, 1000000000, 0, -9223372036000000000},
      {-9223372037, 1000000000, 0, INT64_MIN},
      {-315619200, 1000000000, 123456789, -315619199876543211},  // 1960
      // FILETIME's 100 ns units, counted from 1970.
      {92233720368547758, 100, 0, 9223372036854775800},
      {92233720368547759, 100, 0, INT64_MAX},
      {-92233720368547759, 100, 0, INT64_MIN},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SaturatedTime(c.count, c.scale, c.extra), c.nanoseconds) << c.count;
}

}  // namespace
}  // namespace fendo::test
