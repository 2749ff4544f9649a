// Removable media: -a sized by what the volume takes and capped at its
// largest file, fixed sizes that no file of the volume can hold, trouble
// with a medium that the operator mends under -i, and a resumed run.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "split_scene.h"
#include "texts.h"

namespace fendo::test {
namespace {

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
    std::string source = Bytes(300000);
    TScene scene(source);
    TFakePlatform& fake = scene.fake;
    Volume(fake, 300000, 100000);
    fake.SetReserve(c.overhead, c.reserves);
    scene.job.options = optAuto | optVerbose;
    // The count shown is what the fragment holds; the full volume then
    // ends the run before a file is made.
    EXPECT_EQ(scene.Split(), (TEnd{28, "cannot create file p1 (error 28)"}));
    EXPECT_EQ(fake.Output(), "writing " + std::to_string(c.fragment) + " bytes to p0... ok\n");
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
    std::string source = Bytes(c.sourceSize);
    TScene scene(source);
    TFakePlatform& fake = scene.fake;
    Volume(fake, static_cast<std::int64_t>(c.sourceSize), 100000);
    fake.SetLargestFile("", c.largest);
    fake.SetDirectory("", TVolumeRules{}, 512);
    scene.job.options = optAuto | optVerbose;
    (void)scene.Split();  // however it ends: the first fragment is what counts
    const std::string line = "writing " + std::to_string(c.fragment) + " bytes to p0... ok\n";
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
      TScene scene(Bytes(1000));
      TFakePlatform& fake = scene.fake;
      Volume(fake, 1000, 100);
      fake.SetReserve(200, reserves);  // more than there is
      fake.SetInput("c\n");
      scene.job.options = optAuto | (asked ? optInteractive : 0u);
      // Asked again, the end of the input ends the run with the trouble.
      const std::string error = "cannot create file p0 (error 28)";
      EXPECT_EQ(scene.Split(), (TEnd{28, asked ? "" : error}));
      EXPECT_EQ(fake.Output(), asked ? Question(0) + ErrorLine(error) + Question(0) : "");
      EXPECT_EQ(fake.Names(), std::vector<std::string>{"src"});
    }
}

TEST(FillingAVolume, AReservationThatFailsOtherwiseEndsWithItsError) {
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "-i" : "without -i");
    std::string source = Bytes(1000);
    TScene scene(source);
    TFakePlatform& fake = scene.fake;
    fake.SetFreeSpace({5000});
    fake.Fail(TCall::Reserve, 5);  // an I/O error: no smaller size mends it
    fake.SetInput("c\nc\n");
    scene.job.options = optAuto | (asked ? optInteractive : 0u);
    const std::string error = "cannot create file p0 (error 5)";
    if (!asked) {
      EXPECT_EQ(scene.Split(), (TEnd{5, error}));
      EXPECT_EQ(fake.Output(), "");
      EXPECT_EQ(fake.Names(), std::vector<std::string>{"src"});
      EXPECT_EQ(fake.Calls(TCall::Reserve), 1);
      continue;
    }
    // The operator's medium, asked for again, takes the fragment whole.
    EXPECT_EQ(scene.Split(), TEnd{});
    EXPECT_EQ(fake.Output(), Question(0) + ErrorLine(error) + Question(0));
    ExpectStretches(fake, source, {{"p0", 1000}});
  }
}

TEST(FillingAVolume, RoomSetAsideForAStreamAndNotFilledGoesBack) {
  std::string source = Bytes(600);
  TScene scene(source, TScene::Pipe);
  TFakePlatform& fake = scene.fake;
  Volume(fake, 600, 1000);
  scene.job.options = optAuto;
  EXPECT_EQ(scene.Split(), TEnd{});
  EXPECT_EQ(fake.Contents("p0"), source);
  EXPECT_EQ(fake.Calls(TCall::Reserve), 1);
  EXPECT_EQ(fake.Calls(TCall::Truncate), 1);
}

TEST(LargestFile, AutomaticSizesStayWithinIt) {
  std::string source = Bytes(10000);
  TScene scene(source);
  TFakePlatform& fake = scene.fake;
  fake.AddDirectory("fat");
  fake.SetFreeSpace({1 << 20});
  fake.SetLargestFile("fat/", 4000);
  scene.job.options = optAuto;
  scene.job.outPath = "fat";
  EXPECT_EQ(scene.Split(), TEnd{});
  ExpectStretches(fake, source, {{"fat/p0", 4000}, {"fat/p1", 4000}, {"fat/p2", 2000}});
}

TEST(LargestFile, IsMeasuredOncePerDirectoryUnlessTheMediumMayChange) {
  const struct {
    std::string what;
    TOptions options;
    std::string mask;
    int looks;
    std::vector<std::string> names;
    // clang-format off
  } cases[] = {
      {"one directory", 0, "p?", 1, {"p0", "p1", "p2"}},
      {"a directory for each fragment", 0, "d?/p", 3, {"d0/p", "d1/p", "d2/p"}},
      {"a question before each fragment", optInteractive, "p?", 3, {"p0", "p1", "p2"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string source = Bytes(10);
    TScene scene(source);
    TFakePlatform& fake = scene.fake;
    for (const char* directory : {"d0", "d1", "d2"}) fake.AddDirectory(directory);
    fake.SetFreeSpace({4});
    fake.SetInput("c\nc\nc\n");
    scene.job.options = c.options | optAuto;
    scene.job.mask = c.mask;
    EXPECT_EQ(scene.Split(), TEnd{});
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
    std::int64_t size;
    bool pipe;
    std::int64_t claimed;  // the source's size
    std::int64_t largest;
    bool refused;
    int looks;  // at the volume's largest file
    // clang-format off
  } cases[] = {
      {"one byte more", 4294967296, false, 5000000000, kFat, true, 1},
      {"ten digits", 9999999999, false, 5000000000, kFat, true, 1},
      {"the largest itself", 4294967295, false, 5000000000, kFat, false, 1},
      {"a source that is less", 9999999999, false, 4000000000, kFat, false, 1},
      {"a stream, which may be more", 9999999999, true, 0, kFat, true, 1},
      // No volume takes less than fusefat: a size within it needs no look.
      {"fusefat's largest itself", 2147483647, false, 5000000000, kFusefat, false, 0},
      {"one byte more than fusefat takes", 2147483648, false, 5000000000, kFusefat, true, 1},
      {"a source within fusefat's", 9999999999, false, 2147483647, kFusefat, false, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // What the source claims is all the run asks for before a fragment is
    // made.
    TScene scene(Bytes(10), c.pipe ? TScene::Pipe : TScene::File);
    TFakePlatform& fake = scene.fake;
    if (!c.pipe) scene.source.claimedSize = c.claimed;
    fake.AddDirectory("fat");
    fake.SetLargestFile("fat/", c.largest);
    // On its way to the fragment: no further.
    fake.OnCall(TCall::CreateFragment, 1, [] { throw std::runtime_error("creates the fragment"); });
    scene.job.options = optVerbose;
    scene.job.outPath = "fat";
    scene.Sized(c.size);
    if (!c.refused) {
      EXPECT_THROW((void)scene.Split(), std::runtime_error);
      EXPECT_EQ(fake.Calls(TCall::LargestFile), c.looks);
      continue;
    }
    std::int64_t count = c.pipe ? c.size : std::min(c.size, c.claimed);
    EXPECT_EQ(scene.Split(), (TEnd{255, "fragment fat/p0 would hold " + std::to_string(count) +
                                            " bytes, more than the largest file its volume "
                                            "takes (" +
                                            std::to_string(c.largest) + " bytes)"}));
    EXPECT_EQ(fake.Calls(TCall::LargestFile), c.looks);
    EXPECT_EQ(fake.Output(), "");
    EXPECT_EQ(fake.Calls(TCall::CreateFragment), 0);
  }
}

// A fragment that its medium fails to take under -i: the operator changes
// the medium and the same fragment is written again, from its start.
class MediaTrouble : public ::testing::TestWithParam<TCall> {
 protected:
  std::string source = Bytes(10);
};

TEST_P(MediaTrouble, TheFragmentIsAskedForAgainAndWrittenWhole) {
  for (bool inSystem : {true, false}) {
    // A copy in the system writes nothing of its own.
    if (inSystem && GetParam() == TCall::Write) continue;
    SCOPED_TRACE(inSystem ? "copied in the system" : "through the buffer");
    TScene scene(source);
    TFakePlatform& run = scene.fake;
    run.SetCopyRange(inSystem);
    run.SetReadLimit(3);
    // The second fragment's medium fails once, after the source gave it
    // what it was to hold.
    if (GetParam() == TCall::CreateFragment)
      run.Fail(TCall::CreateFragment, 30, 2);
    else
      run.OnCall(TCall::CreateFragment, 2, [&run] { run.Fail(GetParam(), 30); });
    run.SetInput("c\nc\nc\nc\n");
    scene.job.options = optInteractive | optVerbose;
    EXPECT_EQ(scene.Sized(4).Split(), TEnd{});
    const bool shown = GetParam() != TCall::CreateFragment;
    EXPECT_EQ(run.Output(), Question(0) + "writing 4 bytes to p0... ok\n" + Question(1) +
                                (shown ? "writing 4 bytes to p1..." : "") +
                                ErrorLine("cannot create file p1 (error 30)") + Question(1) +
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
    TEnd end;
    std::vector<std::string> names;
    // clang-format off
  } cases[] = {
      {"c\na\n", {30}, {"src"}},              // at the question that follows the trouble
      {"c\n", {30}, {"src"}},                 // the input ends there
      {"c\nc\na\n", {253}, {"p0", "src"}},      // at a later question
      {"c\ns\nc\nc\n", {}, {"p1", "p2", "src"}},  // skipped, and the rest written
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    TScene scene(Bytes(10));
    TFakePlatform& fake = scene.fake;
    fake.Fail(TCall::Write, 30, 1);
    fake.SetCopyRange(false);
    fake.SetInput(c.input);
    scene.job.options = optInteractive;
    EXPECT_EQ(scene.Sized(4).Split(), c.end);
    EXPECT_EQ(fake.Names(), c.names);
  }
}

TEST(MediaTroubleStatus, AVolumeThatCannotBeMeasuredIsAskedForAgain) {
  // A drive without its medium (Windows: ERROR_NOT_READY).
  std::string source = Bytes(10);
  TScene scene(source, TScene::File, TStyle::Windows);
  TFakePlatform& fake = scene.fake;
  fake.AddDirectory("A:");
  fake.Fail(TCall::FreeSpace, 21);
  fake.SetInput("c\r\nc\r\n");
  scene.job.options = optInteractive | optAuto;
  scene.job.outPath = "A:";
  EXPECT_EQ(scene.Split(), TEnd{});
  EXPECT_EQ(fake.Output(),
            Question(0) +
                ErrorLine("cannot measure free space of A:\\ (error 21)", TStyle::Windows) +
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
    int tries;            // failures shown, the last one's as the run's end where it ends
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
    TScene scene(Bytes(8), TScene::File, c.style);
    TFakePlatform& fake = scene.fake;
    for (int n = 1; n <= c.failing; ++n) fake.Fail(TCall::CreateFragment, 30, n);
    const std::string end = c.style == TStyle::Windows ? "\r\n" : "\n";
    std::string answers = c.answers;
    if (answers.empty())
      for (int n = 0; n < 300; ++n) answers += "c" + end;
    fake.SetInput(answers, c.typed ? end.size() + 1 : 4096, c.typed);
    scene.job.options = optInteractive;
    const std::string message = "cannot create file p0 (error 30)";
    // Given up, the run ends at the failure, with no question after it.
    EXPECT_EQ(scene.Sized(4).Split(), (c.status == 0 ? TEnd{} : TEnd{c.status, message}));
    const std::string error = ErrorLine(message, c.style);
    int shown = c.status == 0 ? 0 : 1;
    for (std::size_t at = fake.Output().find(error); at != std::string::npos;
         at = fake.Output().find(error, at + 1))
      ++shown;
    EXPECT_EQ(shown, c.tries);
    if (c.status != 0) {
      EXPECT_TRUE(fake.Output().ends_with(Question(0))) << fake.Output();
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
    std::string source = Bytes(10);
    TScene scene(source, TScene::Pipe);
    TFakePlatform& fake = scene.fake;
    fake.SetWriteLimit(1);
    fake.Fail(c.call, 30, c.call == TCall::Write ? 2 : 1);
    fake.SetInput("c\nc\nc\nc\n");
    scene.job.options = optInteractive;
    const std::string error = "cannot create file p0 (error 30)";
    if (c.status == 0) {
      EXPECT_EQ(scene.Sized(4).Split(), TEnd{});
      EXPECT_EQ(fake.Output(),
                Question(0) + ErrorLine(error) + Question(0) + Question(1) + Question(2));
      ExpectStretches(fake, source, {{"p0", 4}, {"p1", 4}, {"p2", 2}});
    } else {
      EXPECT_EQ(scene.Sized(4).Split(), (TEnd{c.status, error}));
      EXPECT_EQ(fake.Output(), Question(0));
      EXPECT_EQ(fake.Names(), std::vector<std::string>{"src"});
    }
  }
}

TEST(ResumedRun, ASkippedFragmentOnTheMediumPassesOverItsFilesSize) {
  // The first run filled two media of 4 and 3 bytes, then failed: the
  // operator puts them in again and skips what they hold.
  std::string source = Bytes(10);
  TScene scene(source);
  TFakePlatform& fake = scene.fake;
  fake.AddFile("p0", source.substr(0, 4));
  fake.AddFile("p1", source.substr(4, 3));
  fake.SetFreeSpace({1000});
  fake.SetInput("s\ns\nc\n");
  scene.job.options = optInteractive | optAuto;
  EXPECT_EQ(scene.Split(), TEnd{});
  EXPECT_EQ(fake.Output(), Exists("p0") + Exists("p1") + Question(2));
  ExpectStretches(fake, source, {{"p0", 4}, {"p1", 3}, {"p2", 3}});

  // The medium with the fragment is inserted while the question waits.
  TScene laterScene(source);
  TFakePlatform& later = laterScene.fake;
  later.AddFile("p0", source.substr(0, 4));
  later.SetFreeSpace({1000});
  later.OnCall(TCall::ReadIn, 2, [&] { later.AddFile("p1", source.substr(4, 3)); });
  later.SetInput("s\ns\nc\n", 2);
  laterScene.job.options = optInteractive | optAuto;
  EXPECT_EQ(laterScene.Split(), TEnd{});
  EXPECT_EQ(later.Output(), Exists("p0") + Question(1) + Question(2));
  ExpectStretches(later, source, {{"p0", 4}, {"p1", 3}, {"p2", 3}});

  // Without the fragment's file, a skip cannot know its stretch: it passes
  // over the free space of the medium there.
  TScene blindScene(source);
  TFakePlatform& blind = blindScene.fake;
  blind.SetFreeSpace({6});
  blind.SetInput("s\nc\n");
  blindScene.job.options = optInteractive | optAuto;
  EXPECT_EQ(blindScene.Split(), TEnd{});
  EXPECT_FALSE(blind.Exists("p0"));
  EXPECT_EQ(blind.Contents("p1"), source.substr(6, 4));
}

TEST(ResumedRun, ASkipOnAFullMediumIsNoTrouble) {
  // The medium in the drive is full and holds no file of the fragment's:
  // the skip passes over nothing, and no error is shown.
  TScene scene(Bytes(10));
  TFakePlatform& fake = scene.fake;
  fake.SetFreeSpace({0});
  fake.SetInput("s\na\n");
  scene.job.options = optInteractive | optAuto;
  EXPECT_EQ(scene.Split(), TEnd{253});
  EXPECT_EQ(fake.Output(), Question(0) + Question(1));
  EXPECT_EQ(fake.Names(), std::vector<std::string>{"src"});
}

TEST(CopyRefusal, IsRememberedUntilANewMediumMayHaveCome) {
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "-i" : "without -i");
    std::string source = Bytes(10);
    TScene scene(source);
    TFakePlatform& fake = scene.fake;
    fake.SetCopyRange(false);
    fake.SetInput("c\nc\nc\n");
    scene.job.options = asked ? optInteractive : 0u;
    EXPECT_EQ(scene.Sized(4).Split(), TEnd{});
    ExpectStretches(fake, source, {{"p0", 4}, {"p1", 4}, {"p2", 2}});
    EXPECT_EQ(fake.Calls(TCall::CopyRange), asked ? 3 : 1);
  }
}

}  // namespace
}  // namespace fendo::test
