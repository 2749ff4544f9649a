// Counts that the system reports in units of its own, as byte counts and
// nanoseconds of 64 bits, saturated where they do not fit.
#pragma once

#include <cstdint>

namespace fendo {

// blocks * blockSize as a byte count, saturated at the largest one: a volume
// may report more than 8 EiB free.
std::int64_t SaturatedProduct(std::uint64_t blocks, std::uint64_t blockSize);

// count * scale + extra (0 <= extra < scale), saturated at the ends of 64
// bits: a time stamp before 1678 or after 2262 has no count of nanoseconds
// since 1970 there.
std::int64_t SaturatedTime(std::int64_t count, std::int64_t scale, std::int64_t extra);

}  // namespace fendo
