// The fragment's own unit, the names and the volume's measure, each on its
// own against the fake system.
#include "fragment_file.h"

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "fragment_guard.h"
#include "fragment_names.h"
#include "volume_measure.h"

namespace fendo::test {
namespace {

// A source and the guard that watches over its fragments.
class FragmentFile : public testing::Test {
 protected:
  void SetUp() override {
    fake.AddFile("src", "abcdefgh");
    ASSERT_EQ(fake.OpenSource("src", source, sourceInfo), 0u);
    guard.emplace(fake, "src", source, sourceInfo, 0, names);
  }

  // Opens p0, writes data through its handle.
  TFragmentFile::TOpening Open(TFragmentFile& fragment, bool overwrite = true,
                               const std::string& data = "abcd") {
    TOr<TFragmentFile::TOpening> opening = fragment.Open(*guard, 0600, overwrite);
    EXPECT_FALSE(opening.Stops());
    if (opening.Stops()) return {};
    std::size_t written = 0;
    if (opening->error == 0 && !opening->kept) {
      EXPECT_EQ(fake.Write(fragment.Handle(), data.data(), data.size(), written), 0u);
    }
    return *opening;
  }

  TFakePlatform fake;
  TFragmentNames names{"", "p?", TStyle::Posix};
  TFileHandle source = 0;
  TFileInfo sourceInfo;
  std::optional<TFragmentGuard> guard;
};

TEST_F(FragmentFile, ACommittedFragmentStaysAndOneThatIsNotIsRemoved) {
  {
    TFragmentFile fragment(fake, "p0");
    Open(fragment);
    EXPECT_EQ(fake.Unfinished(), "p0");
    EXPECT_EQ(fragment.Commit(4, nullptr, true), 0u);
    EXPECT_EQ(fake.Calls(TCall::Flush), 1);
  }
  EXPECT_EQ(fake.Contents("p0"), "abcd");
  EXPECT_EQ(fake.Unfinished(), "");
  // Abandoned by its failure's path, or at the latest by its owner's end.
  {
    TFragmentFile fragment(fake, "p1");
    Open(fragment);
    EXPECT_EQ(fragment.Abandon(), "");
    EXPECT_FALSE(fake.Exists("p1"));
    EXPECT_EQ(fragment.Abandon(), "");  // once
  }
  {
    TFragmentFile fragment(fake, "p2");
    Open(fragment);
  }
  EXPECT_FALSE(fake.Exists("p2"));
  EXPECT_EQ(fake.OpenHandles(), 1);  // the source
}

TEST_F(FragmentFile, AFailedCommitLeavesTheFragmentToBeAbandoned) {
  const struct {
    TCall call;
    bool flush;
  } cases[] = {{TCall::Flush, true}, {TCall::Close, false}, {TCall::Truncate, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.call));
    TFragmentFile fragment(fake, "p0");
    Open(fragment);
    std::int64_t room = 10;
    ASSERT_EQ(fragment.Fit(room), 0u);
    fake.Fail(c.call, 5);
    EXPECT_EQ(fragment.Commit(4, nullptr, c.flush), 5u);
    EXPECT_TRUE(fake.Exists("p0"));
    EXPECT_EQ(fragment.Abandon(), "");
    EXPECT_FALSE(fake.Exists("p0"));
  }
  // A removal that fails says what stays.
  TFragmentFile fragment(fake, "p0");
  Open(fragment);
  fake.Fail(TCall::RemoveFile, 13);
  EXPECT_EQ(fragment.Abandon(), "cannot remove file p0 (error 13)");
}

TEST_F(FragmentFile, AFileAtTheNameIsKeptCheckedOrRefused) {
  fake.AddFile("p0", "old");
  {
    TFragmentFile fragment(fake, "p0");
    TFragmentFile::TOpening opening = Open(fragment, false);
    EXPECT_TRUE(opening.kept);
  }
  EXPECT_EQ(fake.Contents("p0"), "old");  // kept, and not removed at the end
  {
    TFragmentFile fragment(fake, "p0");
    Open(fragment, true, "new!");
    EXPECT_EQ(fake.Unfinished(), "p0");  // claimed once it is to be overwritten
    EXPECT_EQ(fragment.Commit(4, nullptr, false), 0u);
  }
  EXPECT_EQ(fake.Contents("p0"), "new!");
  // The source under another name stops the run, untouched.
  fake.AddLink("p1", "src");
  TFragmentFile alias(fake, "p1");
  TOr<TFragmentFile::TOpening> opening = alias.Open(*guard, 0600, true);
  ASSERT_TRUE(opening.Stops());
  EXPECT_EQ(opening.Stop().status, kExitRefused);
  EXPECT_EQ(opening.Stop().message, "fragment p1 is the source file src");
  EXPECT_EQ(alias.Abandon(), "");
  EXPECT_EQ(fake.Contents("src"), "abcdefgh");
  // So does what no fragment may be written to.
  fake.AddRefused("p2", TFragmentOpen::Fifo);
  TFragmentFile fifo(fake, "p2");
  opening = fifo.Open(*guard, 0600, true);
  ASSERT_TRUE(opening.Stops());
  EXPECT_EQ(opening.Stop().message, "fragment p2 is a FIFO");
}

TEST_F(FragmentFile, AFailedOpenIsTheOperatorsOrStopsWhereTheLookFails) {
  fake.Fail(TCall::OpenFragment, 28);
  TFragmentFile fragment(fake, "p0");
  TOr<TFragmentFile::TOpening> opening = fragment.Open(*guard, 0600, true);
  ASSERT_FALSE(opening.Stops());
  EXPECT_EQ(opening->error, 28u);
  // A look that fails could hide the source.
  fake.Fail(TCall::OpenFragment, 13);
  fake.Fail(TCall::LookUp, 5);
  opening = fragment.Open(*guard, 0600, true);
  ASSERT_TRUE(opening.Stops());
  EXPECT_EQ(opening.Stop().status, 5);
  EXPECT_EQ(opening.Stop().message, "cannot create file p0 (error 5)");
}

TEST_F(FragmentFile, RoomNotFilledGoesBackAtTheCommit) {
  fake.SetCapacity(100);
  TFragmentFile fragment(fake, "p0");
  Open(fragment, true, "ab");
  // 90 bytes are free besides the source and the two bytes: less is asked
  // for until it fits.
  std::int64_t room = 95;
  ASSERT_EQ(fragment.Fit(room), 0u);
  EXPECT_EQ(room, 88);
  EXPECT_EQ(fake.Calls(TCall::Reserve), 4);
  EXPECT_EQ(fragment.Commit(2, nullptr, false), 0u);
  EXPECT_EQ(fake.Calls(TCall::Truncate), 1);
  EXPECT_EQ(fake.Contents("p0"), "ab");
}

TEST(FragmentNames, TheMasksPlaceholderTakesTheSerialInBothStyles) {
  const struct {
    const char* outPath;
    const char* mask;
    TStyle style;
    TSerial serial;
    const char* name;
  } cases[] = {
      {"", "p?", TStyle::Posix, 0, "p0"},
      {"out", "part??.bin", TStyle::Posix, 7, "out/part07.bin"},
      {"out/", "p???", TStyle::Posix, 1234, "out/p1234"},
      {"out", "a??b?c", TStyle::Posix, 7, "out/a07b?c"},
      {"", "piece", TStyle::Posix, 12, "12"},
      {"out", "x?", TStyle::Posix, 2147483648, "out/x2147483648"},
      {"A:", "d?.bin", TStyle::Windows, 3, "A:\\d3.bin"},
      {"out", "d?.bin", TStyle::Windows, 3, "out\\d3.bin"},
      {"out/", "d?.bin", TStyle::Windows, 3, "out/d3.bin"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TFragmentNames(c.outPath, c.mask, c.style).NameOf(c.serial), c.name) << c.mask;
}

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
    TVolumeLook look(fake, mediaChange);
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
