// The progress display of -v on a terminal, driven by the fake's clock:
// when it refreshes, what it writes and erases, where it fits the row, and
// that nothing changes where it is off.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "console_text.h"
#include "fake_platform.h"
#include "progress_display.h"
#include "run_program.h"

namespace fendo::test {
namespace {

constexpr std::size_t kMiB = 1 << 20;
constexpr std::size_t kSource = 12 * kMiB;

// What a terminal of that many columns shows after out, one text a row,
// trailing blanks cut: characters overwrite, a backspace steps left within
// the row, a character behind the last column wraps to the next row. A
// character of UTF-8 takes one column.
std::vector<std::string> Screen(const std::string& out, std::size_t columns) {
  std::vector<std::vector<std::string>> cells(1);
  std::size_t row = 0, column = 0;
  bool pending = false;  // the cursor waits at the last column to wrap
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (c == '\n' || c == '\r') {
      if (c == '\n') ++row;
      column = 0;
      pending = false;
    } else if (c == '\b') {
      if (!pending && column > 0) --column;
      pending = false;
    } else {
      if (pending) {
        ++row;
        column = 0;
        pending = false;
      }
      std::string cell(1, c);
      while (i + 1 < out.size() && (static_cast<unsigned char>(out[i + 1]) & 0xC0) == 0x80)
        cell += out[++i];
      if (cells.size() <= row) cells.resize(row + 1);
      if (cells[row].size() <= column) cells[row].resize(column + 1, " ");
      cells[row][column] = cell;
      if (column + 1 == columns)
        pending = true;
      else
        ++column;
    }
    if (cells.size() <= row) cells.resize(row + 1);
  }
  std::vector<std::string> rows;
  for (const auto& line : cells) {
    std::string text;
    for (const std::string& cell : line) text += cell;
    rows.push_back(text.erase(text.find_last_not_of(' ') + 1));
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

struct TRun {
  int status;
  std::string out;
  int copies;  // CopyRange calls
  int looks;   // at the clock
};

// A split of a 12 MiB source into one fragment p0 (or mask's), each look at
// the clock a quarter second on: a slice of 1 MiB then takes as long as a
// slice should, so slices stay 1 MiB and the display refreshes at 4 and 8
// MiB.
TRun Split(int columns, std::vector<std::string> options, bool pipe = false,
           const std::string& mask = "p?", std::function<void(TFakePlatform&)> scene = {}) {
  TFakePlatform fake;
  if (pipe)
    fake.AddPipe("src", Bytes(kSource));
  else
    fake.AddFile("src", Bytes(kSource));
  fake.SetTerminalColumns(columns);
  fake.SetClockStep(250);
  if (scene) scene(fake);
  options.insert(options.end(), {"-s", std::to_string(kSource), "-m", mask, "src"});
  int status = RunProgram(fake, options);
  return {status, fake.Output(), fake.Calls(TCall::CopyRange), fake.Calls(TCall::Now)};
}

const std::string kStart = "Splitting src with mask p? to \n";
const std::string kLine = "writing 12582912 bytes to p0...";  // 31 characters

TEST(Progress, RefreshesOnceASecondAndErasesItselfBeforeTheLineEnds) {
  TRun run = Split(80, {"-v"});
  EXPECT_EQ(run.status, 0);
  // Shown first after a second, at 4 MiB; again a second later, at 8 MiB;
  // erased (backspaces, blanks, backspaces) before " ok".
  EXPECT_EQ(run.out, kStart + kLine + " 33%\b\b\b\b 66%\b\b\b\b    \b\b\b\b ok\n");
  EXPECT_EQ(run.copies, 12);  // 1 MiB slices
  EXPECT_EQ(Screen(run.out, 80),
            (std::vector<std::string>{kStart.substr(0, kStart.size() - 2), kLine + " ok"}));
}

TEST(Progress, AnInterruptionWhileItShowsWritesTheRowAnewAndEndsIt) {
  std::vector<std::string> seen;
  TFakePlatform* platform = nullptr;
  std::string last = "unset";
  TRun run = Split(80, {"-v"}, false, "p?", [&](TFakePlatform& fake) {
    platform = &fake;
    fake.OnEveryCall([&](TCall call) {
      if (call == TCall::CopyRange) seen.push_back(platform->InterruptionText());
      // The last is " ok".
      if (call == TCall::WriteOut) last = platform->InterruptionText();
    });
  });
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(seen.size(), 12u);
  EXPECT_EQ(last, "");  // erased: nothing left to write
  // Nothing shown: nothing to write. Shown: the row anew from its start,
  // blanks over the display and an echoed ^C, the line's end.
  const std::string words = "\r" + kLine + std::string(6, ' ') + "\n";
  std::vector<std::string> expected(12, words);
  std::fill_n(expected.begin(), 4, "");
  EXPECT_EQ(seen, expected);
}

TEST(Progress, NothingChangesWhereItIsOff) {
  const TRun plain = Split(0, {"-v"});
  EXPECT_EQ(plain.out, kStart + kLine + " ok\n");
  // Not a terminal, or no -v: one copy for the fragment, no look at the
  // clock, the output as ever.
  for (const TRun& run : {plain, Split(80, {}), Split(0, {})}) {
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.copies, 1);
    EXPECT_EQ(run.looks, 0);
  }
  EXPECT_EQ(Split(80, {}).out, "");
  const TRun pipe = Split(0, {"-v"}, true);
  EXPECT_EQ(pipe.out, kStart + kLine + " ok\n");
  EXPECT_EQ(pipe.looks, 0);
}

TEST(Progress, ShowsOnlyWhereItEndsBeforeTheRowsLastColumn) {
  struct TCase {
    int columns;
    const char* mask;
    bool shown;
  };
  // The line is 31 characters; the display takes 4.
  const TCase cases[] = {
      {36, "p?", true},   // ends at column 35 of 36
      {35, "p?", false},  // would take the last column
      {31, "p?", false},  // the line fills the row, the cursor waits at its end
      {20, "p?", true},   // on the second row, at column 11
      {16, "p?", false},  // at 15 of the second row
      {15, "p?", true},   // at 1 of the third row
      {200, "p?", true},
      // Not ASCII: two columns for é, known only on the first row.
      {37, "\xC3\xA9?", true},
      {36, "\xC3\xA9?", false},
      {37, "\xC3\x80?", true},  // À: its second byte takes no column of its own
      {20, "\xC3\xA9?", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " columns, mask " + c.mask);
    TRun run = Split(c.columns, {"-v"}, false, c.mask);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.find('%') != std::string::npos, c.shown) << testing::PrintToString(run.out);
    EXPECT_EQ(Screen(run.out, static_cast<std::size_t>(c.columns)),
              Screen(Split(0, {"-v"}, false, c.mask).out, static_cast<std::size_t>(c.columns)));
  }
}

TEST(Progress, TheInterruptionsBlanksEndBeforeTheRowsLastColumn) {
  // At 37 columns the display ends at column 35: five blanks reach 36, the
  // last column stays free, as the display left it.
  std::string words;
  TRun run = Split(37, {"-v"}, false, "p?", [&words](TFakePlatform& fake) {
    fake.OnCall(TCall::CopyRange, 6, [&] { words = fake.InterruptionText(); });
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(words, "\r" + kLine + std::string(5, ' ') + "\n");
}

TEST(Progress, EachFragmentShowsItsShareAnew) {
  // Two fragments of 8 MiB, each shown once, at half: the second shows what
  // the first showed last.
  TFakePlatform fake;
  fake.AddFile("src", Bytes(16 * kMiB));
  fake.SetTerminalColumns(80);
  fake.SetClockStep(250);
  EXPECT_EQ(RunProgram(fake, {"-v", "-s", std::to_string(8 * kMiB), "-m", "p?", "src"}), 0);
  const std::string half = " 50%\b\b\b\b    \b\b\b\b ok\n";
  EXPECT_EQ(fake.Output(), kStart + "writing 8388608 bytes to p0..." + half +
                               "writing 8388608 bytes to p1..." + half);
}

TEST(Progress, ATerminalThatTellsNoWidthAnyMoreGetsNoDisplay) {
  // A pseudo-terminal whose size was never set tells 0 columns.
  TRun run = Split(80, {"-v"}, false, "p?", [](TFakePlatform& fake) {
    fake.OnCall(TCall::CopyRange, 2, [&fake] { fake.SetTerminalColumns(0); });
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kStart + kLine + " ok\n");
}

TEST(Progress, APipesBytesSoFarStandWhereItsLineWillBe) {
  TRun run = Split(80, {"-v"}, true);
  EXPECT_EQ(run.status, 0);
  const std::string erase20 = std::string(20, '\b') + std::string(20, ' ') + std::string(20, '\b');
  EXPECT_EQ(run.out, kStart + "4194304 bytes so far" + std::string(20, '\b') +
                         "8388608 bytes so far" + erase20 + kLine + " ok\n");
  EXPECT_EQ(Screen(run.out, 80),
            (std::vector<std::string>{kStart.substr(0, kStart.size() - 2), kLine + " ok"}));
}

TEST(Progress, TheErrorLineComesOnAScreenAsWithoutIt) {
  // Through the buffer, 256 KiB a write: the 20th fails, in the fifth MiB,
  // after the first display.
  auto failing = [](TFakePlatform& fake) {
    fake.SetCopyRange(false);
    fake.Fail(TCall::Write, 5, 20);
  };
  TRun shown = Split(80, {"-v"}, false, "p?", failing);
  TRun plain = Split(0, {"-v"}, false, "p?", failing);
  EXPECT_EQ(shown.status, plain.status);
  EXPECT_NE(plain.status, 0);
  EXPECT_NE(shown.out.find(" 33%"), std::string::npos);
  EXPECT_EQ(Screen(shown.out, 80), Screen(plain.out, 80));
  EXPECT_EQ(Screen(shown.out, 80).back(), kLine + "[Fendo] error: cannot create file p0 (error 5)");

  // Under -i the error line comes at once, the question behind it. Piped
  // answers leave the question on the row: at 80 columns the display would
  // not fit behind it, at 120 it does.
  auto asked = [&failing](TFakePlatform& fake) {
    failing(fake);
    fake.SetInput("c\na\n");
  };
  plain = Split(0, {"-v", "-i"}, false, "p?", asked);
  EXPECT_EQ(plain.status, 5);
  for (int columns : {80, 120}) {
    SCOPED_TRACE(columns);
    shown = Split(columns, {"-v", "-i"}, false, "p?", asked);
    EXPECT_EQ(shown.status, 5);
    EXPECT_EQ(shown.out.find(" 33%") != std::string::npos, columns == 120);
    const auto width = static_cast<std::size_t>(columns);
    EXPECT_EQ(Screen(shown.out, width), Screen(plain.out, width));
  }
}

TEST(Progress, SlicesGrowToAQuarterSecondWithinWholeMiB) {
  struct TCase {
    std::int64_t step;  // milliseconds a slice takes
    std::vector<std::size_t> slices;
  };
  const TCase cases[] = {
      // Fast: four times as large at a time, up to 64 MiB.
      {0, {1, 4, 16, 64, 64, 64, 64}},
      // 50 ms for a slice: five times would be a quarter second.
      {50, {1, 4, 16, 64, 64, 64, 64}},
      // 100 ms: two and a half times, down to whole MiB.
      {100, {1, 2, 5, 12, 30, 64, 64}},
      // Slow: never below 1 MiB.
      {2000, {1, 1, 1, 1, 1, 1, 1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.step);
    TFakePlatform fake;
    fake.SetTerminalColumns(80);
    fake.SetClockStep(c.step);
    TFileHandle source = 0, fragment = 0;
    TFileInfo info, sourceInfo;
    std::size_t total = 0;
    for (std::size_t slice : c.slices) total += slice * kMiB;
    fake.AddFile("src", std::string(total, 'x'));
    ASSERT_EQ(fake.OpenSource("src", source, sourceInfo), 0u);
    bool taken = false;
    ASSERT_EQ(fake.CreateFragment("p0", 0600, false, fragment, taken), 0u);
    std::vector<std::size_t> before;
    fake.OnEveryCall([&](TCall call) {
      if (call == TCall::CopyRange) before.push_back(fake.Contents("p0").size());
    });
    TSourceStream stream(fake, source, sourceInfo);
    TConsoleText text(fake, TStyle::Posix);
    TProgressDisplay display(text, fake, fake, true);
    TSourceStream::TResult result =
        display.Copy(stream, fragment, static_cast<std::int64_t>(total), std::nullopt);
    EXPECT_EQ(result.got, static_cast<std::int64_t>(total));
    std::vector<std::size_t> slices;
    for (std::size_t i = 0; i < before.size(); ++i)
      slices.push_back(((i + 1 < before.size() ? before[i + 1] : total) - before[i]) / kMiB);
    EXPECT_EQ(slices, c.slices);
  }
}

}  // namespace
}  // namespace fendo::test
