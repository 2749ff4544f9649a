// The command line: texts, checks in argument order, defaults, what reaches
// the run, how the program ends and what it shows of names.
#include <gtest/gtest.h>

#include <new>

#include "fake_platform.h"
#include "fendo.h"
#include "run_program.h"
#include "texts.h"

namespace fendo::test {
namespace {

// The version and the address are the build's.
#define VERSION_TEXT "Fendo " FENDO_VERSION "\n\nReport bugs to " FENDO_CONTACT ".\n"

// Passes whole argument lists to RunProgram on a fake system and compares the exit status, the
// text shown and the files left. Arguments are taken from left to right, and the first one that is
// wrong, or that asks for help or the version, ends the program before a fragment is made. The
// later tests let the split run and make standard output fail, to see which status wins, and last
// come names with bytes a terminal should not get. Table tests build a new fake system for each
// row, because files and output pile up in one.
const char kUsage[] = VERSION_TEXT
    "Call with: Fendo [options] <filename>\n"
    "Options:\n"
    "-a          detect available size automagically\n"
    "-h          show this help\n"
    "-i          interactive mode (useful with -a)\n"
    "-k          set <filename>s date and time to fragments\n"
    "-m <mask>   mask for output files; \"?\" is replaced with serial number\n"
    "-n <number> start numbering with <number> instead of 0\n"
    "-o <path>   use <path> for fragments\n"
    "-s <size>   default fragment size (default 1474560)\n"
    "-v          enable verbose mode\n"
    "-V          show version\n"
    "-# <size>   # is a decimal number and sets size for fragment 0, 1, 2, ...\n";

// The usage text begins with the same macro, so both options show the same version lines.
const char kVersion[] = VERSION_TEXT;

class FrontEnd : public ::testing::Test {
 protected:
  FrontEnd() {
    fake.AddFile("big.zip", std::string(10, 'z'));
    fake.AddFile("other.zip");
    fake.AddDirectory("out");
  }
  TFakePlatform fake;
};

// Without arguments the usage text ends with 1, with options but no file name with 255, and when
// asked for with 0. An -h ends the reading at once, so the unknown -x after it is not reported.
// Only the letter after the dash counts for -V, which is why -Version works too.
TEST_F(FrontEnd, UsageAndVersionTexts) {
  const struct {
    std::vector<std::string> args;
    const char* output;
    int status;
    // clang-format off
  } cases[] = {
      {{}, kUsage, 1},
      {{"-v"}, kUsage, 255},
      {{"-h"}, kUsage, 0},
      {{"big.zip", "-h", "-x", "missing"}, kUsage, 0},
      {{"-V"}, kVersion, 0},
      {{"-Version", "-q"}, kVersion, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TFakePlatform run;
    run.AddFile("big.zip");
    EXPECT_EQ(RunProgram(run, c.args), c.status);
    EXPECT_EQ(run.Output(), c.output);
  }
}

// A value is always the next argument: -s1000 takes big.zip as its number and complains about
// that. Numbers for serials end at 2147483647, so 2147483648 is refused both after -n and as an
// option of its own. A second file name is refused before anyone looks whether it exists, and a
// lone dash or a double one begins a file name, not an option.
TEST_F(FrontEnd, EveryMessageThatEndsTheProgram) {
  const struct {
    std::vector<std::string> args;
    std::string message;
    int status;
    // clang-format off
  } cases[] = {
      {{"-x"}, "unknown option: -x (try -h for help)", 255},
      {{"-A", "big.zip"}, "unknown option: -A (try -h for help)", 255},
      {{"big.zip", "-m"}, "option -m needs an argument", 255},
      {{"-s"}, "option -s needs an argument", 255},
      {{"-3"}, "option -3 needs an argument", 255},
      {{"-s", "0x100", "big.zip"}, "0x100 is no valid number", 255},
      {{"-3x", "100"}, "3x is no valid number", 255},
      {{"-s1000", "big.zip"}, "big.zip is no valid number", 255},
      {{"-n", "2147483648", "big.zip"}, "2147483648 is no valid number", 255},
      {{"-2147483648", "5", "big.zip"}, "2147483648 is no valid number", 255},
      {{"-n", "-1", "big.zip"}, "-1 is no valid number", 255},
      {{"-a", "-0", "100"}, "option -a and option -# are mutually exclusive", 255},
      {{"-0", "100", "-a"}, "option -a and option -# are mutually exclusive", 255},
      {{"-s", "5", "-a"}, "option -a and option -s are mutually exclusive", 255},
      {{"-a", "-s", "5"}, "option -a and option -s are mutually exclusive", 255},
      {{"-o", "missing", "big.zip"}, "directory missing does not exist", 254},
      {{"-o", "big.zip", "other.zip"}, "directory big.zip does not exist", 254},
      {{"missing"}, "file missing does not exist", 254},
      {{"out"}, "file out does not exist", 254},
      {{"big.zip", "other.zip"}, "fileName already set", 255},
      {{"big.zip", "missing"}, "fileName already set", 255},
      {{"-"}, "file - does not exist", 254},
      {{"--x"}, "file --x does not exist", 254},
      {{"-x", "-y"}, "unknown option: -x (try -h for help)", 255},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TFakePlatform run;
    run.AddFile("big.zip");
    run.AddFile("other.zip");
    run.AddDirectory("out");
    EXPECT_EQ(RunProgram(run, c.args), c.status);
    EXPECT_EQ(run.Output(), ErrorLine(c.message));
    // Nothing was created: the two sources are the only files, as the directory out is not among
    // the names.
    EXPECT_EQ(run.Names(), (std::vector<std::string>{"big.zip", "other.zip"}));
  }
}

// Without -m and -o both come from the source's path: frag? goes in before the extension, and the
// directory part, with its separator, becomes the place for the fragments.
TEST_F(FrontEnd, VerboseLineShowsTheDerivedDefaults) {
  fake.AddDirectory("data");
  fake.AddFile("data/big.zip", "abc");
  EXPECT_EQ(RunProgram(fake, {"-v", "data/big.zip"}), 0);
  EXPECT_EQ(fake.Output(),
            "Splitting data/big.zip with mask big.frag?.zip to data/\n"
            "writing 3 bytes to data/big.frag0.zip... ok\n");
}

TEST_F(FrontEnd, WindowsStyleUsesItsSeparatorsAndLineEnds) {
  TFakePlatform win(TStyle::Windows);
  win.AddFile("C:\\data\\big.zip", "abc");
  win.AddDirectory("A:");
  EXPECT_EQ(RunProgram(win, {"-v", "C:\\data\\big.zip"}), 0);
  EXPECT_EQ(win.Output(),
            "Splitting C:\\data\\big.zip with mask big.frag?.zip to C:\\data\\\r\n"
            "writing 3 bytes to C:\\data\\big.frag0.zip... ok\r\n");
  EXPECT_EQ(RunProgram(win, {"-o", "A:", "-m", "p?", "C:\\data\\big.zip"}), 0);
  EXPECT_EQ(win.Contents("A:\\p0"), "abc");
  EXPECT_EQ(RunProgram(win, {"-q"}), 255);
  // Only the end is compared, because this system's output still holds the text of the two runs
  // before.
  EXPECT_TRUE(
      win.Output().ends_with(ErrorLine("unknown option: -q (try -h for help)", TStyle::Windows)));
}

// The last -s and -m count, and options may follow the file name. Numbering starts at 7 and
// fragment 8 has its own size, so the 25 bytes are split into 10, 3, 10 and the 2 left over.
TEST_F(FrontEnd, OptionsReachTheRunInAnyOrderAndRepeatedOnesReplace) {
  fake.AddFile("data", std::string(25, 'd'));
  EXPECT_EQ(RunProgram(fake, {"-m", "x?", "-s", "7", "-o", "out", "data", "-s", "10", "-n", "00007",
                              "-8", "3", "-m", "p??"}),
            0);
  EXPECT_EQ(fake.Contents("out/p07"), std::string(10, 'd'));
  EXPECT_EQ(fake.Contents("out/p08"), std::string(3, 'd'));
  EXPECT_EQ(fake.Contents("out/p09"), std::string(10, 'd'));
  EXPECT_EQ(fake.Contents("out/p10"), std::string(2, 'd'));
  EXPECT_FALSE(fake.Exists("out/x7"));
}

// What the command line says reaches the run as it was written: numbers at
// the edges of what it takes (the largest serial, ten digits with zeros of
// their own, the largest size, a size of 0 for a serial and for the rest), a
// directory with its separator, and each switch.
TEST_F(FrontEnd, WhatTheCommandLineSaysReachesTheRun) {
  const TFileTimes kTimes = {{11, 1}, {22, 2}, {33, 3}};
  // The limit on -n holds for the argument only: starting at 2147483647, the second byte goes to
  // serial 2147483648. A size of 0 for one serial makes an empty fragment and the split goes on,
  // but as the size for the rest it is refused before anything is written, even with 5 bytes set
  // for a far serial.
  const struct {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string output;
    TFragments fragments;  // none where it ends before the first
    bool stamped = false;  // with the source's times
    // clang-format off
  } cases[] = {
      {{"-n", "2147483647", "-s", "1", "-m", "x?"}, "", 0, "", {{"x2147483647", 1}, {"x2147483648", 1}}},
      {{"-i", "-n", "0000000100", "-m", "p?"}, "a\n", 253, Question(100), {}},
      {{"-s", "9999999999", "-m", "p?"}, "", 0, "", {{"p0", 2}}},
      {{"-1", "0", "-s", "1", "-m", "p?"}, "", 0, "", {{"p0", 1}, {"p1", 0}, {"p2", 1}}},
      {{"-s", "0", "-2147483647", "5", "-m", "p?"}, "", 255,
       ErrorLine("fragment size 0 never gets through src"), {}},
      {{"-o", "out/", "-m", "p?"}, "", 0, "", {{"out/p0", 2}}},
      // The volume has a byte free for each fragment.
      {{"-a", "-m", "p?"}, "", 0, "", {{"p0", 1}, {"p1", 1}}},
      {{"-k", "-m", "p?"}, "", 0, "", {{"p0", 2}}, true},
      {{"-m", "p?"}, "", 0, "", {{"p0", 2}}, false},
      {{"-i", "-m", "p?"}, "c\n", 0, Question(0), {{"p0", 2}}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TFakePlatform run;
    run.AddFile("src", "ab").times = kTimes;
    run.AddDirectory("out/");
    // Set for each row, but it shapes the fragments only under -a: there the two bytes go to two
    // files, while the row with -k puts both into p0.
    run.SetFreeSpace({1});
    run.SetInput(c.input);
    std::vector<std::string> args = c.args;
    args.push_back("src");
    EXPECT_EQ(RunProgram(run, args), c.status);
    EXPECT_EQ(run.Output(), c.output);
    if (c.fragments.empty()) {
      EXPECT_EQ(run.Names(), std::vector<std::string>{"src"});
      continue;
    }
    ExpectStretches(run, "ab", c.fragments);
    // Compared in both directions, so a fragment that bears the source's time without -k fails the
    // test as well.
    const TFileTime written = run.Node(c.fragments[0].first).times.lastWrite;
    EXPECT_EQ(written == kTimes.lastWrite, c.stamped);
  }
}

// What follows -m is taken as the mask whatever it begins with, so -x? is not read as an unknown
// option.
TEST_F(FrontEnd, MaskMayBeginWithADash) {
  EXPECT_EQ(RunProgram(fake, {"-m", "-x?", "big.zip"}), 0);
  EXPECT_EQ(fake.Contents("-x0"), std::string(10, 'z'));
}

TEST_F(FrontEnd, AHeapRequestThatCannotBeMetEndsWithTheRunTimeError) {
  // What operator new calls when the heap has nothing left.
  HandleOutOfMemory(fake);
  // Calls the installed handler from within the opening of the source, which stands in for a
  // failed allocation there. The verbose line is out by then, so it precedes the error text.
  fake.OnCall(TCall::OpenSource, 1, [] { std::get_new_handler()(); });
  EXPECT_EQ(RunProgram(fake, {"-v", "big.zip"}), 203);
  // The handler belongs to the whole process and was set up with this test's fake system, so it
  // must be gone before another test runs.
  std::set_new_handler(nullptr);
  EXPECT_EQ(fake.Output(),
            "Splitting big.zip with mask big.frag?.zip to \nRuntime error 203 at 00000000\n");
}

TEST(ProgramEnd, AFailedStandardOutputStopsNothingAndEndsWithItsCode) {
  const std::string kAll =
      "Splitting src with mask p? to \n"
      "writing 4 bytes to p0... ok\n"
      "writing 4 bytes to p1... ok\n"
      "writing 2 bytes to p2... ok\n";
  const struct {
    std::string what;
    std::vector<std::string> args;
    // Counted over the pieces written, not over lines: the first line is write 1, then each
    // fragment takes two, one for its progress text and one for its ok. The last ok is therefore
    // write 7.
    int nth;  // the failing write
    // Becomes the exit status through its low byte. For 512 that byte is 0, which would read as
    // success, so 255 is expected instead.
    TErrorCode code;
    // The first line is 31 characters long and the progress text 24, so the first ok stands at 55;
    // the third fragment's stands at 111.
    std::size_t at;  // where the lost text stood in kAll
    std::string lost;
    int status;
    // clang-format off
  } cases[] = {
      {"first line", {"-v"}, 1, 32, 0, "Splitting src with mask p? to \n", 32},
      {"progress text", {"-v"}, 2, 28, 31, "writing 4 bytes to p0...", 28},
      {"ok text", {"-v"}, 3, 5, 55, " ok\n", 5},
      {"last ok text", {"-v"}, 7, 28, 111, " ok\n", 28},
      {"code with low byte 0", {"-v"}, 2, 512, 31, "writing 4 bytes to p0...", 255},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakePlatform fake;
    std::string source = Bytes(10);
    fake.AddFile("src", source);
    fake.Fail(TCall::WriteOut, c.code, c.nth);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-s", "4", "-m", "p?", "src"});
    EXPECT_EQ(RunProgram(fake, args), c.status);
    // Checks the table itself: a wrong offset would otherwise cut the wrong piece out of the
    // expected output.
    ASSERT_EQ(kAll.substr(c.at, c.lost.size()), c.lost);
    EXPECT_EQ(fake.Output(), kAll.substr(0, c.at) + kAll.substr(c.at + c.lost.size()));
    // The split goes on after the lost text, so all three fragments are complete.
    ExpectStretches(fake, source, {{"p0", 4}, {"p1", 4}, {"p2", 2}});
  }
}

// Writes 1 and 3 fail with different codes. The later 28 must not replace the 32 already noted.
TEST(ProgramEnd, TheFirstFailedWriteToStandardOutputGivesTheStatus) {
  TFakePlatform fake;
  fake.AddFile("src", Bytes(10));
  fake.Fail(TCall::WriteOut, 32, 1);
  fake.Fail(TCall::WriteOut, 28, 3);
  EXPECT_EQ(RunProgram(fake, {"-v", "-s", "4", "-m", "p?", "src"}), 32);
}

// A failed write changes the status only where it would have been 0. The first three rows would
// have succeeded and end with 32; the others already have a status that says more, and keep it.
TEST(ProgramEnd, AFailedStandardOutputNeverEndsAsSuccess) {
  const struct {
    std::vector<std::string> args;
    std::string input;
    int status;
    // clang-format off
  } cases[] = {
      {{"-V"}, "", 32},
      {{"-h"}, "", 32},
      {{"-v", "src"}, "", 32},
      {{}, "", 1},                        // the usage text's own status stays
      {{"-i", "src"}, "a\n", 253},        // and so does the operator's
      {{"-v", "nosuch"}, "", 254},          // and a real error's
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TFakePlatform fake;
    fake.AddFile("src", "abc");
    fake.SetInput(c.input);
    fake.Fail(TCall::WriteOut, 32);
    EXPECT_EQ(RunProgram(fake, c.args), c.status);
  }
}

TEST(ProgramEnd, WhatAFailedRemovalLeftIsToldAfterTheFailure) {
  TFakePlatform fake;
  fake.AddFile("src", Bytes(10));
  fake.SetCopyRange(false);
  // With reads of at most 2 bytes and no copying by range, the 4 bytes of p0 need two writes. The
  // second one fails, so the failure strikes a fragment that is half written.
  fake.SetReadLimit(2);
  fake.Fail(TCall::Write, 28, 2);
  fake.Fail(TCall::RemoveFile, 13);
  // The status is that of the write, 28, and not the 13 of the removal, which came later and is
  // only reported.
  EXPECT_EQ(RunProgram(fake, {"-v", "-s", "4", "-m", "p?", "src"}), 28);
  EXPECT_EQ(fake.Output(), "Splitting src with mask p? to \nwriting 4 bytes to p0..." +
                               ErrorLine("cannot create file p0 (error 28)") +
                               ErrorLine("cannot remove file FENDO000.TMP (error 13)"));
  EXPECT_EQ(fake.Names(), (std::vector<std::string>{"FENDO000.TMP", "src"}));
}

// The guard against a run that feeds on its own output comes before the
// split, and its line goes to standard error.
TEST(ProgramEnd, StandardOutputThatIsTheSourceTakesNothing) {
  TFakePlatform into;
  std::string source = Bytes(100);
  into.AddFile("src", source);
  into.SetStandardOutput("src");
  // The -v matters: without a guard ahead of it, the line about splitting would be the first text
  // to land in the source.
  EXPECT_EQ(RunProgram(into, {"-v", "-s", "10", "-m", "p?", "src"}), 255);
  // Not a byte of the program's text goes into the source.
  EXPECT_EQ(into.Output(), "");
  EXPECT_EQ(into.ErrorOutput(), ErrorLine("standard output is the source file src"));
  EXPECT_EQ(into.Contents("src"), source);
  EXPECT_EQ(into.Names(), std::vector<std::string>{"src"});
}

TEST(Printable, ControlCharactersOfNamesNeverReachTheTerminal) {
  TFakePlatform missing;
  EXPECT_EQ(RunProgram(missing, {"no\nsuch"}), 254);
  EXPECT_EQ(missing.Output(), ErrorLine("file no?such does not exist"));

  // The files keep their real names; bytes from 0x80 on are text.
  TFakePlatform fake;
  fake.AddFile("s\x7f\xc3\xa9", "ab");
  fake.AddFile("\x1b[2Jp\t0", "old");
  // A file is already at the first fragment's name, so the question about overwriting takes the
  // place of the usual one for fragment 0. The o answers it, and the c answers the question before
  // fragment 1.
  fake.SetInput("o\nc\n");
  EXPECT_EQ(RunProgram(fake, {"-v", "-i", "-s", "1", "-m", "\x1b[2Jp\t?", "s\x7f\xc3\xa9"}), 0);
  EXPECT_EQ(
      fake.Output(),
      "Splitting s?\xc3\xa9 with mask ?[2Jp?? to \n"
      "?[2Jp?0 already exists. (o)verwrite, (a)bort, (s)kip?writing 1 bytes to ?[2Jp?0... ok\n"
      "(c)ontinue with, (s)kip fragment 1 or (a)bort?writing 1 bytes to ?[2Jp?1... ok\n");
  // Replacement is for display only; the fragment is found under the name with its escape and tab.
  EXPECT_EQ(fake.Contents("\x1b[2Jp\t0"), "a");
  EXPECT_EQ(fake.Contents("\x1b[2Jp\t1"), "b");
}

// A well-formed character that must not be shown gives one mark, however many bytes it has: three
// C1 controls of two bytes each become three marks. Malformed input gives one mark for each byte,
// so the four bad sequences of 3, 3, 4 and 4 bytes give 14. A sequence cut short does not swallow
// the letter after it, as the x that stays shows.
TEST(Printable, ControlsBeyondC0AndBytesThatAreNoUtf8AreShownAsQuestionMarks) {
  const struct {
    // A hex escape in a literal takes in all hex digits that follow, so the raw 9b byte and the 2J
    // after it are written as two literals.
    std::string name;
    std::string shown;
    // clang-format off
  } cases[] = {
      {"caf\xc3\xa9 \xe2\x82\xac\xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac\xf0\x9f\x98\x80"},
      {"\xc2\xa0\xc2\xbf\xdf\xbf\xef\xbf\xbd\xf4\x8f\xbf\xbf", "\xc2\xa0\xc2\xbf\xdf\xbf\xef\xbf\xbd\xf4\x8f\xbf\xbf"},
      {"a\x9b" "2J", "a?2J"},                        // C1 as a raw byte (CSI)
      {"a\xc2\x80\xc2\x9b\xc2\x9f", "a???"},         // C1 in UTF-8
      {"txt\xe2\x80\xaegpj.exe", "txt?gpj.exe"},      // right-to-left override
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "????"},
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "????"},  // isolates
      {"\xe2\x80\xa9\xe2\x81\xaa", "\xe2\x80\xa9\xe2\x81\xaa"},  // next to them: text
      {"\x80\xbf\xc0\xaf\xc1\xbf\xf5\x80\xff", "?????????"},  // no lead; overlong; too high
      {"\xe0\x9f\xbf\xed\xa0\x80\xf0\x8f\xbf\xbf\xf4\x90\x80\x80", "??????????????"},
      {"\xe2\x82x\xf0\x9f\x98", "??x???"},            // cut short
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    TFakePlatform fake;
    // No such file exists, so the error line repeats the name and shows how it was made printable.
    EXPECT_EQ(RunProgram(fake, {c.name}), 254);
    EXPECT_EQ(fake.Output(), ErrorLine("file " + c.shown + " does not exist"));
  }
  // A character at the very end of a line is shown whole.
  TFakePlatform fake;
  fake.AddFile("src");
  fake.AddDirectory("caf\xc3\xa9");
  // The source is empty and still gets one fragment, of 0 bytes, so the directory's name is seen
  // both before a line end and inside a path.
  EXPECT_EQ(RunProgram(fake, {"-v", "-o", "caf\xc3\xa9", "-m", "p?", "src"}), 0);
  EXPECT_EQ(fake.Output(),
            "Splitting src with mask p? to caf\xc3\xa9\nwriting 0 bytes to caf\xc3\xa9/p0... ok\n");
}

}  // namespace
}  // namespace fendo::test
