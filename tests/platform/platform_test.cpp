// The system's own layer on the system itself (the Windows one under Wine):
// a read at an offset, names as the system resolves them, every handle
// given back, failures told as failures, and fragments, held directories
// and left-overs as the interface describes them.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "open_handles.h"
#include "rules/style.h"

namespace fendo::test {
namespace {

namespace fs = std::filesystem;

// Bytes that differ from their neighbours, so that a read from the wrong
// place shows.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // Neighbours differ by 131, or by 132 where i / 251 steps up. That second term also keeps the
  // bytes from repeating every 256: byte 0 is 0, but byte 256 is 1, so a read that is off by a
  // whole page shows as well.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) % 256);
  return bytes;
}

// Each test in a scratch directory of its own, which is also the current
// one.
class SystemLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // create_directory returns false for a directory that is there already, so the loop draws
    // another number until it has made one itself.
    do FDir = fs::temp_directory_path() / ("fendo-platform-" + std::to_string(random()));
    while (!fs::create_directory(FDir));
    // Kept before the change, since TearDown has to go back there.
    FOld = fs::current_path();
    fs::current_path(FDir);
  }

  void TearDown() override {
    // The scratch directory has to stop being the current one first: Windows does not remove a
    // directory that a process is in.
    fs::current_path(FOld);
    std::error_code ignored;
    // The overload with an error code does not throw, so a left file cannot turn a passed test
    // into a failed one.
    fs::remove_all(FDir, ignored);
  }

  bool Windows() const { return P.Style() == TStyle::Windows; }
  std::string Sep() const { return std::string(1, DirectorySeparator(P.Style())); }
  // A name of the scratch directory in full, its parts given with '/'.
  std::string In(std::string relative) const {
    // Tests write '/' throughout; on Windows each one becomes the system's separator, so that
    // results can be compared as plain strings.
    for (char& c : relative)
      if (c == '/') c = DirectorySeparator(P.Style());
    return FDir.string() + Sep() + relative;
  }

  static void Make(const std::string& name, const std::string& bytes) {
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // platform calls that follow find the bytes in the file and no handle of the test's on it. A
    // file of that name is overwritten.
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static std::string Content(const std::string& name) {
    // A file that cannot be opened reads as no bytes, so tests that expect a file to be gone ask
    // fs::exists instead.
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  TFileHandle Source(const std::string& name) {
    TFileHandle file = 0;
    TFileInfo info;
    // ASSERT_EQ needs a function that returns void, so a failed open is recorded here and the test
    // goes on with whatever handle it has.
    EXPECT_EQ(P.OpenSource(name, file, info), 0u) << name;
    return file;
  }

  TPlatform& P = SystemPlatform();
  fs::path FDir;
  fs::path FOld;
};

// Puts a plain read after each read at an offset. The plain reads must go through the file from
// its start in steps of 100 bytes, wherever the other reads went.
TEST_F(SystemLayer, AReadAtAnOffsetLeavesThePositionWhereItWas) {
  const std::string data = Pattern(3 * 4096 + 123);
  const auto size = static_cast<std::int64_t>(data.size());
  Make(In("src"), data);
  TFileHandle file = Source(In("src"));
  const struct {
    std::int64_t offset;
    std::size_t count;
  } reads[] = {{0, 10}, {4095, 2}, {8192, 4096}, {size - 5, 100}, {size, 10}, {size + 4096, 10}};
  // The file has 12411 bytes. The offsets cover its start, two bytes across the first page
  // boundary, a whole page, a read cut short to 5 bytes by the end, one exactly at the end and one
  // a page beyond it; the last two must succeed with no bytes.
  std::size_t at = 0;  // where the next plain read goes on
  for (const auto& r : reads) {
    SCOPED_TRACE(r.offset);
    std::string got(r.count, '\0');
    // Starts higher than a read can return. If a read at the end left it unset, ten zero bytes
    // would be compared with no bytes at all and the test would fail.
    std::size_t count = r.count + 1;
    ASSERT_EQ(P.ReadAt(file, r.offset, got.data(), r.count, count), 0u);
    // The offset is tested first because substr throws for a start beyond the string, as size +
    // 4096 is.
    EXPECT_EQ(got.substr(0, count),
              r.offset < size ? data.substr(static_cast<std::size_t>(r.offset), r.count) : "");
    std::string next(100, '\0');
    ASSERT_EQ(P.Read(file, next.data(), next.size(), count), 0u);
    EXPECT_EQ(next.substr(0, count), data.substr(at, 100));
    at += count;
  }
  EXPECT_EQ(P.Close(file), 0u);
}

TEST_F(SystemLayer, AReadAtAnOffsetBeyond4GiB) {
  // This is 4294971393. An offset cut to 32 bits would lead to the hole near byte 4097, which
  // holds only zeros, and not to the bytes written at the far end.
  constexpr std::int64_t kFar = (std::int64_t{1} << 32) + 4097;
  Make(In("far"), "");
  std::error_code error;
  // Growing the file leaves a hole where the file system supports one, so the test needs little
  // disk space. A file system that refuses the size skips the test.
  fs::resize_file(In("far"), kFar + 3, error);
  if (error) GTEST_SKIP() << "no sparse file of 4 GiB here: " << error.message();
  {
    // Opened for reading and writing because writing alone would truncate the file to nothing. The
    // block closes the stream before the file is opened as a source.
    std::fstream far(In("far"), std::ios::binary | std::ios::in | std::ios::out);
    far.seekp(kFar);
    far.write("far", 3);
  }
  TFileHandle file = Source(In("far"));
  std::string got(8, '\0');
  std::size_t count = 0;
  // Starts one byte early: of the 8 bytes asked for, one zero of the hole and the three letters
  // are left before the end, so count must be 4.
  ASSERT_EQ(P.ReadAt(file, kFar - 1, got.data(), got.size(), count), 0u);
  EXPECT_EQ(got.substr(0, count), std::string("\0far", 4));
  // The plain read still begins at byte 0 and so finds 8 zeros. They also have to replace the
  // letters left in the buffer by the read before.
  ASSERT_EQ(P.Read(file, got.data(), got.size(), count), 0u);
  EXPECT_EQ(got.substr(0, count), std::string(8, '\0'));
  EXPECT_EQ(P.Close(file), 0u);
}

// Checks that one file or directory resolves to one name however it is spelled, which is what
// makes comparing resolved names meaningful.
TEST_F(SystemLayer, AResolvedNameIsTheFilesOwn) {
  fs::create_directory(FDir / "sub");
  Make(In("sub/name.bin"), "x");
  std::string directory;
  ASSERT_EQ(P.ResolveDirectory(In("sub"), directory), 0u);
  ASSERT_FALSE(directory.empty());
  std::string spelled;
  // A separator at the end must not show in the resolved name.
  ASSERT_EQ(P.ResolveDirectory(In("sub/"), spelled), 0u);
  EXPECT_EQ(spelled, directory);
  // The name within the volume ends with the path that leads to it.
  const std::string tail = FDir.filename().string() + Sep() + "sub";
  // The smaller of the two lengths keeps the subtraction from wrapping below zero if the resolved
  // name is shorter than the tail; the comparison then fails without an exception.
  EXPECT_EQ(directory.substr(directory.size() - std::min(directory.size(), tail.size())), tail);
  // One file by its full path, by a path with detours, and relative to the current directory,
  // which SetUp made the scratch one.
  for (const std::string& name :
       {In("sub/name.bin"), In("sub/../sub/./name.bin"), std::string("sub") + Sep() + "name.bin"}) {
    SCOPED_TRACE(name);
    TFileHandle file = Source(name);
    std::string resolved;
    EXPECT_EQ(P.Resolve(file, resolved), 0u);
    EXPECT_EQ(resolved, directory + Sep() + "name.bin");
    EXPECT_EQ(P.Close(file), 0u);
  }
  std::string here, named;
  ASSERT_EQ(P.ResolveDirectory("", here), 0u);
  ASSERT_EQ(P.ResolveDirectory(FDir.string(), named), 0u);
  EXPECT_EQ(here, named);
  // Exactly one separator is put in, so a resolved directory may not end with one of its own.
  EXPECT_EQ(directory, here + Sep() + "sub");
}

// Runs each group of calls twice and compares the open handles before and after the second time.
// Most results are ignored, because failed calls must give back their handles too; names such as
// "none" are there to make calls fail. Every group has to leave the scratch directory as it needs
// it for its next run.
TEST_F(SystemLayer, EveryCallGivesBackTheHandlesItOpens) {
  fs::create_directory(FDir / "dir");
  Make(In("src"), Pattern(10000));
  Make(In("taken"), "old");
  // Two groups use this temporary name in turn. That works because the first renames the file away
  // and the second discards it.
  const std::string fragment = In("dir/FENDO000.TMP");
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"LookUp of a file",
       [&] {
         TEntry entry;
         P.LookUp(In("src"), TPlatform::TLook::File, entry);
         P.LookUp(In("src"), TPlatform::TLook::Kind, entry);
       }},
      {"LookUp of a directory and of nothing",
       [&] {
         TEntry entry;
         P.LookUp(In("dir"), TPlatform::TLook::File, entry);
         P.LookUp(In("none"), TPlatform::TLook::File, entry);
       }},
      {"free space and largest file",
       [&] {
         std::int64_t bytes = 0;
         P.FreeSpace(In("dir"), bytes);
         P.LargestFile(In("dir"), bytes);
         P.LargestFile("", bytes);
         P.LargestFile(In("none"), bytes);
       }},
      {"file times",
       [&] {
         TFileTimes times;
         P.GetFileTimes(In("src"), times);
         P.GetFileTimes(In("none"), times);
       }},
      {"a source opened and closed",
       [&] {
         TFileHandle file = 0;
         TFileInfo info;
         if (P.OpenSource(In("src"), file, info) == 0) {
           char buffer[100];
           std::size_t got = 0;
           P.ReadAt(file, 5000, buffer, sizeof buffer, got);
           P.Read(file, buffer, sizeof buffer, got);
           P.Describe(file, info);
           std::string path;
           P.Resolve(file, path);
           P.Close(file);
         }
         P.OpenSource(In("none"), file, info);
       }},
      {"a file opened to look at and closed",
       [&] {
         TFileHandle file = 0;
         TFileInfo info;
         if (P.OpenToLook(In("src"), file, info) == 0) P.Close(file);
         P.OpenToLook(In("none"), file, info);
       }},
      {"a fragment written and named",
       [&] {
         TFileHandle file = 0;
         bool taken = false;
         if (P.CreateFragment(fragment, 0644, false, file, taken) != 0) return;
         std::size_t written = 0;
         P.Write(file, "abc", 3, written);
         P.Reserve(file, 4096, 0);
         P.Truncate(file, 3);
         P.Seek(file, 3);
         P.SetFileTimes(file, TFileTimes{});
         P.Flush(file);
         // The name is taken, so this naming is refused and the fragment stays open under its
         // temporary name for the next one.
         P.NameFragment(file, fragment, In("taken"), taken);
         P.NameFragment(file, fragment, In("dir/named"), taken);
         P.Close(file);
         // Removed so that the name is free again at the second run; otherwise that run would
         // never get through a successful naming.
         fs::remove(In("dir/named"));
       }},
      {"a fragment discarded, and one whose name is taken",
       [&] {
         TFileHandle file = 0;
         bool taken = false;
         std::string left;
         // Discard is the end of the handle as well: no Close follows it.
         if (P.CreateFragment(fragment, 0644, false, file, taken) == 0) P.Discard(file, left);
         P.CreateFragment(In("taken"), 0644, false, file, taken);
       }},
      {"a directory held",
       [&] {
         TDirectoryHold hold;
         if (P.HoldDirectory(In("dir"), hold) == 0) {
           P.ShareDirectory(hold);
           TFileHandle file = 0;
           bool taken = false;
           std::string left;
           // The fragment is created and discarded while the directory is held, so its handle is
           // gone before the hold's own is closed.
           if (P.CreateFragment(In("dir/flushed"), 0644, false, file, taken) == 0) {
             P.FlushName(file, hold);
             P.Discard(file, left);
           }
           P.Close(hold.handle);
         }
         P.HoldDirectory(In("none"), hold);
       }},
      {"names resolved, listed and followed",
       [&] {
         std::string path;
         P.ResolveDirectory(In("dir"), path);
         P.ResolveDirectory(In("none"), path);
         P.LinkTarget(In("src"), path);
         std::vector<std::string> names;
         P.ListDirectory(FDir.string() + Sep(), names);
         TEntry entry;
         P.LookUp(In("src"), TPlatform::TLook::File, entry);
         P.MayWrite(In("src"), entry);
       }},
      {"left-overs removed and refused",
       [&] {
         // Made anew at each run, since the removal below takes it away.
         Make(In("dir/left"), "x");
         P.RemoveLeftOver(In("dir/left"));
         P.RemoveLeftOver(In("dir"));
         P.RemoveLeftOver(In("none"));
       }},
      {"standard output looked at",
       [&] {
         TFileHandle file = 0;
         TFileInfo info;
         // Nothing closes the handle given here, so the count stays even only if the call leaves
         // nothing newly opened behind.
         P.StandardOutputFile(file, info);
       }},
  };
  for (const auto& [what, call] : calls) {
    // Once before: what the system sets up at a first call stays for the
    // process.
    call();
    // Counted after the first run, with nothing between the two counts but the second one. The
    // count covers the whole process, so it would also show handles opened by another thread.
    const int before = OpenHandles();
    call();
    EXPECT_EQ(OpenHandles(), before) << what;
  }
}

TEST_F(SystemLayer, CallsOnAClosedHandleFail) {
  Make(In("src"), Pattern(100));
  TFileHandle file = Source(In("src"));
  // Has to succeed, or the calls below would run on an open handle. Nothing may open a file from
  // here to the end of the loop: the system can give the same number out again, and the calls
  // would then reach that file.
  ASSERT_EQ(P.Close(file), 0u);
  char buffer[10];
  std::size_t count = 0;
  TFileInfo info;
  std::string path;
  const std::vector<std::pair<const char*, std::function<TErrorCode()>>> calls = {
      {"Describe", [&] { return P.Describe(file, info); }},
      {"Read", [&] { return P.Read(file, buffer, sizeof buffer, count); }},
      {"ReadAt", [&] { return P.ReadAt(file, 5, buffer, sizeof buffer, count); }},
      {"Write", [&] { return P.Write(file, "x", 1, count); }},
      {"Seek", [&] { return P.Seek(file, 5); }},
      {"Truncate", [&] { return P.Truncate(file, 5); }},
      {"Resolve", [&] { return P.Resolve(file, path); }},
      {"SetFileTimes", [&] { return P.SetFileTimes(file, TFileTimes{}); }},
      {"Flush", [&] { return P.Flush(file); }},
      {"Close", [&] { return P.Close(file); }},
  };
  for (const auto& [what, call] : calls) EXPECT_NE(call(), 0u) << what;
}

// A source is open for reading only and a fragment for writing only. Each is given the calls meant
// for the other, and these must fail without an effect.
TEST_F(SystemLayer, CallsOnAHandleOpenTheOtherWayFail) {
  Make(In("src"), Pattern(100));
  TFileHandle source = Source(In("src"));
  TFileHandle fragment = 0;
  bool taken = false;
  ASSERT_EQ(P.CreateFragment(In("FENDO000.TMP"), 0644, false, fragment, taken), 0u);
  char buffer[10];
  std::size_t count = 0;
  EXPECT_NE(P.Write(source, "x", 1, count), 0u);
  EXPECT_NE(P.Truncate(source, 5), 0u);
  EXPECT_NE(P.Read(fragment, buffer, sizeof buffer, count), 0u);
  EXPECT_NE(P.ReadAt(fragment, 0, buffer, sizeof buffer, count), 0u);
  // The refused write and truncation must also have left the source's bytes alone: an error code
  // by itself would not show that.
  EXPECT_EQ(Content(In("src")), Pattern(100));
  std::string left;
  EXPECT_EQ(P.Discard(fragment, left), 0u);
  EXPECT_EQ(P.Close(source), 0u);
}

TEST_F(SystemLayer, AWindowsDeviceIsToldAsOne) {
  if (!Windows()) GTEST_SKIP() << "device names are Windows'";
  // The bare name, the same in lower case, and the name behind a directory all mean the device and
  // not a file in the scratch directory.
  for (const std::string& name : {std::string("NUL"), std::string("nul"), In("NUL")}) {
    SCOPED_TRACE(name);
    TEntry entry;
    // The look itself succeeds. What stops a caller from treating the name as a file is the device
    // and regular fields.
    ASSERT_EQ(P.LookUp(name, TPlatform::TLook::File, entry), 0u);
    EXPECT_EQ(entry.info.device, TDevice::Windows);
    EXPECT_FALSE(entry.info.regular);
  }
}

// Follows a fragment through its states: refused at a taken name, written under a temporary one,
// refused again when it is to be named, then named, and last one discarded before it has a name.
TEST_F(SystemLayer, AFragmentTakesItsNameOnlyWhenGivenAndOnlyAFreeOne) {
  Make(In("taken"), "old");
  TFileHandle file = 0;
  bool taken = false;
  EXPECT_NE(P.CreateFragment(In("taken"), 0644, false, file, taken), 0u);
  // Tells a name in use from other failures, which the error code alone leaves open here.
  EXPECT_TRUE(taken);
  EXPECT_EQ(Content(In("taken")), "old");

  ASSERT_EQ(P.CreateFragment(In("FENDO000.TMP"), 0666, true, file, taken), 0u);
  // It was still true from the refusal above, so this shows that a successful call clears it.
  EXPECT_FALSE(taken);
  std::size_t written = 0;
  ASSERT_EQ(P.Write(file, "new", 3, written), 0u);
  EXPECT_EQ(written, 3u);
  // A refused naming is not the end of the fragment: the handle stays usable and the file keeps
  // its temporary name, so another name can be tried, as the next call does.
  EXPECT_NE(P.NameFragment(file, In("FENDO000.TMP"), In("taken"), taken), 0u);
  EXPECT_TRUE(taken);
  EXPECT_EQ(Content(In("taken")), "old");
  ASSERT_EQ(P.NameFragment(file, In("FENDO000.TMP"), In("whole"), taken), 0u);
  EXPECT_FALSE(taken);
  // The fragment moves to its name: the temporary one must not remain as a second name for the
  // file.
  EXPECT_FALSE(fs::exists(In("FENDO000.TMP")));
  // Named, it is finished: giving it up closes it and leaves it.
  std::string left;
  EXPECT_EQ(P.Discard(file, left), 0u);
  EXPECT_EQ(left, "");
  EXPECT_EQ(Content(In("whole")), "new");
  // Windows gives a new file the permissions it inherits.
  if (!Windows()) {
    // The mode must be exact. A common umask of 022 would turn 0666 into 0644 if the mode were
    // only passed along when the file is created.
    EXPECT_EQ(fs::status(In("whole")).permissions(), static_cast<fs::perms>(0666));
  }

  ASSERT_EQ(P.CreateFragment(In("FENDO001.TMP"), 0644, false, file, taken), 0u);
  ASSERT_EQ(P.Write(file, "gone", 4, written), 0u);
  EXPECT_EQ(P.Discard(file, left), 0u);
  EXPECT_EQ(left, "");
  // Without a name of its own the fragment is unfinished, and giving it up removes it even though
  // bytes were written.
  EXPECT_FALSE(fs::exists(In("FENDO001.TMP")));
}

// Room set aside must not count as content, or a fragment that ends early would be padded up to
// the room.
TEST_F(SystemLayer, RoomSetAsideIsNoPartOfTheFragment) {
  TFileHandle file = 0;
  bool taken = false;
  ASSERT_EQ(P.CreateFragment(In("FENDO000.TMP"), 0644, false, file, taken), 0u);
  TRoom room = P.Reserve(file, 8192, 0);
  EXPECT_EQ(room.error, 0u);
  EXPECT_FALSE(room.tooLittle);
  // With nothing to keep free, the whole request is granted, so the test needs a volume with at
  // least 8192 bytes free.
  EXPECT_EQ(room.bytes, 8192);
  std::size_t written = 0;
  ASSERT_EQ(P.Write(file, "abc", 3, written), 0u);
  TFileInfo info;
  ASSERT_EQ(P.Describe(file, info), 0u);
  // The three bytes written, not the 8192 set aside, are the file's size.
  EXPECT_EQ(info.size, 3);
  std::string left;
  EXPECT_EQ(P.Discard(file, left), 0u);
}

// Passes one directory through three overlapping holds. The order matters: on POSIX a hold asked
// for before the earlier one is shared would wait, and as the test has a single thread it would
// wait forever.
TEST_F(SystemLayer, AHeldDirectoryIsAloneUntilAnotherHoldsIt) {
  TDirectoryHold first, second, third;
  ASSERT_EQ(P.HoldDirectory(FDir.string(), first), 0u);
  EXPECT_TRUE(first.alone);
  // A name taken there goes to the medium by the flush its volume needs.
  TFileHandle file = 0;
  bool taken = false;
  ASSERT_EQ(P.CreateFragment((FDir / "named").string(), 0644, false, file, taken), 0u);
  EXPECT_EQ(P.FlushName(file, first), 0u);
  std::string left;
  EXPECT_EQ(P.Discard(file, left), 0u);
  // Another run waits until the first shares it. POSIX locks the directory;
  // on Windows the share modes of the open temporary files keep other runs
  // off, and every hold is alone.
  P.ShareDirectory(first);
  ASSERT_EQ(P.HoldDirectory("", second), 0u);
  // On POSIX the first hold is shared but still open, so the second one gets in and is told that
  // it is not alone.
  EXPECT_EQ(second.alone, Windows());
  P.ShareDirectory(second);
  // Closing the first must not end the second hold, which is what the third one then meets.
  EXPECT_EQ(P.Close(first.handle), 0u);
  ASSERT_EQ(P.HoldDirectory(FDir.string() + Sep(), third), 0u);
  EXPECT_EQ(third.alone, Windows());
  EXPECT_EQ(P.Close(third.handle), 0u);
  EXPECT_EQ(P.Close(second.handle), 0u);
  // With every hold closed the directory is free again, so a new hold is alone on both systems.
  ASSERT_EQ(P.HoldDirectory(FDir.string(), first), 0u);
  EXPECT_TRUE(first.alone);
  EXPECT_EQ(P.Close(first.handle), 0u);
  EXPECT_NE(P.HoldDirectory(In("none"), first), 0u);
}

// Tries removal on what must go and on what must stay. Each refusal is followed by a look at the
// file, since an error code does not prove that nothing was removed.
TEST_F(SystemLayer, OnlyAPlainFileOfOneNameGoesAsALeftOver) {
  Make(In("left"), "x");
  EXPECT_EQ(P.RemoveLeftOver(In("left")), 0u);
  EXPECT_FALSE(fs::exists(In("left")));
  // The file is gone already; that counts as a failure, not as done.
  EXPECT_NE(P.RemoveLeftOver(In("left")), 0u);

  fs::create_directory(In("dir"));
  EXPECT_NE(P.RemoveLeftOver(In("dir")), 0u);
  EXPECT_TRUE(fs::is_directory(In("dir")));

  Make(In("twice"), "x");
  // Both names now lead to one file with a link count of 2. Removal through either must be
  // refused, and both names must still be there afterwards.
  fs::create_hard_link(In("twice"), In("again"));
  EXPECT_NE(P.RemoveLeftOver(In("twice")), 0u);
  EXPECT_EQ(Content(In("twice")), "x");
  EXPECT_EQ(Content(In("again")), "x");

  // A Windows program makes no symbolic link without a privilege.
  if (!Windows()) {
    Make(In("target"), "x");
    fs::create_symlink(In("target"), In("link"));
    // The link is neither followed nor removed: its target keeps its bytes and the link stays a
    // link.
    EXPECT_NE(P.RemoveLeftOver(In("link")), 0u);
    EXPECT_EQ(Content(In("target")), "x");
    EXPECT_TRUE(fs::is_symlink(In("link")));
  }

  // A run that writes its temporary file holds it open, and so may one
  // that reads it and lets others delete it: Windows' share modes keep it
  // from going (POSIX runs lock their directory instead).
  if (Windows()) {
    TFileHandle file = 0;
    bool taken = false;
    ASSERT_EQ(P.CreateFragment(In("FENDO000.TMP"), 0644, false, file, taken), 0u);
    EXPECT_NE(P.RemoveLeftOver(In("FENDO000.TMP")), 0u);
    EXPECT_TRUE(fs::exists(In("FENDO000.TMP")));
    std::string left;
    // Closes the fragment too, so the variable can take the handle opened next.
    EXPECT_EQ(P.Discard(file, left), 0u);
    Make(In("read"), "x");
    TFileInfo info;
    ASSERT_EQ(P.OpenToLook(In("read"), file, info), 0u);
    EXPECT_NE(P.RemoveLeftOver(In("read")), 0u);
    EXPECT_EQ(P.Close(file), 0u);
    EXPECT_EQ(Content(In("read")), "x");
  }
}

// Compares a file's identity as learned through an open handle with the one a later look by name
// gives, for two volumes in turn.
TEST_F(SystemLayer, AFileIsOneFileThroughEveryHandle) {
  // Two volumes: the scratch directory's, and under Wine the Linux root
  // that Z: shows. A handle that the run closed may come back with its
  // number for a file of another volume.
  const std::string other = "Z:\\";
  if (!Windows()) GTEST_SKIP() << "drive letters are Windows'";
  Make(In("a"), "x");
  TFileHandle file = 0;
  TFileInfo a, z;
  // The identity is taken while the file is open and compared at the end, after its handle has
  // been closed and the number may have served for the other volume.
  ASSERT_EQ(P.OpenSource(In("a"), file, a), 0u);
  EXPECT_EQ(P.Close(file), 0u);
  if (P.OpenToLook(other, file, z) != 0) GTEST_SKIP() << "no drive Z: here";
  TEntry again;
  // Looked up while the first handle on it is still open, so two handles to one directory exist at
  // once and must give the same identity.
  EXPECT_EQ(P.LookUp(other, TPlatform::TLook::File, again), 0u);
  EXPECT_EQ(P.Close(file), 0u);
  EXPECT_TRUE(again.info.id == z.id);
  EXPECT_EQ(P.LookUp(In("a"), TPlatform::TLook::File, again), 0u);
  // If the volume were remembered by handle number alone, this look could get the other volume's
  // and the comparison would fail.
  EXPECT_TRUE(again.info.id == a.id);
}

}  // namespace
}  // namespace fendo::test
