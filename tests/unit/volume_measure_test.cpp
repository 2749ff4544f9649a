// What -a makes of a volume: the limit of a fragment, the room asked for
// again, and the looks at the volume against the fake system.
#include "volume_measure.h"

#include <gtest/gtest.h>

#include <optional>

#include "fake_platform.h"

namespace fendo::test {
namespace {

TEST(VolumeMeasure, TheLimitIsTheLeastOfFreeSpaceLargestFileAndSourceSize) {
  EXPECT_EQ(FragmentLimit({1000, 5000}, std::nullopt), 1000);
  EXPECT_EQ(FragmentLimit({9000, 5000}, std::nullopt), 5000);
  EXPECT_EQ(FragmentLimit({9000, 5000}, 300), 300);
  EXPECT_EQ(FragmentLimit({0, 5000}, 300), 0);
  // Less and less room: a few tries for a large need, fine steps for a small one.
  std::int64_t cut = 0;
  EXPECT_EQ(LessRoom(512000, cut), 511000);
  EXPECT_EQ(LessRoom(511000, cut), 509000);
  EXPECT_EQ(LessRoom(509000, cut), 505000);
  cut = 0;
  EXPECT_EQ(LessRoom(100, cut), 99);
  cut = 0;
  EXPECT_EQ(LessRoom(1, cut), 0);
  EXPECT_EQ(LessRoom(0, cut), 0);  // never below nothing
}

TEST(VolumeMeasure, ARunWithoutQuestionsLooksAtADirectorysLargestFileOnce) {
  for (bool mediaChange : {false, true}) {
    SCOPED_TRACE(mediaChange);
    TFakePlatform fake;
    fake.SetFreeSpace({700});
    fake.SetLargestFile("m/", 4294967295);
    TVolumeLook look(fake, TStyle::Posix, mediaChange);
    TVolumeReport report;
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(look.Measure("m/", report), 0u);
      EXPECT_EQ(report.free, 700);
      EXPECT_EQ(report.largestFile, 4294967295);
    }
    std::int64_t largest = 0;
    ASSERT_EQ(look.LargestFile("n/", largest), 0u);  // another directory: looked at
    EXPECT_EQ(fake.Calls(TCall::FreeSpace), 3);
    EXPECT_EQ(fake.Calls(TCall::LargestFile), mediaChange ? 4 : 2);
    // A failed look is not kept.
    fake.Fail(TCall::LargestFile, 5);
    EXPECT_EQ(look.LargestFile("o/", largest), 5u);
    EXPECT_EQ(look.LargestFile("o/", largest), 0u);
  }
}

}  // namespace
}  // namespace fendo::test
