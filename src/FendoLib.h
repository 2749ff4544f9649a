// Support routines of the program body: messages and the end on error,
// names and masks, numbers and the operator's answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frag_size_list.h"
#include "platform/line_reader.h"
#include "platform/platform.h"

namespace fendo {

// Writes "[Fendo] error: " + message as one line and ends the program with
// the code's low 8 bits, or 255 where those are 0.
[[noreturn]] void Fatal(TPlatform& platform, TErrorCode code, const std::string& message);

// Program text on standard output, every byte below 0x20 and 0x7F shown as
// '?': a name cannot break a message's line or reach the terminal as a
// control sequence. WriteLine adds the line end.
void WriteText(TPlatform& platform, const std::string& text);
void WriteLine(TPlatform& platform, const std::string& text);

bool IsExistingFile(TPlatform& platform, const std::string& name);
std::string NumberToStr(std::int64_t n);
std::string UpperStr(std::string text);

// The characters up to and including the last path separator.
std::string PathOf(const std::string& name, TStyle style);
// The source's own name with ".frag?" before its extension.
std::string DefaultMask(const std::string& name, TStyle style);

// Up to ten decimal digits, nothing else; value is untouched on failure.
bool TryParseNumber(const std::string& text, std::int64_t& value);
std::int64_t ParseNumber(TPlatform& platform, const std::string& text);
// A serial number: a number that fits 32 signed bits.
std::int32_t ParseSerial(TPlatform& platform, const std::string& text);
// The value of the option at index, which then points at the value.
std::string NextArg(TPlatform& platform, const std::vector<std::string>& args, std::size_t& index);
// The -# form: a size for the serial number #.
void ParseSizeOption(TPlatform& platform, const std::vector<std::string>& args, std::size_t& index,
                     TFragSizeList& sizeList);

// Asks until the answer is one of letters, in either case; the answer
// upper-cased, or nothing when the input has ended.
std::optional<char> AskLetter(TPlatform& platform, TLineReader& input, std::string letters,
                              const std::string& prompt);

// The volume whose free space sizes fragments written to the normalised
// directory outPath: on Windows its drive's root when it names a drive.
std::string VolumeOf(const std::string& outPath, TStyle style);

}  // namespace fendo
