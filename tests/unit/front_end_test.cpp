// The command line: texts, checks in argument order, defaults and statuses.
#include <gtest/gtest.h>

#include <new>

#include "fake_platform.h"
#include "fendo.h"
#include "run_program.h"

namespace fendo::test {
namespace {

// The version and the address are the build's.
#define VERSION_TEXT "Fendo " FENDO_VERSION "\n\nReport bugs to " FENDO_CONTACT ".\n"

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
    EXPECT_EQ(run.Output(), "[Fendo] error: " + c.message + "\n");
    EXPECT_EQ(run.Names(), (std::vector<std::string>{"big.zip", "other.zip"}));
  }
}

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
  EXPECT_TRUE(win.Output().ends_with("[Fendo] error: unknown option: -q (try -h for help)\r\n"));
}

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

TEST_F(FrontEnd, MaskMayBeginWithADash) {
  EXPECT_EQ(RunProgram(fake, {"-m", "-x?", "big.zip"}), 0);
  EXPECT_EQ(fake.Contents("-x0"), std::string(10, 'z'));
}

TEST_F(FrontEnd, AHeapRequestThatCannotBeMetEndsWithTheRunTimeError) {
  // What operator new calls when the heap has nothing left.
  HandleOutOfMemory(fake);
  fake.OnCall(TCall::OpenSource, 1, [] { std::get_new_handler()(); });
  EXPECT_EQ(RunProgram(fake, {"-v", "big.zip"}), 203);
  std::set_new_handler(nullptr);
  EXPECT_EQ(fake.Output(),
            "Splitting big.zip with mask big.frag?.zip to \nRuntime error 203 at 00000000\n");
}

}  // namespace
}  // namespace fendo::test
