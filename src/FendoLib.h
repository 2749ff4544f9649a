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
// The same line on standard error, where standard output must not take it.
[[noreturn]] void FatalOnStandardError(TPlatform& platform, TErrorCode code,
                                       const std::string& message);
// The error line alone, for trouble the operator can mend.
void ShowError(TPlatform& platform, const std::string& message);
// " (error <code>)", as messages show a system error.
std::string ErrorText(TErrorCode code);

// Program text on standard output, every control character shown as '?'
// (C0, DEL, C1 and the bidirectional embeddings, overrides and isolates),
// and so is every byte that is not part of UTF-8: a name cannot break a
// message's line, reorder it or reach the terminal as a control sequence.
// WriteLine adds the line end.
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
// upper-cased, or nothing when the input has ended. A failed read of the
// input ends the program with its error.
std::optional<char> AskLetter(TPlatform& platform, TLineReader& input, std::string letters,
                              const std::string& prompt);

}  // namespace fendo
