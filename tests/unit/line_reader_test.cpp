// Lines of standard input by the line rules of both styles, read in
// chunks of any size from the fake system.
#include "line_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_platform.h"

namespace fendo::test {
namespace {

struct TLineCase {
  TStyle style;
  std::string input;
  std::vector<std::string> lines;  // cut to two characters, then the end of input
};

TEST(LineReader, LineRulesOfBothStyles) {
  // clang-format off
  const TLineCase cases[] = {
      {TStyle::Posix, "c\nok\n\n", {"c", "ok", ""}},
      {TStyle::Posix, "c\r\nx\r\r\n", {"c", "x\r"}},
      {TStyle::Posix, "a\rb\nlast", {"a\r", "la"}},
      {TStyle::Posix, "a\r\r\n", {"a\r"}},
      {TStyle::Posix, std::string(1 << 20, 'x') + "\r\nc\n", {"xx", "c"}},
      {TStyle::Posix, "\x1a\n", {"\x1a"}},
      {TStyle::Windows, "c\r\nok\r\r\n", {"c", "ok", ""}},
      {TStyle::Windows, "a\nb\rc", {"a\n", "c"}},
      {TStyle::Windows, std::string(1 << 20, 'y') + "\r\nc\r", {"yy", "c"}},
      {TStyle::Windows, "c\r\n\r\n\n", {"c", "", "\n"}},
      {TStyle::Windows, "c\r\x1a" "d\r", {"c"}},
      {TStyle::Windows, "ab\x1a", {"ab"}},
  };
  // clang-format on
  for (std::size_t chunk : {std::size_t{1}, std::size_t{4096}}) {
    for (const TLineCase& c : cases) {
      SCOPED_TRACE(testing::PrintToString(c.input) + " chunk " + std::to_string(chunk));
      TFakePlatform fake(c.style);
      fake.SetInput(c.input, chunk);
      TLineReader reader(fake, c.style);
      for (const std::string& line : c.lines) EXPECT_EQ(reader.ReadLine(), line);
      EXPECT_EQ(reader.ReadLine(), std::nullopt);
      EXPECT_EQ(reader.ReadLine(), std::nullopt);  // for good
    }
  }
}

}  // namespace
}  // namespace fendo::test
