// No part of a stretch stays behind: a fragment that failed is removed and
// known as unfinished until it is gone, a removal that fails is told, and a
// name that leads to no file a fragment may go into is refused.
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "run_program.h"
#include "texts.h"

namespace fendo::test {
namespace {

TEST(Unfinished, AFragmentThatFailedIsUnfinishedUntilItIsGone) {
  const struct {
    std::string what;
    TCall call;
    std::vector<std::string> options;
    // clang-format off
  } cases[] = {
      {"write", TCall::Write, {}},
      {"read of the source", TCall::Read, {}},
      {"flush before the question", TCall::Flush, {"-i"}},
      {"room set aside", TCall::Reserve, {"-a"}},
      {"rename", TCall::NameFragment, {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakePlatform fake;
    fake.AddFile("src", Bytes(10));
    fake.SetCopyRange(false);
    // The first read is the fragment's, once it is open.
    fake.Fail(c.call, 5);
    bool failed = false;
    fake.OnCall(c.call, 1, [&] { failed = true; });
    // An interruption at any moment after the failure must find the file
    // still known as unfinished, or find it gone; the fragment's name is
    // never taken.
    int looks = 0;
    fake.OnEveryCall([&](TCall) {
      if (!failed) return;
      ++looks;
      if (fake.Exists("FENDO000.TMP")) {
        EXPECT_EQ(fake.Unfinished(), "FENDO000.TMP");
      }
      EXPECT_FALSE(fake.Exists("p0"));
    });
    // Under -i the input ends at the question after the trouble.
    fake.SetInput("c\n");
    std::vector<std::string> args = c.options;
    if (c.options != std::vector<std::string>{"-a"}) args.insert(args.end(), {"-s", "4"});
    args.insert(args.end(), {"-m", "p?", "src"});
    EXPECT_EQ(RunProgram(fake, args), 5);
    EXPECT_GT(looks, 1);
    EXPECT_EQ(fake.Names(), std::vector<std::string>{"src"});
    EXPECT_EQ(fake.Unfinished(), "");
    EXPECT_EQ(fake.Calls(TCall::Discard), 1);
  }
  // A close that fails comes once the fragment has its name: the name goes.
  TFakePlatform fake;
  fake.AddFile("src", Bytes(10));
  fake.Fail(TCall::Close, 5);
  EXPECT_EQ(RunProgram(fake, {"-s", "4", "-m", "p?", "src"}), 5);
  EXPECT_EQ(fake.Output(), "[Fendo] error: cannot create file p0 (error 5)\n");
  EXPECT_EQ(fake.Names(), std::vector<std::string>{"src"});
}

TEST(Unfinished, NothingIsUnfinishedAtAQuestionAfterAFinishedOrARemovedFragment) {
  TFakePlatform fake;
  std::string source = Bytes(12);
  fake.AddFile("src", source);
  fake.SetCopyRange(false);
  fake.Fail(TCall::Write, 28, 2);  // p1's first medium is full
  std::vector<std::string> atQuestions;
  fake.OnEveryCall([&](TCall call) {
    if (call == TCall::ReadIn) atQuestions.push_back(fake.Unfinished());
  });
  fake.SetInput("c\nc\nc\nc\n", 2);  // one answer a read
  EXPECT_EQ(RunProgram(fake, {"-i", "-s", "4", "-m", "p?", "src"}), 0);
  EXPECT_EQ(fake.Output(), Question(0) + Question(1) +
                               "[Fendo] error: cannot create file p1 (error 28)\n" + Question(1) +
                               Question(2));
  EXPECT_EQ(atQuestions, std::vector<std::string>(4, ""));
  ExpectStretches(fake, source, {{"p0", 4}, {"p1", 4}, {"p2", 4}});
}

TEST(Unfinished, ARemovalThatFailsIsToldAfterTheFailureAndTheStatusStaysTheFailures) {
  const std::string kSplitting = "Splitting src with mask p? to \n";
  const std::string kLeft = "[Fendo] error: cannot remove file FENDO000.TMP (error 13)\n";
  const struct {
    std::string what;
    TCall call;  // fails with 28
    std::vector<std::string> options;
    bool link;    // p0 is a symbolic link to far/p0
    int removal;  // the removal that fails with 13, 0 for none
    std::string output;
    int status;
    std::vector<std::string> left;  // besides src
    // clang-format off
  } cases[] = {
      {"a failed write", TCall::Write, {"-v"}, false, 1,
       kSplitting + "writing 4 bytes to p0...[Fendo] error: cannot create file p0 (error 28)\n" +
       kLeft, 28, {"FENDO000.TMP"}},
      {"a failed rename", TCall::NameFragment, {}, false, 1,
       "[Fendo] error: cannot create file p0 (error 28)\n" + kLeft, 28, {"FENDO000.TMP"}},
      {"a failed close, once named", TCall::Close, {}, false, 1,
       "[Fendo] error: cannot create file p0 (error 28)\n"
       "[Fendo] error: cannot remove file p0 (error 13)\n", 28, {"p0"}},
      {"a source that fails", TCall::Read, {}, false, 1,
       "[Fendo] error: cannot read file src (error 28)\n" + kLeft, 28, {"FENDO000.TMP"}},
      // Asked again; the left-over goes when the operator answers, and the
      // end of the input ends the run with the trouble's status.
      {"trouble the operator can mend", TCall::Flush, {"-i"}, false, 1,
       Question(0) + "[Fendo] error: cannot create file p0 (error 28)\n" + kLeft + Question(0),
       28, {"FENDO000.TMP"}},
      // The old file the link led to went first; the link stays.
      {"a link", TCall::Write, {}, true, 0,
       "[Fendo] error: cannot create file p0 (error 28)\n", 28, {"p0"}},
      {"a link whose temporary file stays", TCall::Write, {}, true, 2,
       "[Fendo] error: cannot create file p0 (error 28)\n"
       "[Fendo] error: cannot remove file far/FENDO000.TMP (error 13)\n", 28,
       {"p0", "far/FENDO000.TMP"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakePlatform fake;
    fake.AddFile("src", Bytes(10));
    fake.SetCopyRange(false);
    fake.SetReadLimit(2);
    if (c.link) {
      fake.AddDirectory("far");
      fake.AddFile("far/p0", "older");
      fake.AddSymlink("p0", "far/p0");
    }
    // The second read or write, so that the fragment holds a part of its
    // stretch; the fragment's only flush, rename or close.
    bool once = c.call == TCall::Close || c.call == TCall::Flush || c.call == TCall::NameFragment;
    fake.Fail(c.call, 28, once ? 1 : 2);
    if (c.removal != 0) fake.Fail(TCall::RemoveFile, 13, c.removal);
    fake.SetInput("c\n");
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-s", "4", "-m", "p?", "src"});
    EXPECT_EQ(RunProgram(fake, args), c.status);
    EXPECT_EQ(fake.Output(), c.output);
    std::vector<std::string> names = c.left;
    names.push_back("src");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(fake.Names(), names);
  }
}

TEST(Refused, AFifoADiskOrAWindowsDeviceNeverTakesAFragment) {
  const struct {
    std::string what;
    TStyle style;
    std::string mask;
    std::string refused;  // the second fragment's name
    TDevice found;
    std::string says;
    // clang-format off
  } cases[] = {
      {"FIFO", TStyle::Posix, "p?", "p1", TDevice::Fifo, " is a FIFO\n"},
      {"block device", TStyle::Posix, "p?", "p1", TDevice::Block,
       " is a block device\n"},
      {"serial port", TStyle::Windows, "com?.bin", "com1.bin", TDevice::Windows,
       " is a device\r\n"},
      {"null device", TStyle::Windows, "NUL.?", "NUL.1", TDevice::Windows, " is a device\r\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakePlatform fake(c.style);
    std::string source = Bytes(12);
    fake.AddFile("src", source);
    fake.AddDevice(c.refused, c.found);
    const char* end = c.style == TStyle::Windows ? "\r\n" : "\n";
    std::string first =
        c.mask.substr(0, c.mask.find('?')) + "0" + c.mask.substr(c.mask.find('?') + 1);
    EXPECT_EQ(RunProgram(fake, {"-v", "-s", "4", "-m", c.mask, "src"}), 255);
    EXPECT_EQ(fake.Output(), "Splitting src with mask " + c.mask + " to " + end +
                                 "writing 4 bytes to " + first + "... ok" + end +
                                 "[Fendo] error: fragment " + c.refused + c.says);
    EXPECT_EQ(fake.Contents(first), source.substr(0, 4));
    EXPECT_EQ(fake.Contents(c.refused), "");
    EXPECT_EQ(fake.Calls(TCall::CopyRange), 1);
    EXPECT_EQ(fake.Calls(TCall::Discard) + fake.Calls(TCall::RemoveFile), 0);
  }
}

}  // namespace
}  // namespace fendo::test
