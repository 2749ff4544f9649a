// The fragment's own unit against the fake system, with the room the volume
// measure sets aside for it.
#include "fragment_file.h"

#include <gtest/gtest.h>

#include "console_text.h"
#include "fake_platform.h"
#include "fragment_directories.h"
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

  // Looks at the fragment's name, clears its way, creates it and writes data
  // through its handle; the look's result.
  TFragmentFile::TLooked Make(TFragmentFile& fragment,
                              TFragmentFile::TOverwrite overwrite = TFragmentFile::TOverwrite::Yes,
                              const std::string& data = "abcd") {
    TOr<TFragmentFile::TLooked> looked = fragment.Look(*guard, overwrite);
    EXPECT_FALSE(looked.Stops());
    if (looked.Stops()) return {};
    if (looked->error != 0 || looked->kept) return *looked;
    EXPECT_EQ(fragment.ClearWay(), 0u);
    EXPECT_EQ(fragment.Create(directories, 0600), 0u);
    std::size_t written = 0;
    EXPECT_EQ(fake.Write(fragment.Handle(), data.data(), data.size(), written), 0u);
    return *looked;
  }

  TFakePlatform fake;
  TConsoleText text{fake, TStyle::Posix};
  TFragmentNames names{"", "p?", TStyle::Posix};
  TFragmentDirectories directories{fake, text, names, false};
  TVolumeLook volumes{fake, TStyle::Posix, false};
  TFileHandle source = 0;
  TFileInfo sourceInfo;
  std::optional<TFragmentGuard> guard;
};

TEST_F(FragmentFile, ItsNameHoldsNothingUntilTheCommitAndTheWholeFragmentAfter) {
  {
    TFragmentFile fragment(fake, "p0");
    Make(fragment);
    EXPECT_FALSE(fake.Exists("p0"));
    EXPECT_EQ(fake.Contents("FENDO000.TMP"), "abcd");
    EXPECT_EQ(fake.Unfinished(), "FENDO000.TMP");
    TFragmentFile::TNamed named = fragment.Commit(4, nullptr, false, nullptr);
    EXPECT_EQ(named.error, 0u);
    EXPECT_FALSE(named.taken);
    EXPECT_EQ(fake.Unfinished(), "");
  }
  EXPECT_EQ(fake.Contents("p0"), "abcd");
  EXPECT_FALSE(fake.Exists("FENDO000.TMP"));
  // Abandoned by its failure's path, or at the latest by its owner's end:
  // its temporary file goes, and its name never held a byte.
  {
    TFragmentFile fragment(fake, "p1");
    Make(fragment);
    EXPECT_EQ(fragment.Abandon(), "");
    EXPECT_EQ(fragment.Abandon(), "");  // once
  }
  {
    TFragmentFile fragment(fake, "p2");
    Make(fragment);
  }
  EXPECT_EQ(fake.Names(), (std::vector<std::string>{"p0", "src"}));
  EXPECT_EQ(fake.OpenHandles(), 1);  // the source
}

TEST_F(FragmentFile, AFailedCommitLeavesTheNameWithoutTheFragment) {
  const struct {
    TCall call;
    bool flush;
  } cases[] = {{TCall::Flush, true},
               {TCall::NameFragment, false},
               {TCall::Truncate, false},
               {TCall::FlushName, true},
               {TCall::Close, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.call));
    TFragmentFile fragment(fake, "p0");
    Make(fragment);
    std::int64_t room = 10;
    ASSERT_EQ(volumes.SetRoomAside(fragment, room, 0), 0u);
    fake.Fail(c.call, 5);
    TDirectoryHold hold;
    ASSERT_EQ(fake.HoldDirectory("", hold), 0u);
    EXPECT_EQ(fragment.Commit(4, nullptr, c.flush, &hold).error, 5u);
    fake.Close(hold.handle);
    EXPECT_EQ(fragment.Abandon(), "");
    EXPECT_EQ(fake.Names(), std::vector<std::string>{"src"});
  }
  // A removal that fails says what stays.
  TFragmentFile fragment(fake, "p0");
  Make(fragment);
  fake.Fail(TCall::RemoveFile, 13);
  EXPECT_EQ(fragment.Abandon(), "cannot remove file FENDO000.TMP (error 13)");
}

TEST_F(FragmentFile, AFileAtTheNameIsKeptCheckedRemovedOrRefused) {
  using TOverwrite = TFragmentFile::TOverwrite;
  fake.AddFile("p0", "old").permissions = 0640;
  {
    TFragmentFile fragment(fake, "p0");
    EXPECT_TRUE(Make(fragment, TOverwrite::No).kept);
  }
  EXPECT_EQ(fake.Contents("p0"), "old");  // kept, and not removed at the end
  // Removed before the new file is made, which keeps its permissions.
  {
    TFragmentFile fragment(fake, "p0");
    TOr<TFragmentFile::TLooked> looked = fragment.Look(*guard, TOverwrite::IfWritable);
    ASSERT_FALSE(looked.Stops());
    EXPECT_EQ(looked->error, 0u);
    EXPECT_EQ(fake.Contents("p0"), "old");  // the look alone changes nothing
    EXPECT_EQ(fragment.ClearWay(), 0u);
    EXPECT_FALSE(fake.Exists("p0"));
    ASSERT_EQ(fragment.Create(directories, 0600), 0u);
    EXPECT_EQ(fake.Node("FENDO000.TMP").permissions, 0640u);
    EXPECT_EQ(fragment.Commit(0, nullptr, false, nullptr).error, 0u);
  }
  // One the user may not write is refused where nobody was asked, and
  // removed where the operator said so.
  fake.AddFile("p1", "read-only").permissions = 0444;
  {
    TFragmentFile fragment(fake, "p1");
    EXPECT_EQ(Make(fragment, TOverwrite::IfWritable).error, 13u);
    EXPECT_EQ(fake.Contents("p1"), "read-only");
    EXPECT_EQ(Make(fragment, TOverwrite::Yes).error, 0u);
    EXPECT_EQ(fragment.Commit(4, nullptr, false, nullptr).error, 0u);
  }
  EXPECT_EQ(fake.Contents("p1"), "abcd");
  // The source under another name stops the run, untouched.
  fake.AddLink("p2", "src");
  TFragmentFile alias(fake, "p2");
  TOr<TFragmentFile::TLooked> looked = alias.Look(*guard, TOverwrite::Yes);
  ASSERT_TRUE(looked.Stops());
  EXPECT_EQ(looked.Stop().status, kExitRefused);
  EXPECT_EQ(looked.Stop().message, "fragment p2 is the source file src");
  EXPECT_EQ(fake.Contents("src"), "abcdefgh");
  // So does what no fragment may be written to; a character device takes
  // the bytes as they come, under no other name.
  fake.AddDevice("p3", TDevice::Fifo);
  TFragmentFile fifo(fake, "p3");
  looked = fifo.Look(*guard, TOverwrite::Yes);
  ASSERT_TRUE(looked.Stops());
  EXPECT_EQ(looked.Stop().message, "fragment p3 is a FIFO");
  fake.AddDevice("p4", TDevice::Character);
  TFragmentFile device(fake, "p4");
  EXPECT_EQ(Make(device).error, 0u);
  EXPECT_EQ(device.Commit(4, nullptr, true, nullptr).error, 0u);
  EXPECT_EQ(fake.Contents("p4"), "abcd");
  EXPECT_EQ(fake.Calls(TCall::CreateFragment), 2);
  EXPECT_EQ(fake.Calls(TCall::Flush), 0);  // nothing to put on a medium
}

TEST_F(FragmentFile, ALinkLeadsTheFragmentToItsTargetsDirectory) {
  fake.AddDirectory("d");
  fake.AddFile("d/old", "old");
  fake.AddSymlink("p0", "d/old");
  TFragmentFile fragment(fake, "p0");
  Make(fragment);
  EXPECT_EQ(fragment.Directory(), "d/");
  EXPECT_EQ(fake.Contents("d/FENDO000.TMP"), "abcd");
  ASSERT_EQ(fragment.Commit(4, nullptr, false, nullptr).error, 0u);
  EXPECT_EQ(fake.Contents("d/old"), "abcd");
  EXPECT_EQ(fake.Contents("p0"), "abcd");  // through the link
}

TEST_F(FragmentFile, ATemporaryNameIsNeitherAFilesNorAFragments) {
  // A file of the user's has the first name; the mask makes the second.
  fake.AddFile("FENDO000.TMP", "mine");
  TFragmentNames masked("", "FENDO00?.TMP", TStyle::Posix);
  TFragmentDirectories places(fake, text, masked, false);
  TFragmentFile fragment(fake, "FENDO007.TMP");
  ASSERT_FALSE(fragment.Look(*guard, TFragmentFile::TOverwrite::Yes).Stops());
  ASSERT_EQ(fragment.Create(places, 0600), 0u);
  EXPECT_EQ(fake.Unfinished(), "FENDO00A.TMP");
  EXPECT_EQ(fake.Contents("FENDO000.TMP"), "mine");
}

TEST_F(FragmentFile, ANameTakenMeanwhileLeavesBothAsTheyWere) {
  TFragmentFile fragment(fake, "p0");
  Make(fragment);
  fake.AddFile("p0", "theirs");
  TFragmentFile::TNamed named = fragment.Commit(4, nullptr, false, nullptr);
  EXPECT_TRUE(named.taken);
  EXPECT_EQ(fake.Contents("p0"), "theirs");
  EXPECT_EQ(fake.Unfinished(), "FENDO000.TMP");
  // Once the way is clear, named at last, with nothing done twice.
  ASSERT_EQ(fake.RemoveFile("p0"), 0u);
  EXPECT_FALSE(fragment.Commit(4, nullptr, false, nullptr).taken);
  EXPECT_EQ(fake.Contents("p0"), "abcd");
}

// The flushes, the stamps and the rename of each kind of volume and system,
// in order: data on the medium before the name, the name and the stamps on
// it after.
TEST_F(FragmentFile, ACommitPutsTheDataOnTheMediumBeforeTheName) {
  using C = TCall;
  const struct {
    const char* volume;
    TStyle style;
    bool flush;
    bool fileFlushes;
    std::vector<TCall> calls;
  } cases[] = {
      {"local", TStyle::Posix, false, true, {C::NameFragment, C::SetFileTimes, C::Close}},
      {"stick",
       TStyle::Posix,
       true,
       true,
       {C::Flush, C::NameFragment, C::SetFileTimes, C::FlushName, C::Close}},
      {"fusefat",
       TStyle::Posix,
       true,
       false,
       {C::Flush, C::FlushVolumes, C::NameFragment, C::SetFileTimes, C::FlushName, C::FlushVolumes,
        C::Close}},
      {"Windows",
       TStyle::Windows,
       true,
       true,
       {C::Flush, C::NameFragment, C::SetFileTimes, C::FlushName, C::Close}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.volume);
    TFakePlatform system(c.style);
    system.AddFile("src", "abcd");
    TFileHandle file = 0;
    TFileInfo info;
    ASSERT_EQ(system.OpenSource("src", file, info), 0u);
    TFragmentNames masks("", "p?", c.style);
    TFragmentGuard watch(system, "src", file, info, 0, masks);
    TConsoleText systemText(system, c.style);
    TFragmentDirectories places(system, systemText, masks, false);
    TFragmentFile fragment(system, "p0");
    ASSERT_FALSE(fragment.Look(watch, TFragmentFile::TOverwrite::Yes).Stops());
    ASSERT_EQ(fragment.Create(places, 0600), 0u);
    TDirectoryHold hold;
    ASSERT_EQ(system.HoldDirectory("", hold), 0u);
    hold.volume.fileFlushes = c.fileFlushes;
    TFileTimes stamps;
    std::size_t from = system.CallLog().size();
    ASSERT_EQ(fragment.Commit(0, &stamps, c.flush, &hold).error, 0u);
    std::vector<TCall> calls(system.CallLog().begin() + static_cast<std::ptrdiff_t>(from),
                             system.CallLog().end());
    EXPECT_EQ(calls, c.calls);
  }
}

TEST_F(FragmentFile, RoomNotFilledGoesBackAtTheCommit) {
  fake.SetCapacity(100);
  TFragmentFile fragment(fake, "p0");
  Make(fragment, TFragmentFile::TOverwrite::Yes, "ab");
  // 90 bytes are free besides the source and the two bytes: less is asked
  // for until it fits.
  std::int64_t room = 95;
  ASSERT_EQ(volumes.SetRoomAside(fragment, room, 0), 0u);
  EXPECT_EQ(room, 88);
  EXPECT_EQ(fake.Calls(TCall::Reserve), 4);
  EXPECT_EQ(fragment.Commit(2, nullptr, false, nullptr).error, 0u);
  EXPECT_EQ(fake.Calls(TCall::Truncate), 1);
  EXPECT_EQ(fake.Contents("p0"), "ab");
}

// Room set aside goes back by a truncation exactly where the fragment holds
// less: a fragment that fills its room costs no call more.
TEST_F(FragmentFile, OnlyAFragmentShortOfItsRoomIsTruncated) {
  const struct {
    std::string what;
    std::optional<std::int64_t> room;  // set aside; none where nothing was
    std::int64_t held;
    int truncations;
  } cases[] = {
      {"its room filled", 10, 10, 0},
      {"a byte short of it", 10, 9, 1},
      {"nothing in it", 10, 0, 1},
      {"no room set aside", std::nullopt, 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFragmentFile fragment(fake, "p0");
    const std::string data = std::string(static_cast<std::size_t>(c.held), 'x');
    Make(fragment, TFragmentFile::TOverwrite::Yes, data);
    if (c.room) {
      std::int64_t room = *c.room;
      ASSERT_EQ(volumes.SetRoomAside(fragment, room, 0), 0u);
      ASSERT_EQ(room, *c.room);
    }
    const int before = fake.Calls(TCall::Truncate);
    ASSERT_EQ(fragment.Commit(c.held, nullptr, false, nullptr).error, 0u);
    EXPECT_EQ(fake.Calls(TCall::Truncate) - before, c.truncations);
    EXPECT_EQ(fake.Contents("p0"), data);
  }
}

}  // namespace
}  // namespace fendo::test
