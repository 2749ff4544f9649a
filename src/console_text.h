// Program text on the console. Every control character is shown as '?'
// (C0, DEL, C1 and the bidirectional embeddings, overrides and isolates),
// and so is every byte that is not part of UTF-8: a name cannot break a
// message's line, reorder it or reach the terminal as a control sequence.
#pragma once

#include <string>

#include "platform/platform.h"

namespace fendo {

std::string Printable(const std::string& text);

// On standard output; WriteLine adds the line end.
void WriteText(TPlatform& platform, const std::string& text);
void WriteLine(TPlatform& platform, const std::string& text);

// "[Fendo] error: " + message, filtered, as one line.
std::string ErrorLine(TPlatform& platform, const std::string& message);
// The error line on standard output.
void ShowError(TPlatform& platform, const std::string& message);

}  // namespace fendo
