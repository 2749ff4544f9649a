// Removable media: -a sized by what the volume takes and capped at its
// largest file, fixed sizes that no file of the volume can hold, trouble
// with a medium that the operator mends under -i, and a resumed run.
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "run_program.h"
#include "texts.h"

namespace fendo::test {
namespace {

const char kSplitting[] = "Splitting src with mask p? to \n";

// A volume of room bytes besides the source's, measured as free.
void Volume(TFakePlatform& fake, std::int64_t sourceSize, std::int64_t room) {
  fake.SetCapacity(sourceSize + room);
  fake.SetFreeSpace({room, 0});
}

TEST(FillingAVolume, AFragmentIsWhatTheVolumeTakesBesidesItsOwnBlocks) {
  const struct {
    std::string what;
    std::int64_t overhead;
    bool reserves;
    std::size_t fragment;
    // clang-format off
  } cases[] = {
      {"no blocks of its own", 0, true, 100000},
      // Set aside less and less until it fits: 99805, 99415 bytes.
      {"blocks of its own, set aside", 400, true, 99415},
      {"blocks of its own that the system accounts for", 400, false, 99600},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakePlatform fake;
    std::string source = Bytes(300000);
    fake.AddFile("src", source);
    Volume(fake, 300000, 100000);
    fake.SetReserve(c.overhead, c.reserves);
    EXPECT_EQ(RunProgram(fake, {"-a", "-v", "-m", "p?", "src"}), 28);
    // The count shown is what the fragment holds; the full volume then
    // ends the run before a file is made.
    EXPECT_EQ(fake.Output(), kSplitting + std::string("writing ") + std::to_string(c.fragment) +
                                 " bytes to p0... ok\n"
                                 "[Fendo] error: cannot create file p1 (error 28)\n");
    ExpectStretches(fake, source.substr(0, c.fragment), {{"p0", c.fragment}});
  }
}

TEST(FillingAVolume, TheRoomARenameTakesStaysFreeWhereFreeSpaceIsTheLimit) {
  // A directory that grows by clusters of 512 bytes; the volume has 100000
  // bytes free.
  const struct {
    std::string what;
    std::size_t sourceSize;
    std::int64_t largest;
    std::size_t fragment;
    // clang-format off
  } cases[] = {
      {"the free space", 300000, INT64_MAX, 100000 - 512},
      {"the source's size", 1000, INT64_MAX, 1000},
      {"the largest file", 300000, 5000, 5000},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakePlatform fake;
    std::string source = Bytes(c.sourceSize);
    fake.AddFile("src", source);
    Volume(fake, static_cast<std::int64_t>(c.sourceSize), 100000);
    fake.SetLargestFile("", c.largest);
    fake.SetDirectory("", TVolumeRules{}, 512);
    RunProgram(fake, {"-a", "-v", "-m", "p?", "src"});
    const std::string line =
        kSplitting + std::string("writing ") + std::to_string(c.fragment) + " bytes to p0... ok\n";
    EXPECT_TRUE(fake.Output().starts_with(line)) << fake.Output();
    EXPECT_EQ(fake.Contents("p0"), source.substr(0, c.fragment));
  }
}

TEST(FillingAVolume, AVolumeThatTakesNothingGetsNoFragment) {
  for (bool asked : {false, true})
    for (bool reserves : {true, false}) {
      // Set aside or not, the volume's own needs for the file (a name's
      // cluster in its directory, say) take all there is.
      SCOPED_TRACE(std::string(asked ? "-i" : "without -i") +
                   (reserves ? ", set aside" : ", nothing set aside"));
      TFakePlatform fake;
      std::string source = Bytes(1000);
      fake.AddFile("src", source);
      Volume(fake, 1000, 100);
      fake.SetReserve(200, reserves);  // more than there is
      fake.SetInput("c\n");
      std::vector<std::string> args = {"-a", "-m", "p?", "src"};
      if (asked) args.insert(args.begin(), "-i");
      // Asked again, the end of the input ends the run with the trouble.
      EXPECT_EQ(RunProgram(fake, args), 28);
      const std::string error = "[Fendo] error: cannot create file p0 (error 28)\n";
      EXPECT_EQ(fake.Output(), asked ? Question(0) + error + Question(0) : error);
      EXPECT_EQ(fake.Names(), std::vector<std::string>{"src"});
    }
}

TEST(FillingAVolume, AReservationThatFailsOtherwiseEndsWithItsError) {
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "-i" : "without -i");
    TFakePlatform fake;
    std::string source = Bytes(1000);
    fake.AddFile("src", source);
    fake.SetFreeSpace({5000});
    fake.Fail(TCall::Reserve, 5);  // an I/O error: no smaller size mends it
    fake.SetInput("c\nc\n");
    std::vector<std::string> args = {"-a", "-m", "p?", "src"};
    if (asked) args.insert(args.begin(), "-i");
    const std::string error = "[Fendo] error: cannot create file p0 (error 5)\n";
    if (!asked) {
      EXPECT_EQ(RunProgram(fake, args), 5);
      EXPECT_EQ(fake.Output(), error);
      EXPECT_EQ(fake.Names(), std::vector<std::string>{"src"});
      EXPECT_EQ(fake.Calls(TCall::Reserve), 1);
      continue;
    }
    // The operator's medium, asked for again, takes the fragment whole.
    EXPECT_EQ(RunProgram(fake, args), 0);
    EXPECT_EQ(fake.Output(), Question(0) + error + Question(0));
    ExpectStretches(fake, source, {{"p0", 1000}});
  }
}

TEST(FillingAVolume, RoomSetAsideForAStreamAndNotFilledGoesBack) {
  TFakePlatform fake;
  std::string source = Bytes(600);
  fake.AddPipe("src", source);
  Volume(fake, 600, 1000);
  EXPECT_EQ(RunProgram(fake, {"-a", "-m", "p?", "src"}), 0);
  EXPECT_EQ(fake.Contents("p0"), source);
  EXPECT_EQ(fake.Calls(TCall::Reserve), 1);
  EXPECT_EQ(fake.Calls(TCall::Truncate), 1);
}

TEST(LargestFile, AutomaticSizesStayWithinIt) {
  TFakePlatform fake;
  std::string source = Bytes(10000);
  fake.AddFile("src", source);
  fake.AddDirectory("fat");
  fake.SetFreeSpace({1 << 20});
  fake.SetLargestFile("fat/", 4000);
  EXPECT_EQ(RunProgram(fake, {"-a", "-o", "fat", "-m", "p?", "src"}), 0);
  ExpectStretches(fake, source, {{"fat/p0", 4000}, {"fat/p1", 4000}, {"fat/p2", 2000}});
}

TEST(LargestFile, IsMeasuredOncePerDirectoryUnlessTheMediumMayChange) {
  const struct {
    std::string what;
    std::vector<std::string> options;
    std::string mask;
    int looks;
    std::vector<std::string> names;
    // clang-format off
  } cases[] = {
      {"one directory", {}, "p?", 1, {"p0", "p1", "p2"}},
      {"a directory for each fragment", {}, "d?/p", 3, {"d0/p", "d1/p", "d2/p"}},
      {"a question before each fragment", {"-i"}, "p?", 3, {"p0", "p1", "p2"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakePlatform fake;
    std::string source = Bytes(10);
    fake.AddFile("src", source);
    for (const char* directory : {"d0", "d1", "d2"}) fake.AddDirectory(directory);
    fake.SetFreeSpace({4});
    fake.SetInput("c\nc\nc\n");
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-a", "-m", c.mask, "src"});
    EXPECT_EQ(RunProgram(fake, args), 0);
    EXPECT_EQ(fake.Calls(TCall::LargestFile), c.looks);
    EXPECT_EQ(fake.Calls(TCall::FreeSpace), 3);
    ExpectStretches(fake, source, {{c.names[0], 4}, {c.names[1], 4}, {c.names[2], 2}});
  }
}

TEST(LargestFile, AFixedSizeBeyondItEndsTheRunBeforeTheFragmentIsMade) {
  constexpr std::int64_t kFat = 4294967295;
  constexpr std::int64_t kFusefat = 2147483647;
  const struct {
    std::string what;
    std::string size;
    bool pipe;
    std::int64_t claimed;  // the source's size
    std::int64_t largest;
    bool refused;
    int looks;  // at the volume's largest file
    // clang-format off
  } cases[] = {
      {"one byte more", "4294967296", false, 5000000000, kFat, true, 1},
      {"ten digits", "9999999999", false, 5000000000, kFat, true, 1},
      {"the largest itself", "4294967295", false, 5000000000, kFat, false, 1},
      {"a source that is less", "9999999999", false, 4000000000, kFat, false, 1},
      {"a stream, which may be more", "9999999999", true, 0, kFat, true, 1},
      // No volume takes less than fusefat: a size within it needs no look.
      {"fusefat's largest itself", "2147483647", false, 5000000000, kFusefat, false, 0},
      {"one byte more than fusefat takes", "2147483648", false, 5000000000, kFusefat, true, 1},
      {"a source within fusefat's", "9999999999", false, 2147483647, kFusefat, false, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakePlatform fake;
    std::string source = Bytes(10);
    // What the source claims is all the run asks for before a fragment is
    // made.
    if (c.pipe)
      fake.AddPipe("src", source);
    else
      fake.AddFile("src", source).claimedSize = c.claimed;
    fake.AddDirectory("fat");
    fake.SetLargestFile("fat/", c.largest);
    fake.OnCall(TCall::CreateFragment, 1, [&fake] { throw TFakeExit{-1}; });
    int status = RunProgram(fake, {"-v", "-s", c.size, "-o", "fat", "-m", "p?", "src"});
    EXPECT_EQ(fake.Calls(TCall::LargestFile), c.looks);
    if (!c.refused) {
      EXPECT_EQ(status, -1);  // on its way to the fragment
      continue;
    }
    EXPECT_EQ(status, 255);
    std::string count =
        c.pipe ? c.size : std::to_string(std::min<std::int64_t>(std::stoll(c.size), c.claimed));
    EXPECT_EQ(fake.Output(),
              "Splitting src with mask p? to fat\n[Fendo] error: fragment fat/p0 "
              "would hold " +
                  count + " bytes, more than the largest file its volume takes (" +
                  std::to_string(c.largest) + " bytes)\n");
    EXPECT_EQ(fake.Calls(TCall::CreateFragment), 0);
  }
}

// A fragment that its medium fails to take under -i: the operator changes
// the medium and the same fragment is written again, from its start.
class MediaTrouble : public ::testing::TestWithParam<TCall> {
 protected:
  MediaTrouble() { fake.AddFile("src", source); }
  int Run(const std::string& input, std::vector<std::string> options = {}) {
    fake.SetInput(input);
    options.insert(options.end(), {"-i", "-v", "-s", "4", "-m", "p?", "src"});
    return RunProgram(fake, options);
  }
  TFakePlatform fake;
  std::string source = Bytes(10);
};

TEST_P(MediaTrouble, TheFragmentIsAskedForAgainAndWrittenWhole) {
  for (bool inSystem : {true, false}) {
    // A copy in the system writes nothing of its own.
    if (inSystem && GetParam() == TCall::Write) continue;
    SCOPED_TRACE(inSystem ? "copied in the system" : "through the buffer");
    TFakePlatform run;
    run.AddFile("src", source);
    run.SetCopyRange(inSystem);
    run.SetReadLimit(3);
    // The second fragment's medium fails once, after the source gave it
    // what it was to hold.
    if (GetParam() == TCall::CreateFragment)
      run.Fail(TCall::CreateFragment, 30, 2);
    else
      run.OnCall(TCall::CreateFragment, 2, [&run] { run.Fail(GetParam(), 30); });
    run.SetInput("c\nc\nc\nc\n");
    EXPECT_EQ(RunProgram(run, {"-i", "-v", "-s", "4", "-m", "p?", "src"}), 0);
    const bool shown = GetParam() != TCall::CreateFragment;
    EXPECT_EQ(run.Output(), kSplitting + Question(0) + "writing 4 bytes to p0... ok\n" +
                                Question(1) + (shown ? "writing 4 bytes to p1..." : "") +
                                "[Fendo] error: cannot create file p1 (error 30)\n" + Question(1) +
                                "writing 4 bytes to p1... ok\n" + Question(2) +
                                "writing 2 bytes to p2... ok\n");
    ExpectStretches(run, source, {{"p0", 4}, {"p1", 4}, {"p2", 2}});
  }
}

std::string CallName(const ::testing::TestParamInfo<TCall>& call) {
  switch (call.param) {
    case TCall::CreateFragment:
      return "Create";
    case TCall::Write:
      return "Write";
    case TCall::Flush:
      return "Flush";
    case TCall::Close:
      return "Close";
    default:
      return "Other";
  }
}

INSTANTIATE_TEST_SUITE_P(EachStep, MediaTrouble,
                         ::testing::Values(TCall::CreateFragment, TCall::Write, TCall::Flush,
                                           TCall::Close),
                         CallName);

TEST(MediaTroubleStatus, AnAbortAfterTroubleEndsWithItsCodeOtherwiseAsAnAbort) {
  const struct {
    std::string input;
    int status;
    std::vector<std::string> names;
    // clang-format off
  } cases[] = {
      {"c\na\n", 30, {"src"}},              // at the question that follows the trouble
      {"c\n", 30, {"src"}},                 // the input ends there
      {"c\nc\na\n", 253, {"p0", "src"}},      // at a later question
      {"c\ns\nc\nc\n", 0, {"p1", "p2", "src"}},  // skipped, and the rest written
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    TFakePlatform fake;
    fake.AddFile("src", Bytes(10));
    fake.Fail(TCall::Write, 30, 1);
    fake.SetCopyRange(false);
    fake.SetInput(c.input);
    EXPECT_EQ(RunProgram(fake, {"-i", "-s", "4", "-m", "p?", "src"}), c.status);
    EXPECT_EQ(fake.Names(), c.names);
  }
}

TEST(MediaTroubleStatus, AVolumeThatCannotBeMeasuredIsAskedForAgain) {
  // A drive without its medium (Windows: ERROR_NOT_READY).
  TFakePlatform fake(TStyle::Windows);
  std::string source = Bytes(10);
  fake.AddFile("src", source);
  fake.AddDirectory("A:");
  fake.Fail(TCall::FreeSpace, 21);
  fake.SetInput("c\r\nc\r\n");
  EXPECT_EQ(RunProgram(fake, {"-i", "-a", "-o", "A:", "-m", "p?", "src"}), 0);
  EXPECT_EQ(fake.Output(), Question(0) +
                               "[Fendo] error: cannot measure free space of A:\\ (error 21)\r\n" +
                               Question(0));
  ExpectStretches(fake, source, {{"A:\\p0", 10}});
}

TEST(MediaTroubleStatus, AMediumThatKeepsFailingIsGivenUpAfterSoManyTries) {
  const struct {
    std::string what;
    TStyle style;
    bool typed;           // each answer comes only after its question
    int failing;          // creations that fail, one after another
    std::string answers;  // empty: "c" for ever
    int tries;            // failures shown
    int status;
    // clang-format off
  } cases[] = {
      {"a script: every answer waits before its question", TStyle::Posix, false, 200, "", 3, 30},
      {"an operator", TStyle::Posix, true, 200, "", 100, 30},
      {"an operator who skips it after five tries", TStyle::Posix, true, 5,
       "c\nc\nc\nc\nc\ns\nc\n", 5, 0},
      // A console gives CR LF: the LF left behind is no answer waiting.
      {"an operator at a Windows console", TStyle::Windows, true, 200, "", 100, 30},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakePlatform fake(c.style);
    fake.AddFile("src", Bytes(8));
    for (int n = 1; n <= c.failing; ++n) fake.Fail(TCall::CreateFragment, 30, n);
    const std::string end = c.style == TStyle::Windows ? "\r\n" : "\n";
    std::string answers = c.answers;
    if (answers.empty())
      for (int n = 0; n < 300; ++n) answers += "c" + end;
    fake.SetInput(answers, c.typed ? end.size() + 1 : 4096, c.typed);
    EXPECT_EQ(RunProgram(fake, {"-i", "-s", "4", "-m", "p?", "src"}), c.status);
    const std::string error = "[Fendo] error: cannot create file p0 (error 30)" + end;
    int shown = 0;
    for (std::size_t at = fake.Output().find(error); at != std::string::npos;
         at = fake.Output().find(error, at + 1))
      ++shown;
    EXPECT_EQ(shown, c.tries);
    // Given up, the run ends at the failure, with no question after it.
    if (c.status != 0) {
      EXPECT_TRUE(fake.Output().ends_with(error));
    }
  }
}

TEST(MediaTroubleStatus, AStreamThatGaveItsBytesAwayEndsTheRun) {
  const struct {
    TCall call;
    int status;
    // clang-format off
  } cases[] = {
      {TCall::CreateFragment, 0},  // nothing was read yet: asked again
      {TCall::Write, 30},        // a byte is written, so gone: no medium can mend it
  };
  // clang-format on
  for (const auto& c : cases) {
    TFakePlatform fake;
    std::string source = Bytes(10);
    fake.AddPipe("src", source);
    fake.SetWriteLimit(1);
    fake.Fail(c.call, 30, c.call == TCall::Write ? 2 : 1);
    fake.SetInput("c\nc\nc\nc\n");
    EXPECT_EQ(RunProgram(fake, {"-i", "-s", "4", "-m", "p?", "src"}), c.status);
    const std::string error = "[Fendo] error: cannot create file p0 (error 30)\n";
    if (c.status == 0) {
      EXPECT_EQ(fake.Output(), Question(0) + error + Question(0) + Question(1) + Question(2));
      ExpectStretches(fake, source, {{"p0", 4}, {"p1", 4}, {"p2", 2}});
    } else {
      EXPECT_EQ(fake.Output(), Question(0) + error);
      EXPECT_EQ(fake.Names(), std::vector<std::string>{"src"});
    }
  }
}

TEST(ResumedRun, ASkippedFragmentOnTheMediumPassesOverItsFilesSize) {
  // The first run filled two media of 4 and 3 bytes, then failed: the
  // operator puts them in again and skips what they hold.
  TFakePlatform fake;
  std::string source = Bytes(10);
  fake.AddFile("src", source);
  fake.AddFile("p0", source.substr(0, 4));
  fake.AddFile("p1", source.substr(4, 3));
  fake.SetFreeSpace({1000});
  fake.SetInput("s\ns\nc\n");
  EXPECT_EQ(RunProgram(fake, {"-i", "-a", "-m", "p?", "src"}), 0);
  EXPECT_EQ(fake.Output(), Exists("p0") + Exists("p1") + Question(2));
  ExpectStretches(fake, source, {{"p0", 4}, {"p1", 3}, {"p2", 3}});

  // The medium with the fragment is inserted while the question waits.
  TFakePlatform later;
  later.AddFile("src", source);
  later.AddFile("p0", source.substr(0, 4));
  later.SetFreeSpace({1000});
  later.OnCall(TCall::ReadIn, 2, [&] { later.AddFile("p1", source.substr(4, 3)); });
  later.SetInput("s\ns\nc\n", 2);
  EXPECT_EQ(RunProgram(later, {"-i", "-a", "-m", "p?", "src"}), 0);
  EXPECT_EQ(later.Output(), Exists("p0") + Question(1) + Question(2));
  ExpectStretches(later, source, {{"p0", 4}, {"p1", 3}, {"p2", 3}});

  // Without the fragment's file, a skip cannot know its stretch: it passes
  // over the free space of the medium there.
  TFakePlatform blind;
  blind.AddFile("src", source);
  blind.SetFreeSpace({6});
  blind.SetInput("s\nc\n");
  EXPECT_EQ(RunProgram(blind, {"-i", "-a", "-m", "p?", "src"}), 0);
  EXPECT_FALSE(blind.Exists("p0"));
  EXPECT_EQ(blind.Contents("p1"), source.substr(6, 4));
}

TEST(ResumedRun, ASkipOnAFullMediumIsNoTrouble) {
  // The medium in the drive is full and holds no file of the fragment's:
  // the skip passes over nothing, and no error is shown.
  TFakePlatform fake;
  fake.AddFile("src", Bytes(10));
  fake.SetFreeSpace({0});
  fake.SetInput("s\na\n");
  EXPECT_EQ(RunProgram(fake, {"-i", "-a", "-m", "p?", "src"}), 253);
  EXPECT_EQ(fake.Output(), Question(0) + Question(1));
  EXPECT_EQ(fake.Names(), std::vector<std::string>{"src"});
}

TEST(CopyRefusal, IsRememberedUntilANewMediumMayHaveCome) {
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "-i" : "without -i");
    TFakePlatform fake;
    std::string source = Bytes(10);
    fake.AddFile("src", source);
    fake.SetCopyRange(false);
    fake.SetInput("c\nc\nc\n");
    std::vector<std::string> args = {"-s", "4", "-m", "p?", "src"};
    if (asked) args.insert(args.begin(), "-i");
    EXPECT_EQ(RunProgram(fake, args), 0);
    ExpectStretches(fake, source, {{"p0", 4}, {"p1", 4}, {"p2", 2}});
    EXPECT_EQ(fake.Calls(TCall::CopyRange), asked ? 3 : 1);
  }
}

}  // namespace
}  // namespace fendo::test
