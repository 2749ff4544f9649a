// The fake system itself, where the other tests lean on it: every call it
// offers fails when a test asks, and a file is created only in a directory
// that is there.
#include "fake_platform.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "split_scene.h"

namespace fendo::test {
namespace {

// Runs each platform call through a table of small functions, once on a fresh scene where it must
// succeed and once on another where the fake was told to fail it. The failing run must hand back
// exactly this code, which is neither 0 nor the 2 and 3 expected for a missing directory. The
// later tests create fragments under present and absent directories, first directly, then through
// a whole Split run. Each case builds its own fake, so nothing carries over between them.
constexpr TErrorCode kAsked = 77;

// A fake with a source and a new fragment open; what each call is tried on.
struct TScene {
  // The setup makes platform calls of its own, so OpenSource, CreateFragment and HoldDirectory
  // each stand at one call before a try begins. The checks are EXPECT because gtest's ASSERT
  // macros return from the function, which a constructor does not allow.
  TScene() {
    fake.AddFile("src", "data");
    fake.AddDirectory("dir");
    fake.SetInput("c\n");
    TFileInfo info;
    bool taken = false;
    EXPECT_EQ(fake.OpenSource("src", source, info), 0u);
    EXPECT_EQ(fake.CreateFragment("p0", 0644, false, fragment, taken), 0u);
    EXPECT_EQ(fake.HoldDirectory("dir/", hold), 0u);
  }
  TFakePlatform fake;
  TFileHandle source = 0;
  TFileHandle fragment = 0;
  TDirectoryHold hold;
};

// The call made once; what it reports: its code.
using TTry = std::function<TErrorCode(TScene&)>;

// The table is built on the first use and then shared. That is harmless because the functions
// capture nothing: whatever they touch belongs to the scene passed in. A try may also check side
// effects, and must then hold for both outcomes, since the same function runs with and without the
// failure.
const std::map<TCall, TTry>& Tries() {
  static const std::map<TCall, TTry> tries = {
      {TCall::WriteOut,
       [](TScene& s) {
         TErrorCode code = s.fake.WriteOut("x");
         // Lost output is output that never came.
         EXPECT_EQ(s.fake.Output(), code != 0 ? "" : "x");
         return code;
       }},
      {TCall::ReadIn,
       [](TScene& s) {
         char buffer[4];
         std::size_t got = 0;
         return s.fake.ReadIn(buffer, sizeof buffer, got);
       }},
      {TCall::KindOf,
       [](TScene& s) {
         TEntry entry;
         // LookUp is one method counted as two calls: asking for Kind goes down as KindOf, asking
         // for File as LookUp. Each can therefore be failed by itself.
         return s.fake.LookUp("src", TPlatform::TLook::Kind, entry);
       }},
      {TCall::LookUp,
       [](TScene& s) {
         TEntry entry;
         return s.fake.LookUp("src", TPlatform::TLook::File, entry);
       }},
      {TCall::RemoveFile, [](TScene& s) { return s.fake.RemoveFile("src"); }},
      {TCall::FreeSpace,
       [](TScene& s) {
         std::int64_t bytes = 0;
         return s.fake.FreeSpace("dir", bytes);
       }},
      {TCall::LargestFile,
       [](TScene& s) {
         std::int64_t bytes = 0;
         return s.fake.LargestFile("dir", bytes);
       }},
      {TCall::GetFileTimes,
       [](TScene& s) {
         TFileTimes times;
         return s.fake.GetFileTimes("src", times);
       }},
      {TCall::SetFileTimes,
       [](TScene& s) { return s.fake.SetFileTimes(s.fragment, TFileTimes{}); }},
      {TCall::OpenSource,
       [](TScene& s) {
         TFileHandle file = 0;
         TFileInfo info;
         return s.fake.OpenSource("src", file, info);
       }},
      {TCall::CreateFragment,
       [](TScene& s) {
         TFileHandle file = 0;
         bool taken = false;
         // The name is p1 because the scene has already created p0.
         return s.fake.CreateFragment("p1", 0644, false, file, taken);
       }},
      {TCall::NameFragment,
       [](TScene& s) {
         bool taken = false;
         // Success must move the fragment from p0 to p1; failure must leave p0 and create no p1.
         // Checking both names catches a rename that copies or one that loses the file.
         TErrorCode code = s.fake.NameFragment(s.fragment, "p0", "p1", taken);
         // Named, or left as it was.
         EXPECT_EQ(s.fake.Exists("p1"), code == 0);
         EXPECT_EQ(s.fake.Exists("p0"), code != 0);
         return code;
       }},
      {TCall::OpenDevice,
       [](TScene& s) {
         TFileHandle file = 0;
         return s.fake.OpenDevice("src", file);
       }},
      {TCall::MayWrite, [](TScene& s) { return s.fake.MayWrite("src", TEntry{}); }},
      {TCall::LinkTarget,
       [](TScene& s) {
         std::string target;
         return s.fake.LinkTarget("src", target);
       }},
      {TCall::HoldDirectory,
       [](TScene& s) {
         TDirectoryHold hold;
         // This is a second hold on the directory the scene already holds, so the expected count
         // for this call is 2.
         return s.fake.HoldDirectory("dir/", hold);
       }},
      {TCall::ListDirectory,
       [](TScene& s) {
         std::vector<std::string> names;
         return s.fake.ListDirectory("", names);
       }},
      {TCall::RemoveLeftOver, [](TScene& s) { return s.fake.RemoveLeftOver("src"); }},
      {TCall::FlushName, [](TScene& s) { return s.fake.FlushName(s.fragment, s.hold); }},
      {TCall::FlushVolumes, [](TScene& s) { return s.fake.FlushVolumes(); }},
      {TCall::Describe,
       [](TScene& s) {
         TFileInfo info;
         return s.fake.Describe(s.source, info);
       }},
      {TCall::Reserve, [](TScene& s) { return s.fake.Reserve(s.fragment, 4, 0).error; }},
      {TCall::Truncate, [](TScene& s) { return s.fake.Truncate(s.fragment, 0); }},
      {TCall::Read,
       [](TScene& s) {
         char buffer[4];
         std::size_t got = 0;
         return s.fake.Read(s.source, buffer, sizeof buffer, got);
       }},
      {TCall::Write,
       [](TScene& s) {
         std::size_t written = 0;
         return s.fake.Write(s.fragment, "abc", 3, written);
       }},
      {TCall::CopyRange,
       [](TScene& s) {
         std::size_t copied = 0;
         return s.fake.CopyRange(s.source, s.fragment, 4, copied);
       }},
      {TCall::Seek, [](TScene& s) { return s.fake.Seek(s.source, 1); }},
      {TCall::Flush, [](TScene& s) { return s.fake.Flush(s.fragment); }},
      {TCall::Close, [](TScene& s) { return s.fake.Close(s.source); }},
      {TCall::OpenToLook,
       [](TScene& s) {
         TFileHandle file = 0;
         TFileInfo info;
         return s.fake.OpenToLook("src", file, info);
       }},
      {TCall::ReadAt,
       [](TScene& s) {
         char buffer[4];
         std::size_t got = 0;
         return s.fake.ReadAt(s.source, 0, buffer, sizeof buffer, got);
       }},
      {TCall::Resolve,
       [](TScene& s) {
         std::string path;
         return s.fake.Resolve(s.source, path);
       }},
      {TCall::ResolveDirectory,
       [](TScene& s) {
         std::string path;
         return s.fake.ResolveDirectory("dir", path);
       }},
      {TCall::Discard,
       [](TScene& s) {
         std::string left;
         // On success p0 is gone and the text stays empty. On failure p0 is still there and its
         // name comes back, so that a caller can tell the user what was left behind.
         TErrorCode code = s.fake.Discard(s.fragment, left);
         // A failed one leaves the fragment and names it.
         EXPECT_EQ(s.fake.Exists("p0"), code != 0);
         EXPECT_EQ(left, code != 0 ? "p0" : "");
         return code;
       }},
  };
  return tries;
}

TEST(FakePlatform, EveryCallFailsWhenAskedAndOnlyThen) {
  // Discard is the last of TCall's enumerators.
  for (int i = 0; i <= static_cast<int>(TCall::Discard); ++i) {
    // The cast relies on the enumerators running from 0 without gaps. One added after Discard
    // would not be visited until the loop's bound is moved.
    auto call = static_cast<TCall>(i);
    SCOPED_TRACE(i);
    auto found = Tries().find(call);
    // ASSERT ends the test here, because the iterator is dereferenced below and the end iterator
    // must not be.
    ASSERT_NE(found, Tries().end()) << "no try of call " << i;
    {
      // The inner block ends this scene before the failing one is built, so the count covers one
      // setup and one try.
      TScene scene;
      EXPECT_EQ(found->second(scene), 0u);
      // Once, besides the scene's own opening of the source and the
      // fragment and its hold of the directory.
      EXPECT_EQ(scene.fake.Calls(call),
                1 + (call == TCall::OpenSource || call == TCall::CreateFragment ||
                             call == TCall::HoldDirectory
                         ? 1
                         : 0));
    }
    TScene scene;
    // The failure is set only after the scene is complete. Set earlier, failing OpenSource, for
    // example, would break the scene's own opening of the source.
    scene.fake.Fail(call, kAsked);
    EXPECT_EQ(found->second(scene), kAsked);
  }
}

// What counts is the part before the last separator. In Posix style a backslash is an ordinary
// character, so dir\p0 is a plain name in the current directory and succeeds. In di/p0 the
// directory is only the beginning of an existing name, and in src/p0 it is a file, so both give 2.
TEST(FakePlatform, AFileIsCreatedOnlyInADirectoryThatIsThere) {
  const struct {
    TStyle style;
    std::string name;
    TErrorCode code;  // ENOENT; Windows' ERROR_PATH_NOT_FOUND
    // clang-format off
  } cases[] = {
      {TStyle::Posix, "p0", 0},           {TStyle::Posix, "./p0", 0},
      {TStyle::Posix, "/p0", 0},          {TStyle::Posix, "dir/p0", 0},
      {TStyle::Posix, "dir//p0", 0},      {TStyle::Posix, "full/p0", 0},
      {TStyle::Posix, "gone/p0", 2},      {TStyle::Posix, "dir/gone/p0", 2},
      {TStyle::Posix, "di/p0", 2},        {TStyle::Posix, "dir\\p0", 0},
      {TStyle::Posix, "src/p0", 2},
      {TStyle::Windows, "C:\\p0", 0},     {TStyle::Windows, "C:p0", 0},
      {TStyle::Windows, "dir\\p0", 0},    {TStyle::Windows, "dir/p0", 0},
      {TStyle::Windows, "full\\p0", 0},   {TStyle::Windows, "gone\\p0", 3},
      {TStyle::Windows, "gone/p0", 3},    {TStyle::Windows, "dir\\gone\\p0", 3},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake for each row keeps a p0 created by one row from being found by the next.
    TFakePlatform fake(c.style);
    fake.AddDirectory("dir");
    fake.AddFile("src");
    fake.AddFile(c.style == TStyle::Windows ? "full\\x" : "full/x");  // a directory by its file
    TFileHandle file = 0;
    bool taken = false;
    EXPECT_EQ(fake.CreateFragment(c.name, 0644, false, file, taken), c.code);
    EXPECT_EQ(fake.Exists(c.name), c.code == 0);
    // A refused creation must leave no open handle as well as no file.
    EXPECT_EQ(fake.OpenHandles(), c.code == 0 ? 1 : 0);
  }
}

TEST(FakePlatform, ARunWhoseMaskNamesAMissingDirectoryIsTold) {
  for (TStyle style : {TStyle::Posix, TStyle::Windows}) {
    TFakePlatform fake(style);
    fake.AddFile("src", "data");
    bool windows = style == TStyle::Windows;
    // The mask's ? becomes the serial number, so p? is reported as p0. The run's exit code and the
    // number in its message are both the system's error, 3 or 2 by style.
    const TEnd end = windows ? TEnd{3, "cannot create file gone\\p0 (error 3)"}
                             : TEnd{2, "cannot create file gone/p0 (error 2)"};
    EXPECT_EQ(Split(fake, Job("src", windows ? "gone\\p?" : "gone/p?")), end);
    // Only the source may remain, so the failed run left no fragment behind.
    EXPECT_EQ(fake.Names(), std::vector<std::string>{"src"});
  }
}

}  // namespace
}  // namespace fendo::test
