// The directories of a run's fragments: held while the run writes there, and
// cleaned of the temporary files a killed run left, and of nothing else.
#include "fragment_directories.h"

#include <gtest/gtest.h>

#include "console_text.h"
#include "fake_platform.h"
#include "fragment_guard.h"
#include "fragment_names.h"

namespace fendo::test {
namespace {

// Checks against a fake file system what entering a fragment directory does: it takes a hold,
// lists the directory and removes files whose names have the form of a temporary file, unless
// something speaks against it. SetUp opens a source in directory d and then makes the guard, which
// needs the handle and the details that opening gave. The tests plant files, call Enter and
// compare the names left, the calls counted and the handles open. A hold lasts until NewMedium or
// the end of the TFragmentDirectories, hence the inner block in the first test.
class FragmentDirectories : public testing::Test {
 protected:
  void SetUp() override {
    fake.AddDirectory("d");
    fake.AddFile("d/src.bin", "abcdefgh");
    ASSERT_EQ(fake.OpenSource("d/src.bin", source, sourceInfo), 0u);
    guard.emplace(fake, "d/src.bin", source, sourceInfo, 0, names);
  }

  TFakePlatform fake;
  TConsoleText text{fake, TStyle::Posix};
  TFragmentNames names{"d", "FENDO?.TMP", TStyle::Posix};
  TFileHandle source = 0;
  TFileInfo sourceInfo;
  std::optional<TFragmentGuard> guard;
};

// The mask FENDO?.TMP pads to one digit, so serial 100 makes FENDO100.TMP, which may be a finished
// fragment, while 000 with its leading zeros and ZZZ with its letters come from no serial. Only
// those two go; the rest differ in form, case or directory, are a link, or are open elsewhere.
TEST_F(FragmentDirectories, ALeftOverIsRemovedAndToldAndNothingElse) {
  fake.AddFile("d/FENDO000.TMP", "left by a killed run");
  fake.AddFile("d/FENDOZZZ.TMP", "and another");
  fake.AddFile("d/FENDO100.TMP", "fragment 100 of this mask");
  fake.AddFile("d/FENDO00.TMP", "no name of the form");
  fake.AddFile("d/fendo001.tmp", "the user's: the volume tells case");
  fake.AddFile("other/FENDO002.TMP", "in another directory");
  fake.AddSymlink("d/FENDO003.TMP", "d/src.bin");
  fake.AddFile("d/FENDO004.TMP", "another program's, open for itself");
  fake.HoldElsewhere("d/FENDO004.TMP");
  {
    TFragmentDirectories directories(fake, text, names, true);
    ASSERT_NE(directories.Enter("d/", *guard), nullptr);
    EXPECT_EQ(fake.Output(),
              "removed left-over file d/FENDO000.TMP\nremoved left-over file d/FENDOZZZ.TMP\n");
    EXPECT_FALSE(fake.Exists("d/FENDO000.TMP") || fake.Exists("d/FENDOZZZ.TMP"));
    // Held from then on, and looked at once in the run.
    EXPECT_EQ(fake.OpenHandles(), 2);
    directories.Enter("d/", *guard);
    EXPECT_EQ(fake.Calls(TCall::ListDirectory), 1);
  }
  EXPECT_EQ(fake.OpenHandles(), 1);  // the source
  EXPECT_EQ(fake.Names(), (std::vector<std::string>{
                              "d/FENDO00.TMP", "d/FENDO003.TMP", "d/FENDO004.TMP", "d/FENDO100.TMP",
                              "d/fendo001.tmp", "d/src.bin", "other/FENDO002.TMP"}));
}

TEST_F(FragmentDirectories, NeitherTheSourceNorStandardOutputIsALeftOver) {
  fake.AddLink("d/FENDO005.TMP", "d/src.bin");
  fake.AddFile("d/FENDO006.TMP", "standard output");
  fake.SetStandardOutput("d/FENDO006.TMP");
  // Made after standard output is set, unlike the guard from SetUp, so that it can know both files
  // that must stay.
  TFragmentGuard watch(fake, "d/src.bin", source, sourceInfo, 0, names);
  TFragmentDirectories directories(fake, text, names, false);
  directories.Enter("d/", watch);
  EXPECT_TRUE(fake.Exists("d/FENDO005.TMP"));
  EXPECT_TRUE(fake.Exists("d/FENDO006.TMP"));
  // No removal is even tried, so the files do not stay merely because one failed.
  EXPECT_EQ(fake.Calls(TCall::RemoveLeftOver), 0);
}

TEST_F(FragmentDirectories, OnlyARunThatHoldsTheDirectoryAloneCleansIt) {
  fake.AddFile("d/FENDO000.TMP", "another run's, being written");
  fake.SetDirectory("d/", TVolumeRules{}, 0, true);
  TFragmentDirectories directories(fake, text, names, false);
  // A hold comes back although another run is in the directory, so writing can go on; only the
  // listing and the cleaning are left out.
  EXPECT_NE(directories.Enter("d/", *guard), nullptr);
  EXPECT_TRUE(fake.Exists("d/FENDO000.TMP"));
  EXPECT_EQ(fake.Calls(TCall::ListDirectory), 0);
}

TEST_F(FragmentDirectories, AFoldingVolumeShowsTheFormInEitherCase) {
  fake.AddFile("d/fendo001.tmp", "a short name shown in lower case");
  TVolumeRules fat;
  // Here fendo001.tmp and FENDO001.TMP are one name, so the lower case one has the form and goes.
  // The first test keeps the same name on a volume that tells case.
  fat.foldsCase = true;
  fake.SetDirectory("d/", fat);
  TFragmentDirectories directories(fake, text, names, false);
  directories.Enter("d/", *guard);
  EXPECT_FALSE(fake.Exists("d/fendo001.tmp"));
}

TEST_F(FragmentDirectories, ALeftOverThatMayShareAFragmentsClustersStays) {
  // Twins where a power cut in a rename left both entries: the temporary
  // one's removal would free the fragment's clusters.
  const struct {
    const char* leftOver;
    bool sharedChains;
    // True only where chains may be shared and a neighbour holds the very same 14 bytes; one
    // differing byte or a shorter length proves two separate files.
    bool kept;
  } cases[] = {
      {"fragment bytes", true, true},
      {"fragment bytez", true, false},   // the same size, other bytes
      {"fragment", true, false},         // a stretch cut short by a kill
      {"fragment bytes", false, false},  // two files on any other volume
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.leftOver) + (c.sharedChains ? " on FAT" : ""));
    TFakePlatform volume;
    volume.AddDirectory("d");
    volume.AddFile("d/src.bin", "abcdefgh");
    // The mask FENDO?.TMP cannot make this name, so the search for a twin must not be limited to
    // the mask's own names.
    volume.AddFile("d/p0", "fragment bytes");
    volume.AddFile("d/FENDO000.TMP", c.leftOver);
    TVolumeRules rules;
    rules.sharedChains = c.sharedChains;
    volume.SetDirectory("d/", rules);
    TFileHandle held = 0;
    TFileInfo info;
    ASSERT_EQ(volume.OpenSource("d/src.bin", held, info), 0u);
    TFragmentGuard watch(volume, "d/src.bin", held, info, 0, names);
    TConsoleText volumeText(volume, TStyle::Posix);
    TFragmentDirectories directories(volume, volumeText, names, true);
    directories.Enter("d/", watch);
    EXPECT_EQ(volume.Exists("d/FENDO000.TMP"), c.kept);
    EXPECT_EQ(volume.Output(), c.kept ? "kept left-over file d/FENDO000.TMP: it holds what d/p0 "
                                        "holds and may share its clusters (check the volume)\n"
                                      : "removed left-over file d/FENDO000.TMP\n");
    EXPECT_EQ(volume.Contents("d/p0"), "fragment bytes");
  }
}

TEST_F(FragmentDirectories, EachNewMediumIsHeldAndCleanedAnew) {
  TFragmentDirectories directories(fake, text, names, false);
  directories.Enter("d/", *guard);
  fake.AddFile("d/FENDO000.TMP", "on the medium put in at the question");
  directories.Enter("d/", *guard);
  EXPECT_TRUE(fake.Exists("d/FENDO000.TMP"));
  directories.NewMedium();
  EXPECT_EQ(fake.OpenHandles(), 1);  // nothing holds the medium at the question
  directories.Enter("d/", *guard);
  EXPECT_FALSE(fake.Exists("d/FENDO000.TMP"));
  // Three entries but two holds: the second entry found the first hold still in place, the third
  // came after NewMedium had given it up.
  EXPECT_EQ(fake.Calls(TCall::HoldDirectory), 2);
}

TEST_F(FragmentDirectories, ADirectoryThatCannotBeHeldOrListedStopsNothing) {
  fake.AddFile("d/FENDO000.TMP", "left");
  TFragmentDirectories directories(fake, text, names, false);
  // The failure is spent on one call, so the null from the second Enter shows that the first
  // result was kept; a new try would have succeeded.
  fake.Fail(TCall::HoldDirectory, 2);
  EXPECT_EQ(directories.Enter("d/", *guard), nullptr);
  EXPECT_EQ(directories.Enter("d/", *guard), nullptr);  // not tried again in the run
  fake.Fail(TCall::ListDirectory, 5);
  fake.Fail(TCall::RemoveLeftOver, 5);
  directories.NewMedium();
  EXPECT_NE(directories.Enter("d/", *guard), nullptr);
  directories.NewMedium();
  EXPECT_NE(directories.Enter("d/", *guard), nullptr);
  EXPECT_TRUE(fake.Exists("d/FENDO000.TMP"));
  // The one try belongs to the last Enter. The one before it held the directory but got no
  // listing, so it had no name to remove.
  EXPECT_EQ(fake.Calls(TCall::RemoveLeftOver), 1);
}

TEST_F(FragmentDirectories, ATemporaryNameIsNoneTheMaskMakes) {
  TFragmentNames masked("d", "FENDO00?.TMP", TStyle::Posix);
  TFragmentDirectories directories(fake, text, masked, false);
  int tries = 0;
  // Tries count in base 36 over three places. The mask itself makes FENDO000.TMP to FENDO009.TMP
  // for serials 0 to 9, so those tries are passed over, and tries is left at 10, the number of the
  // name returned.
  EXPECT_EQ(directories.Temporary("d/", tries), "d/FENDO00A.TMP");
  EXPECT_EQ(tries, 10);
  // The last of the 46656 names. A caller steps tries past a name it could not use, and an empty
  // string tells it that none is left.
  tries = 36 * 36 * 36 - 1;
  EXPECT_EQ(directories.Temporary("d/", tries), "d/FENDOZZZ.TMP");
  ++tries;
  EXPECT_EQ(directories.Temporary("d/", tries), "");  // every one tried
}

}  // namespace
}  // namespace fendo::test
