// No part of a stretch stays behind: a fragment that failed is removed and
// known as unfinished until it is gone, a removal that fails is told, and a
// name that leads to no file a fragment may go into is refused.
#include <gtest/gtest.h>

#include "split_scene.h"
#include "texts.h"

namespace fendo::test {
namespace {

TEST(Unfinished, AFragmentThatFailedIsUnfinishedUntilItIsGone) {
  const struct {
    std::string what;
    TCall call;
    TOptions options;
    // clang-format off
  } cases[] = {
      {"write", TCall::Write, 0},
      {"read of the source", TCall::Read, 0},
      {"flush before the question", TCall::Flush, optInteractive},
      {"room set aside", TCall::Reserve, optAuto},
      {"rename", TCall::NameFragment, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TScene scene(Bytes(10));
    TFakePlatform& fake = scene.fake;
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
    scene.job.options = c.options;
    if (c.options != optAuto) scene.Sized(4);
    EXPECT_EQ(scene.Split().status, 5);
    EXPECT_GT(looks, 1);
    EXPECT_EQ(fake.Names(), std::vector<std::string>{"src"});
    EXPECT_EQ(fake.Unfinished(), "");
    EXPECT_EQ(fake.Calls(TCall::Discard), 1);
  }
  // A close that fails comes once the fragment has its name: the name goes.
  TScene closed(Bytes(10));
  closed.fake.Fail(TCall::Close, 5);
  EXPECT_EQ(closed.Sized(4).Split(), (TEnd{5, "cannot create file p0 (error 5)"}));
  EXPECT_EQ(closed.fake.Output(), "");
  EXPECT_EQ(closed.fake.Names(), std::vector<std::string>{"src"});
}

TEST(Unfinished, NothingIsUnfinishedAtAQuestionAfterAFinishedOrARemovedFragment) {
  std::string source = Bytes(12);
  TScene scene(source);
  TFakePlatform& fake = scene.fake;
  fake.SetCopyRange(false);
  fake.Fail(TCall::Write, 28, 2);  // p1's first medium is full
  std::vector<std::string> atQuestions;
  fake.OnEveryCall([&](TCall call) {
    if (call == TCall::ReadIn) atQuestions.push_back(fake.Unfinished());
  });
  fake.SetInput("c\nc\nc\nc\n", 2);  // one answer a read
  scene.job.options = optInteractive;
  EXPECT_EQ(scene.Sized(4).Split(), TEnd{});
  EXPECT_EQ(fake.Output(), Question(0) + Question(1) +
                               ErrorLine("cannot create file p1 (error 28)") + Question(1) +
                               Question(2));
  EXPECT_EQ(atQuestions, std::vector<std::string>(4, ""));
  ExpectStretches(fake, source, {{"p0", 4}, {"p1", 4}, {"p2", 4}});
}

TEST(Unfinished, ARemovalThatFailsIsToldAfterTheFailureAndTheStatusStaysTheFailures) {
  const std::string kLeft = "cannot remove file FENDO000.TMP (error 13)";
  const std::string kFailed = "cannot create file p0 (error 28)";
  const struct {
    std::string what;
    TCall call;  // fails with 28
    TOptions options;
    bool link;    // p0 is a symbolic link to far/p0
    int removal;  // the removal that fails with 13, 0 for none
    std::string output;
    TEnd end;
    std::vector<std::string> left;  // besides src
    // clang-format off
  } cases[] = {
      {"a failed write", TCall::Write, optVerbose, false, 1,
       "writing 4 bytes to p0...", {28, kFailed, kLeft}, {"FENDO000.TMP"}},
      {"a failed rename", TCall::NameFragment, 0, false, 1, "", {28, kFailed, kLeft}, {"FENDO000.TMP"}},
      {"a failed close, once named", TCall::Close, 0, false, 1,
       "", {28, kFailed, "cannot remove file p0 (error 13)"}, {"p0"}},
      {"a source that fails", TCall::Read, 0, false, 1,
       "", {28, "cannot read file src (error 28)", kLeft}, {"FENDO000.TMP"}},
      // Asked again; the left-over goes when the operator answers, and the
      // end of the input ends the run with the trouble's status.
      {"trouble the operator can mend", TCall::Flush, optInteractive, false, 1,
       Question(0) + ErrorLine(kFailed) + ErrorLine(kLeft) + Question(0), {28}, {"FENDO000.TMP"}},
      // The old file the link led to went first; the link stays.
      {"a link", TCall::Write, 0, true, 0, "", {28, kFailed}, {"p0"}},
      {"a link whose temporary file stays", TCall::Write, 0, true, 2,
       "", {28, kFailed, "cannot remove file far/FENDO000.TMP (error 13)"},
       {"p0", "far/FENDO000.TMP"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TScene scene(Bytes(10));
    TFakePlatform& fake = scene.fake;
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
    scene.job.options = c.options;
    EXPECT_EQ(scene.Sized(4).Split(), c.end);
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
      {"FIFO", TStyle::Posix, "p?", "p1", TDevice::Fifo, " is a FIFO"},
      {"block device", TStyle::Posix, "p?", "p1", TDevice::Block, " is a block device"},
      {"serial port", TStyle::Windows, "com?.bin", "com1.bin", TDevice::Windows, " is a device"},
      {"null device", TStyle::Windows, "NUL.?", "NUL.1", TDevice::Windows, " is a device"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string source = Bytes(12);
    TScene scene(source, TScene::File, c.style);
    TFakePlatform& fake = scene.fake;
    fake.AddDevice(c.refused, c.found);
    const char* end = c.style == TStyle::Windows ? "\r\n" : "\n";
    std::string first =
        c.mask.substr(0, c.mask.find('?')) + "0" + c.mask.substr(c.mask.find('?') + 1);
    scene.job.options = optVerbose;
    scene.job.mask = c.mask;
    EXPECT_EQ(scene.Sized(4).Split(), (TEnd{255, "fragment " + c.refused + c.says}));
    EXPECT_EQ(fake.Output(), "writing 4 bytes to " + first + "... ok" + end);
    EXPECT_EQ(fake.Contents(first), source.substr(0, 4));
    EXPECT_EQ(fake.Contents(c.refused), "");
    EXPECT_EQ(fake.Calls(TCall::CopyRange), 1);
    EXPECT_EQ(fake.Calls(TCall::Discard) + fake.Calls(TCall::RemoveFile), 0);
  }
}

}  // namespace
}  // namespace fendo::test
