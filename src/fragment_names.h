// The names of the fragments: the output directory, then the mask with its
// first run of '?' replaced by the serial number, padded with zeros to the
// run's length (a mask without one gives the number alone).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "rules/style.h"

namespace fendo {

// A fragment's serial number: the mask's placeholder shows it in decimal.
using TSerial = std::int64_t;

class TFragmentNames {
 public:
  // outPath gets a separator of its own where it lacks one.
  TFragmentNames(std::string outPath, const std::string& mask, TStyle style);

  std::string NameOf(TSerial serial) const;
  // Whether the name of some serial number is path, letter case folded as a
  // volume may fold it.
  bool Makes(const std::string& path) const;

 private:
  std::string FPrefix;
  std::string FSuffix;
  std::size_t FDigits = 0;
};

}  // namespace fendo
