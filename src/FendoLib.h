// Support routines of the program body: numbers, names and masks, and the
// command line's values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frag_size_list.h"
#include "fragment_names.h"
#include "outcome.h"
#include "platform/files.h"

namespace fendo {

bool IsExistingFile(TFiles& files, const std::string& name);
std::string NumberToStr(std::int64_t n);
std::string UpperStr(std::string text);

// The characters up to and including the last path separator.
std::string PathOf(const std::string& name, TStyle style);
// The source's own name with ".frag?" before its extension.
std::string DefaultMask(const std::string& name, TStyle style);

// Up to ten decimal digits, nothing else; value is untouched on failure.
bool TryParseNumber(const std::string& text, std::int64_t& value);
TOr<std::int64_t> ParseNumber(const std::string& text);
// A serial number given on the command line fits 32 signed bits.
TOr<TSerial> ParseSerial(const std::string& text);
// The value of the option at index, which then points at the value.
TOr<std::string> NextArg(const std::vector<std::string>& args, std::size_t& index);
// The -# form: a size for the serial number #.
TOutcome ParseSizeOption(const std::vector<std::string>& args, std::size_t& index,
                         TFragSizeList& sizeList);

}  // namespace fendo
