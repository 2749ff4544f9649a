/*
 * Turns command-line words into checked values and derives defaults from a file's name.
 * ParseNumber and ParseSerial rest on the digit loop in TryParseNumber and turn its failure into a
 * refusal that quotes the text. NextArg and ParseSizeOption share the caller's index and move it
 * onto the value they take, so the caller's loop goes on behind it.
 */
#include "FendoLib.h"

#include <limits>

namespace fendo {

namespace {

TStop NoValidNumber(const std::string& text) { return Refusal(text + " is no valid number"); }

}  // namespace

bool IsExistingFile(TFiles& files, const std::string& name) {
  // A name the system cannot look at is none the program can split.
  TEntry entry;
  return files.LookUp(name, TFiles::TLook::Kind, entry) == 0 && entry.kind == TEntryKind::File;
}

std::string NumberToStr(std::int64_t n) { return std::to_string(n); }

std::string UpperStr(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string PathOf(const std::string& name, TStyle style) { return DirectoryPartOf(name, style); }

std::string DefaultMask(const std::string& name, TStyle style) {
  // The directory goes first, so that a dot in it is not taken for an extension. "out.d/a.tar.gz"
  // gives "a.tar.frag?.gz".
  std::string base = name.substr(PathOf(name, style).size());
  std::size_t dot = base.rfind('.');
  // A name without an extension keeps all of it as the base.
  if (dot == std::string::npos) return base + ".frag?";
  return base.substr(0, dot) + ".frag?." + base.substr(dot + 1);
}

bool TryParseNumber(const std::string& text, std::int64_t& value) {
  // Ten digits reach 9999999999 at most, so the sum below cannot overflow 64 bits. Leading zeros
  // count as digits too.
  if (text.empty() || text.size() > 10) return false;
  std::int64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  value = result;
  return true;
}

TOr<std::int64_t> ParseNumber(const std::string& text) {
  std::int64_t value = 0;
  if (!TryParseNumber(text, value)) return NoValidNumber(text);
  return value;
}

TOr<TSerial> ParseSerial(const std::string& text) {
  TOr<std::int64_t> value = ParseNumber(text);
  // Ten digits can exceed a serial number's range: 2147483647 passes, 2147483648 is refused.
  if (!value.Stops() && *value > std::numeric_limits<std::int32_t>::max())
    return NoValidNumber(text);
  return value;
}

TOr<std::string> NextArg(const std::vector<std::string>& args, std::size_t& index) {
  if (index + 1 >= args.size()) return Refusal("option " + args[index] + " needs an argument");
  return args[++index];
}

TOutcome ParseSizeOption(const std::vector<std::string>& args, std::size_t& index,
                         TFragSizeList& sizeList) {
  // The serial number is read before NextArg moves index off the option: "-12" gives 12, "-1x" is
  // refused.
  TOr<TSerial> serial = ParseSerial(args[index].substr(1));
  if (serial.Stops()) return serial.Stop();
  TOr<std::string> value = NextArg(args, index);
  if (value.Stops()) return value.Stop();
  TOr<std::int64_t> size = ParseNumber(*value);
  if (size.Stops()) return size.Stop();
  sizeList.SetSize(*serial, *size);
  return {};
}

}  // namespace fendo
