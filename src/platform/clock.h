// The clock's role.
#pragma once

#include <cstdint>

namespace fendo {

class TClock {
 public:
  virtual ~TClock() = default;

  // A clock in milliseconds that only goes forward.
  virtual std::int64_t Now() = 0;
};

}  // namespace fendo
