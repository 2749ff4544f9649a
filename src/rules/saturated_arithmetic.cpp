/*
 * Multiplies in 64 bits and clamps instead of overflowing, by comparing against a quotient before
 * any product is formed.
 */
#include "rules/saturated_arithmetic.h"

namespace fendo {

std::int64_t SaturatedProduct(std::uint64_t blocks, std::uint64_t blockSize) {
  constexpr auto kMax = static_cast<std::uint64_t>(INT64_MAX);
  // A blockSize of 0 skips the division and gives 0.
  if (blockSize != 0 && blocks > kMax / blockSize) return INT64_MAX;
  return static_cast<std::int64_t>(blocks * blockSize);
}

std::int64_t SaturatedTime(std::int64_t count, std::int64_t scale, std::int64_t extra) {
  if (count > (INT64_MAX - extra) / scale) return INT64_MAX;
  if (count < INT64_MIN / scale) return INT64_MIN;
  return count * scale + extra;
}

}  // namespace fendo
