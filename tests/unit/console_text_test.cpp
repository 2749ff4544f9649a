// The console text: what standard output's last line holds, and what lost
// output makes of the status the program ends with.
#include "console_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_platform.h"

namespace fendo::test {
namespace {

TEST(ConsoleText, KnowsTheLineSinceTheLastLineEndWhileItIsShort) {
  // With 4096 bytes the line is still kept whole; one byte more and it is unknown until a line end
  // starts the next one.
  const std::string full(4096, 'x');
  const struct {
    const char* what;
    std::vector<std::string> writes;
    std::optional<std::string> line;  // nothing: too long to be kept
  } cases[] = {
      {"nothing yet", {}, ""},
      {"a question", {"Q?"}, "Q?"},
      {"pieces after a line", {"done\n", "ab", "c"}, "abc"},
      {"the last of several lines", {"a\nb\r\nc"}, "c"},
      {"a line just ended", {"ab", "c\n"}, ""},
      {"control bytes as written", {"p0...", "\b\b \b"}, "p0...\b\b \b"},
      {"as long as is kept", {full}, full},
      {"one byte longer", {full, "y"}, std::nullopt},
      {"known again at the next line", {full + "y", "z\nok"}, "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakePlatform fake;
    TConsoleText text(fake, TStyle::Posix);
    std::string all;
    for (const std::string& write : c.writes) {
      text.Write(write);
      all += write;
    }
    // The text must reach the output unchanged even where the line has grown too long to be kept.
    EXPECT_EQ(fake.Output(), all);
    std::optional<std::string_view> line = text.LineSoFar();
    // An unknown line and an empty one must stay apart: nullopt here is not equal to "".
    EXPECT_EQ(line ? std::optional<std::string>(*line) : std::nullopt, c.line);
  }
}

TEST(ConsoleText, LostOutputEndsAsTheFirstFailedWritesStatusInPlaceOfSuccess) {
  const struct {
    const char* what;
    std::vector<TErrorCode> failures;  // of the first writes, 0 for none
    int status;                        // the program's own
    int ended;
  } cases[] = {
      {"nothing lost", {0, 0}, 0, 0},
      {"one write lost", {0, 32}, 0, 32},
      {"the first failure counts", {28, 32}, 0, 28},
      {"an error's status stays", {32}, 254, 254},
      {"a code whose low byte is 0", {512}, 0, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakePlatform fake;
    // Fail counts from 1 and the list from 0, so {0, 32} lets the first line through and fails the
    // second with 32. Set before any write, as Fail counts from the calls already made.
    for (std::size_t i = 0; i < c.failures.size(); ++i)
      if (c.failures[i] != 0) fake.Fail(TCall::WriteOut, c.failures[i], static_cast<int>(i) + 1);
    TConsoleText text(fake, TStyle::Windows);
    for (std::size_t i = 0; i < c.failures.size(); ++i) text.WriteLine("line");
    // Success is replaced, an error is not: 254 stays although a write was lost. The code 512 is
    // 0x200, whose low byte is 0; a status cut to that byte would read as success, so 255 is
    // expected.
    EXPECT_EQ(text.ExitStatus(c.status), c.ended);
  }
}

}  // namespace
}  // namespace fendo::test
