#include "FendoLib.h"

#include <limits>

#include "rules/utf8.h"

namespace fendo {

namespace {

bool IsControl(char32_t point) {
  return point < 0x20 || (point >= 0x7F && point <= 0x9F) || (point >= 0x202A && point <= 0x202E) ||
         (point >= 0x2066 && point <= 0x2069);
}

std::string Printable(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t point = 0;
    std::size_t length = Utf8Character(text, at, point);
    if (length == 0 || IsControl(point))
      shown += '?';
    else
      shown.append(text, at, length);
    at += length == 0 ? 1 : length;
  }
  return shown;
}

std::string ErrorLine(TPlatform& platform, const std::string& message) {
  return Printable("[Fendo] error: " + message) + LineEnd(platform.Style());
}

}  // namespace

void WriteText(TPlatform& platform, const std::string& text) { platform.WriteOut(Printable(text)); }

void WriteLine(TPlatform& platform, const std::string& text) {
  platform.WriteOut(Printable(text) + LineEnd(platform.Style()));
}

void ShowError(TPlatform& platform, const std::string& message) {
  platform.WriteOut(ErrorLine(platform, message));
}

void Fatal(TPlatform& platform, TErrorCode code, const std::string& message) {
  ShowError(platform, message);
  platform.Exit(ExitStatusOf(code));
}

void FatalOnStandardError(TPlatform& platform, TErrorCode code, const std::string& message) {
  platform.WriteError(ErrorLine(platform, message));
  platform.Exit(ExitStatusOf(code));
}

std::string ErrorText(TErrorCode code) { return " (error " + NumberToStr(code) + ")"; }

bool IsExistingFile(TPlatform& platform, const std::string& name) {
  return platform.KindOf(name) == TEntryKind::File;
}

std::string NumberToStr(std::int64_t n) { return std::to_string(n); }

std::string UpperStr(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string PathOf(const std::string& name, TStyle style) {
  for (std::size_t i = name.size(); i > 0; --i)
    if (IsPathSeparator(name[i - 1], style)) return name.substr(0, i);
  return "";
}

std::string DefaultMask(const std::string& name, TStyle style) {
  std::string base = name.substr(PathOf(name, style).size());
  std::size_t dot = base.rfind('.');
  // A name without an extension keeps all of it as the base.
  if (dot == std::string::npos) return base + ".frag?";
  return base.substr(0, dot) + ".frag?." + base.substr(dot + 1);
}

bool TryParseNumber(const std::string& text, std::int64_t& value) {
  if (text.empty() || text.size() > 10) return false;
  std::int64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  value = result;
  return true;
}

std::int64_t ParseNumber(TPlatform& platform, const std::string& text) {
  std::int64_t value = 0;
  if (!TryParseNumber(text, value)) Fatal(platform, 255, text + " is no valid number");
  return value;
}

std::int32_t ParseSerial(TPlatform& platform, const std::string& text) {
  std::int64_t value = ParseNumber(platform, text);
  if (value > std::numeric_limits<std::int32_t>::max())
    Fatal(platform, 255, text + " is no valid number");
  return static_cast<std::int32_t>(value);
}

std::string NextArg(TPlatform& platform, const std::vector<std::string>& args, std::size_t& index) {
  if (index + 1 >= args.size())
    Fatal(platform, 255, "option " + args[index] + " needs an argument");
  return args[++index];
}

void ParseSizeOption(TPlatform& platform, const std::vector<std::string>& args, std::size_t& index,
                     TFragSizeList& sizeList) {
  std::int32_t serial = ParseSerial(platform, args[index].substr(1));
  std::int64_t size = ParseNumber(platform, NextArg(platform, args, index));
  sizeList.SetSize(serial, size);
}

std::optional<char> AskLetter(TPlatform& platform, TLineReader& input, std::string letters,
                              const std::string& prompt) {
  letters = UpperStr(letters);
  for (;;) {
    WriteText(platform, prompt);
    std::optional<std::string> line = input.ReadLine();
    if (!line && input.Error() != 0)
      Fatal(platform, input.Error(), "cannot read standard input" + ErrorText(input.Error()));
    if (!line) return std::nullopt;
    std::string answer = UpperStr(*line);
    if (answer.size() == 1 && letters.find(answer[0]) != std::string::npos) return answer[0];
  }
}

}  // namespace fendo
