// The split run against the in-memory system, given its job as the front
// end hands it over: sizes, names, the two copy paths, every failure, the
// operator's questions, free space and times.
#include "split_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "split_scene.h"
#include "texts.h"

namespace fendo::test {
namespace {

// Picks how src is set up in the size table. FileCopiedInSystem leaves the system copy switched
// on, the other values read under a limit of 7001 bytes, and Pipe also registers src as a pipe.
enum class TSource { FileCopiedInSystem, FileThroughBuffer, FileShortReads, Pipe };

// Sizes of serials of their own (-#), besides the default one.
using TOwnSizes = std::vector<std::pair<TSerial, std::int64_t>>;

void SetSizes(TSplitJob& job, std::int64_t size, const TOwnSizes& own) {
  job.sizes.FDefaultSize = size;
  for (const auto& [serial, bytes] : own) job.sizes.SetSize(serial, bytes);
}

struct TSizeCase {
  std::string what;  // as the command line gives it
  std::int64_t size;
  TOwnSizes own;
  TSerial first;
  std::size_t length;
  TFragments fragments;
};

class SizeTable : public ::testing::TestWithParam<TSource> {};

TEST_P(SizeTable, SameFragmentsWhateverTheSourceAndCopyPath) {
  // clang-format off
  const TSizeCase cases[] = {
      {"-s 400", 400, {}, 0, 900, {{"p0", 400}, {"p1", 400}, {"p2", 100}}},
      {"-s 400", 400, {}, 0, 800, {{"p0", 400}, {"p1", 400}}},
      {"-0 10 -1 20 -s 30", 30, {{0, 10}, {1, 20}}, 0, 100,
       {{"p0", 10}, {"p1", 20}, {"p2", 30}, {"p3", 30}, {"p4", 10}}},
      {"-n 5 -5 3 -s 4", 4, {{5, 3}}, 5, 10, {{"p5", 3}, {"p6", 4}, {"p7", 3}}},
      {"-1 0 -s 5", 5, {{1, 0}}, 0, 12, {{"p0", 5}, {"p1", 0}, {"p2", 5}, {"p3", 2}}},
      {"", kDisketteSize, {}, 0, 0, {{"p0", 0}}},
      {"-s 0", 0, {}, 0, 0, {{"p0", 0}}},
      {"-n 9", kDisketteSize, {}, 9, 3000000, {{"p9", 1474560}, {"p10", 1474560}, {"p11", 50880}}},
      {"-s 300000", 300000, {}, 0, 600000, {{"p0", 300000}, {"p1", 300000}}},
      {"-s 9999999999", 9999999999, {}, 0, 1000, {{"p0", 1000}}},
  };
  // clang-format on
  for (const TSizeCase& c : cases) {
    SCOPED_TRACE(c.what + " on " + std::to_string(c.length));
    std::string data = Bytes(c.length);
    TScene scene(data, GetParam() == TSource::Pipe ? TScene::Pipe : TScene::File);
    TFakePlatform& fake = scene.fake;
    fake.SetCopyRange(GetParam() == TSource::FileCopiedInSystem);
    if (GetParam() != TSource::FileCopiedInSystem) fake.SetReadLimit(7001);
    SetSizes(scene.job, c.size, c.own);
    scene.job.firstSerial = c.first;
    EXPECT_EQ(scene.Split(), TEnd{}) << fake.Output();
    ExpectStretches(fake, data, c.fragments);
    EXPECT_EQ(fake.OpenHandles(), 0);
    if (GetParam() == TSource::FileCopiedInSystem && c.length > 0) {
      EXPECT_EQ(fake.Calls(TCall::Read), 0);
    }
    if (GetParam() == TSource::Pipe) {
      EXPECT_EQ(fake.Calls(TCall::CopyRange), 0);
    }
  }
}

// Gives the suffix of the test's name. GoogleTest accepts only letters, digits and underscores
// there and wants the names to be unique, so a new value of TSource needs its own case.
std::string SourceName(const ::testing::TestParamInfo<TSource>& source) {
  switch (source.param) {
    case TSource::FileCopiedInSystem:
      return "FileCopiedInSystem";
    case TSource::FileThroughBuffer:
      return "FileThroughBuffer";
    case TSource::FileShortReads:
      return "FileShortReads";
    case TSource::Pipe:
      return "Pipe";
  }
  // Reached only by a value outside the enumeration. It is there so that every path returns a
  // string.
  return "";
}

// The tests appear under names such as
// AllSources/SizeTable.SameFragmentsWhateverTheSourceAndCopyPath/Pipe, which is what a test filter
// has to match.
INSTANTIATE_TEST_SUITE_P(AllSources, SizeTable,
                         ::testing::Values(TSource::FileCopiedInSystem, TSource::FileThroughBuffer,
                                           TSource::FileShortReads, TSource::Pipe),
                         SourceName);

TEST(Names, MasksAndDirectories) {
  const struct {
    std::string outPath;
    std::string mask;
    TSerial first;
    std::int64_t size;
    std::vector<std::string> names;
    // clang-format off
  } cases[] = {
      {"", "part??.bin", 7, kDisketteSize, {"part07.bin"}},
      {"", "part??.bin", 123, kDisketteSize, {"part123.bin"}},
      {"", "a??b?c", 7, kDisketteSize, {"a07b?c"}},
      {"", "piece", 0, 1, {"0", "1"}},
      {"", "x?", 2147483647, 1, {"x2147483647", "x2147483648"}},
      {"out", "p???", 0, kDisketteSize, {"out/p000"}},
      {"out/", "p?", 0, kDisketteSize, {"out/p0"}},
      {"out", "piece", 0, 1, {"out/0", "out/1"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outPath + " " + c.mask);
    TScene scene("ab");
    scene.fake.AddDirectory("out");
    scene.fake.AddDirectory("out/");
    scene.job.outPath = c.outPath;
    scene.job.mask = c.mask;
    scene.job.firstSerial = c.first;
    EXPECT_EQ(scene.Sized(c.size).Split(), TEnd{}) << scene.fake.Output();
    std::vector<std::string> expected = c.names;
    expected.push_back("src");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(scene.fake.Names(), expected);
  }
}

// The numbers in what the run shows, at the edges that matter: zero, the
// largest serial, counts beyond 32 bits, and system codes beyond 2^31, which
// are unsigned. Written out, not built from the same arithmetic.
TEST(Numbers, ShownInDecimalWithoutSignOrLeadingZeros) {
  const struct {
    std::string what;
    TOptions options;
    TSerial first;
    std::int64_t size;
    std::string outPath;
    std::string input;
    std::optional<TErrorCode> openFails;
    std::optional<std::int64_t> claimed;  // by the empty source
    std::string output;
    TEnd end;
    // clang-format off
  } cases[] = {
      {"nothing to write", optVerbose, 0, kDisketteSize, "", "", {}, {},
       "writing 0 bytes to p0... ok\n", {}},
      {"the largest serial", optInteractive, 2147483647, kDisketteSize, "", "a\n", {}, {},
       "(c)ontinue with, (s)kip fragment 2147483647 or (a)bort?", {253}},
      // As -n 0000000100 gives it.
      {"a serial of three digits", optInteractive, 100, kDisketteSize, "", "a\n", {}, {},
       "(c)ontinue with, (s)kip fragment 100 or (a)bort?", {253}},
      {"the largest code", 0, 0, kDisketteSize, "", "", 4294967295u, {},
       "", {255, "cannot create file p0 (error 4294967295)"}},
      {"a Windows code beyond 2^31", 0, 0, kDisketteSize, "", "", 0xE0000001u, {},
       "", {1, "cannot create file p0 (error 3758096385)"}},
      {"a byte count beyond 32 bits", 0, 0, 9999999999, "fat", "", {}, 10'000'000'000,
       "", {255, "fragment fat/p0 would hold 9999999999 bytes, more than the largest file "
                 "its volume takes (4294967295 bytes)"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TScene scene;
    TFakePlatform& fake = scene.fake;
    scene.source.claimedSize = c.claimed;
    fake.AddDirectory("fat");
    fake.SetLargestFile("fat/", 4294967295);
    fake.SetInput(c.input);
    if (c.openFails) fake.Fail(TCall::CreateFragment, *c.openFails);
    scene.job.options = c.options;
    scene.job.firstSerial = c.first;
    scene.job.outPath = c.outPath;
    EXPECT_EQ(scene.Sized(c.size).Split(), c.end);
    EXPECT_EQ(fake.Output(), c.output);
  }
}

TEST(CopyPath, FallsBackToTheBufferWhereTheSystemCopyStops) {
  for (int failing : {1, 2}) {
    SCOPED_TRACE(failing);
    std::string source = Bytes(3000000);
    TScene scene(source);
    TFakePlatform& fake = scene.fake;
    // The second fragment's copy is refused after its first chunk or at once.
    fake.OnCall(TCall::CreateFragment, 2,
                [&fake, failing] { fake.Fail(TCall::CopyRange, 18, failing); });
    EXPECT_EQ(scene.Split(), TEnd{});
    ExpectStretches(fake, source, {{"p0", 1474560}, {"p1", 1474560}, {"p2", 50880}});
    EXPECT_GT(fake.Calls(TCall::Read), 0);
  }
}

TEST(CopyPath, AFileThatClaimsSizeZeroIsReadToItsEnd) {
  std::string source = Bytes(3000);
  TScene scene(source);
  scene.source.claimedSize = 0;
  EXPECT_EQ(scene.Sized(1000).Split(), TEnd{});
  ExpectStretches(scene.fake, source, {{"p0", 1000}, {"p1", 1000}, {"p2", 1000}});
}

TEST(CopyPath, ShortWritesAreContinued) {
  std::string source = Bytes(1000);
  TScene scene(source);
  scene.fake.SetCopyRange(false);
  scene.fake.SetWriteLimit(3);
  EXPECT_EQ(scene.Sized(600).Split(), TEnd{});
  ExpectStretches(scene.fake, source, {{"p0", 600}, {"p1", 400}});
}

TEST(CopyPath, AnExistingFragmentIsGoneBeforeItsSuccessorIsMade) {
  TScene scene("abc");
  TFakePlatform& fake = scene.fake;
  fake.AddFile("p0", "old contents longer than the new");
  fake.AddFile("p1");
  // Old and new never take room together.
  std::vector<bool> oldThere;
  fake.OnEveryCall([&](TCall call) {
    if (call == TCall::CreateFragment)
      oldThere.push_back(fake.Exists(fake.Calls(call) == 1 ? "p0" : "p1"));
  });
  EXPECT_EQ(scene.Sized(2).Split(), TEnd{});
  EXPECT_EQ(fake.Contents("p0"), "ab");
  EXPECT_EQ(fake.Contents("p1"), "c");
  EXPECT_EQ(oldThere, (std::vector<bool>{false, false}));
  EXPECT_EQ(fake.Calls(TCall::RemoveFile), 2);
  EXPECT_EQ(fake.Calls(TCall::Truncate), 0);
}

struct TFailureCase {
  std::string what;
  TCall call;
  int nth;
  TErrorCode code;
  TOptions options;
  std::string outPath;
  std::string output;  // before the end
  TEnd end;
  std::vector<std::string> names;  // besides src
};

TEST(Failures, EveryFailedCallEndsTheRunWithItsMessageAndCode) {
  const std::string kWriting = "writing 4 bytes to p0...";
  // clang-format off
  const TFailureCase cases[] = {
      {"source open", TCall::OpenSource, 1, 13, 0, "", "", {13, "cannot open file src (error 13)"}, {}},
      // The part of the stretch read before is no fragment either.
      {"source read", TCall::Read, 2, 5, 0, "", "", {5, "cannot read file src (error 5)"}, {}},
      // The last stretch asks the source's size anew.
      {"source's size", TCall::Describe, 1, 5, 0, "", "", {5, "cannot read file src (error 5)"}, {"p0", "p1"}},
      {"fragment open", TCall::CreateFragment, 2, 13, 0, "", "", {13, "cannot create file p1 (error 13)"}, {"p0"}},
      {"fragment's name", TCall::NameFragment, 1, 5, optVerbose, "", kWriting, {5, "cannot create file p0 (error 5)"}, {}},
      // The file that was there stays where it cannot go.
      {"removal of the file there", TCall::RemoveFile, 1, 5, 0, "", "", {5, "cannot create file p0 (error 5)"}, {"p0"}},
      // A fragment that its medium failed to take is removed.
      {"write", TCall::Write, 1, 28, optVerbose, "", kWriting, {28, "cannot create file p0 (error 28)"}, {}},
      {"close", TCall::Close, 1, 5, optVerbose, "", kWriting, {5, "cannot create file p0 (error 5)"}, {}},
      {"code with low byte 0", TCall::Write, 1, 256, 0, "", "", {255, "cannot create file p0 (error 256)"}, {}},
      {"room given back", TCall::Truncate, 1, 5, optAuto, "", "", {5, "cannot create file p0 (error 5)"}, {}},
      // Asked again; the input's end is an abort, which ends with the failure's status.
      {"flush", TCall::Flush, 1, 5, optInteractive, "", Question(0) + ErrorLine("cannot create file p0 (error 5)") + Question(0), {5, ""}, {}},
      {"seek of a skipped fragment", TCall::Seek, 1, 22, optInteractive, "", Question(0), {22, "cannot read file src (error 22)"}, {}},
      {"free space", TCall::FreeSpace, 1, 5, optAuto, "out", "", {5, "cannot measure free space of out/ (error 5)"}, {}},
      {"free space here", TCall::FreeSpace, 1, 5, optAuto, "", "", {5, "cannot measure free space of . (error 5)"}, {}},
      {"largest file", TCall::LargestFile, 1, 5, optAuto, "", "", {5, "cannot measure free space of . (error 5)"}, {}},
  };
  // clang-format on
  for (const TFailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Room set aside that the source does not fill goes back.
    TScene scene("abcdefghij", c.call == TCall::Truncate ? TScene::Pipe : TScene::File);
    TFakePlatform& fake = scene.fake;
    fake.AddDirectory("out");
    if (c.call == TCall::RemoveFile) fake.AddFile("p0", "old");
    fake.SetCopyRange(false);
    fake.SetReadLimit(2);
    fake.SetInput(c.what.starts_with("seek") ? "s\n" : "c\n");
    fake.Fail(c.call, c.code, c.nth);
    scene.job.options = c.options;
    scene.job.outPath = c.outPath;
    if (!(c.options & optAuto)) scene.Sized(4);
    EXPECT_EQ(scene.Split(), c.end);
    EXPECT_EQ(fake.Output(), c.output);
    std::vector<std::string> names = c.names;
    names.push_back("src");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(fake.Names(), names);
    EXPECT_EQ(fake.Contents("src"), "abcdefghij");
    if (c.call == TCall::RemoveFile) {
      EXPECT_EQ(fake.Contents("p0"), "old");
    }
    // However the run ends, what it opened is closed on the way out.
    EXPECT_EQ(fake.OpenHandles(), 0);
  }
}

// Under -a a skipped fragment's file tells its stretch: a look at it that
// fails ends the run, as any look at a fragment's name.
TEST(Failures, ALookAtASkippedFragmentThatFailsUnderAutoEndsTheRun) {
  TScene scene("abcdefghij");
  scene.fake.AddFile("p0", "abcd");
  scene.fake.SetInput("s\n");
  scene.job.options = optInteractive | optAuto;
  scene.fake.Fail(TCall::LookUp, 5, 2);  // the first is the question's
  EXPECT_EQ(scene.Split(), TEnd(5, "cannot create file p0 (error 5)"));
  EXPECT_EQ(scene.fake.Output(), Exists("p0"));
  EXPECT_EQ(scene.fake.Names(), (std::vector<std::string>{"p0", "src"}));
  EXPECT_EQ(scene.fake.Contents("p0"), "abcd");
}

TEST(Failures, APipeThatFailsIsReportedWhereverItIsRead) {
  const struct {
    std::string what;
    int nth;  // the failing read
    std::string input;
    std::vector<std::string> names;
    // clang-format off
  } cases[] = {
      {"while copied", 2, "", {}},
      {"read ahead for its end", 3, "", {"p0"}},
      {"while passed over", 1, "s\n", {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TScene scene("abcdefghij", TScene::Pipe);
    TFakePlatform& fake = scene.fake;
    fake.SetReadLimit(2);
    fake.SetInput(c.input);
    fake.Fail(TCall::Read, 5, c.nth);
    if (!c.input.empty()) scene.job.options = optInteractive;
    EXPECT_EQ(scene.Sized(4).Split(), (TEnd{5, "cannot read file src (error 5)"}));
    std::vector<std::string> names = c.names;
    names.push_back("src");
    EXPECT_EQ(fake.Names(), names);
  }
}

TEST(Failures, AFailedWriteShowsWhatTheFragmentHoldsAndReadsNoFurther) {
  for (bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "pipe" : "file");
    TScene scene(Bytes(2000), pipe ? TScene::Pipe : TScene::File);
    TFakePlatform& fake = scene.fake;
    fake.SetCopyRange(false);
    fake.SetReadLimit(300);
    fake.SetWriteLimit(100);
    // p0 takes ten writes; p1's third one fails.
    int readsAtFailure = -1;
    fake.OnCall(TCall::Write, 13, [&] { readsAtFailure = fake.Calls(TCall::Read); });
    fake.Fail(TCall::Write, 28, 13);
    scene.job.options = optVerbose;
    EXPECT_EQ(scene.Sized(1000).Split(), (TEnd{28, "cannot create file p1 (error 28)"}));
    // A file's count is known before it is copied; a pipe's only as far as
    // it was read, and a slow producer is not waited for.
    EXPECT_EQ(fake.Output(), "writing 1000 bytes to p0... ok\nwriting " +
                                 std::string(pipe ? "200" : "1000") + " bytes to p1...");
    // The fragment's 200 bytes would pass for a short last fragment.
    EXPECT_FALSE(fake.Exists("p1"));
    EXPECT_EQ(fake.Calls(TCall::Read), readsAtFailure);
  }
}

// Through a console text of its own, the split run tells lost output itself.
TEST(Failures, ARunWhoseOutputWasLostIsNoSuccessOfItsOwn) {
  const struct {
    const char* what;
    bool lost;
    TErrorCode createFailure;  // of the second fragment
    TEnd end;                  // nothing stops at 0
  } cases[] = {
      {"all shown", false, 0, {}},
      {"a line lost", true, 0, {32}},
      {"a line lost, then a failure", true, 28, {28, "cannot create file p1 (error 28)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string source = Bytes(10);
    TScene scene(source);
    TFakePlatform& fake = scene.fake;
    if (c.lost) fake.Fail(TCall::WriteOut, 32, 2);
    if (c.createFailure != 0) fake.Fail(TCall::CreateFragment, c.createFailure, 2);
    scene.job.options = optVerbose;
    EXPECT_EQ(scene.Sized(4).Split(), c.end);
    if (c.createFailure == 0) ExpectStretches(fake, source, {{"p0", 4}, {"p1", 4}, {"p2", 2}});
  }
}

TEST(Failures, AFullVolumeReportsTheSystemsDiskFullCode) {
  for (TStyle style : {TStyle::Posix, TStyle::Windows}) {
    TScene scene(Bytes(100), TScene::File, style);
    TFakePlatform& fake = scene.fake;
    fake.SetCopyRange(false);
    fake.SetCapacity(150);  // src takes 100 of it
    int code = style == TStyle::Windows ? 112 : 28;
    EXPECT_EQ(scene.Sized(30).Split(),
              (TEnd{code, "cannot create file p1 (error " + std::to_string(code) + ")"}))
        << fake.Output();
    EXPECT_EQ(fake.Contents("p0"), Bytes(30));
  }
}

TEST(Failures, AFragmentThatIsTheSourceIsNeverTouched) {
  const struct {
    std::string mask;
    std::int64_t size;
    std::string input;  // -i where there is one
    bool readOnly;      // the source cannot be opened for writing
    std::string fragment;
    // clang-format off
  } cases[] = {
      {"data?", kDisketteSize, "", false, "data0"},
      {"link?", kDisketteSize, "", false, "link0"},
      {"link?", 1, "", false, "link0"},
      {"data?", kDisketteSize, "o\n", false, "data0"},
      {"data?", kDisketteSize, "", true, "data0"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask + " " + c.input);
    TFakePlatform fake;
    fake.AddFile("data0", "payload");
    fake.AddLink("link0", "data0");
    fake.SetInput(c.input);
    if (c.readOnly) fake.Fail(TCall::CreateFragment, 13);
    TSplitJob job;
    job.source = "data0";
    job.mask = c.mask;
    job.options = c.input.empty() ? 0u : optInteractive;
    job.sizes.FDefaultSize = c.size;
    EXPECT_EQ(Split(fake, job),
              (TEnd{255, "fragment " + c.fragment + " is the source file data0"}));
    EXPECT_EQ(fake.Output(), "");
    EXPECT_EQ(fake.Contents("data0"), "payload");
    EXPECT_EQ(fake.Calls(TCall::Truncate) + fake.Calls(TCall::Write) +
                  fake.Calls(TCall::CopyRange) + fake.Calls(TCall::RemoveFile),
              0);
  }
}

TEST(Failures, ASizeOfZeroForEverEndsTheRunInsteadOfLooping) {
  const struct {
    std::string what;  // as the command line gives it
    TOwnSizes own;
    std::vector<std::string> names;  // written before the run ends
    // clang-format off
  } cases[] = {
      {"-s 0", {}, {}},
      {"-s 0 -0 0", {{0, 0}}, {"p0"}},
      {"-s 0 -0 3", {{0, 3}}, {"p0"}},
      {"-s 0 -1 3", {{1, 3}}, {}},
      {"-s 0 -2147483647 5", {{2147483647, 5}}, {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TScene scene("abcdefgh");
    SetSizes(scene.job, 0, c.own);
    EXPECT_EQ(scene.Split(), (TEnd{255, "fragment size 0 never gets through src"}));
    EXPECT_EQ(scene.fake.Output(), "");
    std::vector<std::string> names = c.names;
    names.push_back("src");
    EXPECT_EQ(scene.fake.Names(), names);
  }
}

TEST(Failures, AnUnreportedStreamEndIsNotAFragment) {
  // A pipe that ends exactly where a fragment ends gets no empty one.
  std::string source = Bytes(800);
  TScene scene(source, TScene::Pipe);
  scene.job.options = optVerbose;
  EXPECT_EQ(scene.Sized(400).Split(), TEnd{});
  ExpectStretches(scene.fake, source, {{"p0", 400}, {"p1", 400}});
  EXPECT_EQ(scene.fake.Output(),
            "writing 400 bytes to p0... ok\n"
            "writing 400 bytes to p1... ok\n");
}

TEST(Creation, ANewFragmentCostsOneLookAtItsName) {
  std::string source = Bytes(10);
  TScene scene(source);
  TFakePlatform& fake = scene.fake;
  scene.source.permissions = 0600;
  EXPECT_EQ(scene.Sized(4).Split(), TEnd{});
  ExpectStretches(fake, source, {{"p0", 4}, {"p1", 4}, {"p2", 2}});
  EXPECT_EQ(fake.Calls(TCall::CreateFragment), 3);
  EXPECT_EQ(fake.Calls(TCall::NameFragment), 3);
  EXPECT_EQ(fake.Calls(TCall::LookUp), 3);
  EXPECT_EQ(fake.Calls(TCall::Truncate) + fake.Calls(TCall::Flush), 0);
  // The directory is held once in the run.
  EXPECT_EQ(fake.Calls(TCall::HoldDirectory), 1);
  // A private source's bytes stay private.
  for (const char* name : {"p0", "p1", "p2"}) EXPECT_EQ(fake.Node(name).permissions, 0600u);
}

TEST(Creation, AnExistingFragmentIsCheckedReplacedAndKeepsItsPermissions) {
  std::string source = Bytes(10);
  TScene scene(source);
  TFakePlatform& fake = scene.fake;
  scene.source.permissions = 0600;
  fake.AddFile("p1", "older and longer").permissions = 0604;
  fake.AddFile("p2").permissions = 0640;
  EXPECT_EQ(scene.Sized(4).Split(), TEnd{});
  ExpectStretches(fake, source, {{"p0", 4}, {"p1", 4}, {"p2", 2}});
  EXPECT_EQ(fake.Calls(TCall::MayWrite), 2);
  EXPECT_EQ(fake.Node("p0").permissions, 0600u);
  EXPECT_EQ(fake.Node("p1").permissions, 0604u);
  EXPECT_EQ(fake.Node("p2").permissions, 0640u);
}

// Whatever ends the run at whatever moment, a fragment's name holds nothing
// of this run's or its whole stretch; what an interruption would remove is
// the temporary file being written.
TEST(Creation, AFragmentsNameHoldsItsWholeStretchOrNothingOfIt) {
  const struct {
    std::string what;
    TOptions options;
    TFragments fragments;
  } cases[] = {
      {"-s 400", 0, {{"p0", 400}, {"p1", 400}, {"p2", 200}}},
      {"-i -s 400", optInteractive, {{"p0", 400}, {"p1", 400}, {"p2", 200}}},
      // What -a measures: the old p1 holds 5 bytes of the volume's 1005.
      {"-a", optAuto, {{"p0", 1000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string source = Bytes(1000);
    TScene scene(source);
    TFakePlatform& fake = scene.fake;
    fake.AddFile("p1", "older");
    fake.SetCopyRange(false);
    fake.SetWriteLimit(64);
    fake.SetCapacity(2005);
    fake.SetInput("c\nc\no\nc\n");
    int calls = 0;
    bool whole = true;
    fake.OnEveryCall([&](TCall) {
      ++calls;
      std::size_t begin = 0;
      for (const auto& [name, length] : c.fragments) {
        if (fake.Exists(name) && fake.Contents(name) != "older")
          whole = whole && fake.Contents(name) == source.substr(begin, length);
        begin += length;
      }
      const std::string& unfinished = fake.Unfinished();
      whole = whole && (unfinished.empty() || unfinished == "FENDO000.TMP");
    });
    scene.job.options = c.options;
    if (!(c.options & optAuto)) scene.Sized(400);
    EXPECT_EQ(scene.Split(), TEnd{}) << fake.Output();
    EXPECT_TRUE(whole);
    std::vector<std::string> names;
    if (c.fragments.size() == 1) names.push_back("p1");  // not reached
    ExpectStretches(fake, source, c.fragments, names);
    EXPECT_EQ(fake.Unfinished(), "");
    EXPECT_GT(calls, 30);
  }
}

// A file that turns up at a fragment's name while the fragment is written
// is guarded and replaced like any found there, without a question; a name
// that keeps turning up ends the run.
TEST(Creation, AFileThatTakesTheNameMeanwhileIsGuardedAndReplaced) {
  const struct {
    std::string what;
    int times;  // how often the name turns up
    bool source;
    TEnd end;
    std::string output;
    // clang-format off
  } cases[] = {
      {"a file", 1, false, {}, "writing 4 bytes to p0... ok\n"},
      {"a file, three times", 3, false, {}, "writing 4 bytes to p0... ok\n"},
      {"the source", 1, true, {255, "fragment p0 is the source file src"}, "writing 4 bytes to p0..."},
      {"a file for ever", 99, false, {17, "cannot create file p0 (error 17)"}, "writing 4 bytes to p0..."},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string source = Bytes(4);
    TScene scene(source);
    TFakePlatform& fake = scene.fake;
    for (int n = 1; n <= c.times; ++n)
      fake.OnCall(TCall::NameFragment, n, [&fake, &c] {
        if (c.source)
          fake.AddLink("p0", "src");
        else
          fake.AddFile("p0", "theirs");
      });
    scene.job.options = optVerbose;
    EXPECT_EQ(scene.Sized(4).Split(), c.end);
    EXPECT_EQ(fake.Output(), c.output);
    EXPECT_EQ(fake.Contents("src"), source);
    if (c.end.status == 0) ExpectStretches(fake, source, {{"p0", 4}});
    EXPECT_FALSE(fake.Exists("FENDO000.TMP"));
  }
}

TEST(Creation, AFragmentOfAPipeGetsTheUsualPermissions) {
  TScene scene("abc", TScene::Pipe);
  EXPECT_EQ(scene.Split(), TEnd{});
  EXPECT_EQ(scene.fake.Node("p0").permissions, 0666u);
}

TEST(Creation, AFragmentThatIsTheFragmentBeforeIsNeverTouched) {
  const struct {
    std::string what;
    TOptions options;
    TCall linkedAt;  // d1 becomes another name of d0 when this call first comes
    std::string input;
    std::string output;
    // clang-format off
  } cases[] = {
      {"before the look", optVerbose, TCall::Close, "", "writing 4 bytes to d0... ok\n"},
      // Found when the fragment takes its name, after its line.
      {"while it is written", optVerbose, TCall::CreateFragment, "",
       "writing 4 bytes to d0... ok\nwriting 4 bytes to d1..."},
      {"asked", optInteractive, TCall::Close, "c\no\n", Question(0)},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string source = Bytes(10);
    TScene scene(source);
    TFakePlatform& fake = scene.fake;
    fake.SetInput(c.input);
    int nth = c.linkedAt == TCall::CreateFragment ? 2 : 1;
    fake.OnCall(c.linkedAt, nth, [&fake] {
      if (fake.Exists("d0")) fake.AddLink("d1", "d0");
    });
    scene.job.options = c.options;
    scene.job.mask = "d?";
    EXPECT_EQ(scene.Sized(4).Split(), (TEnd{255, "fragment d1 is the same file as fragment d0"}));
    EXPECT_EQ(fake.Output(), c.output);
    EXPECT_EQ(fake.Contents("d0"), source.substr(0, 4));
    EXPECT_EQ(fake.Names(), (std::vector<std::string>{"d0", "d1", "src"}));
  }
}

TEST(Creation, AFailedLookAtANameEndsTheRunBeforeAnythingIsTouched) {
  const struct {
    std::string what;
    TOptions options;
    int nth;  // the failing look
    std::string output;
    std::string fragment;            // whose look fails
    std::vector<std::string> names;  // besides src and the old p1
    // clang-format off
  } cases[] = {
      {"the question's", optInteractive, 1, "", "p0", {}},
      // p1 has another name, so the fragments before are looked at.
      {"a fragment before's", 0, 3, "", "p1", {"p0"}},
      {"a fragment before's, asked", optInteractive, 4, Question(0), "p1", {"p0"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TScene scene(Bytes(10));
    TFakePlatform& fake = scene.fake;
    fake.AddFile("p1", "old");
    fake.AddLink("other", "p1");
    fake.SetInput("c\no\n");
    fake.Fail(TCall::LookUp, 5, c.nth);
    scene.job.options = c.options;
    EXPECT_EQ(scene.Sized(4).Split(), (TEnd{5, "cannot create file " + c.fragment + " (error 5)"}));
    EXPECT_EQ(fake.Output(), c.output);
    std::vector<std::string> names = c.names;
    names.insert(names.end(), {"other", "p1", "src"});
    std::sort(names.begin(), names.end());
    EXPECT_EQ(fake.Names(), names);
    EXPECT_EQ(fake.Contents("p1"), "old");
  }
}

enum class TCopy { InSystem, ThroughBuffer };

class ChangingSource : public ::testing::TestWithParam<TCopy> {
 protected:
  ChangingSource() : fake(scene.fake), node(scene.source) {
    fake.SetCopyRange(GetParam() == TCopy::InSystem);
    scene.Sized(4);
  }
  // Splits into fragments of 4 bytes; change acts before the nth fragment is opened.
  TEnd Split(TOptions options, int nth, std::function<void()> change) {
    fake.OnCall(TCall::CreateFragment, nth, std::move(change));
    scene.job.options = options;
    return scene.Split();
  }
  TScene scene{Bytes(10)};
  TFakePlatform& fake;
  TFakePlatform::TNode& node;
};

TEST_P(ChangingSource, ACountShownThatTheSourceDoesNotFillEndsTheRun) {
  EXPECT_EQ(Split(optVerbose, 2, [this] { node.data.resize(6); }),
            (TEnd{255, "file src changed while it was split"}));
  EXPECT_EQ(fake.Output(),
            "writing 4 bytes to p0... ok\n"
            "writing 4 bytes to p1...");
  // The fragment holds what the source had, and is closed as any other.
  ExpectStretches(fake, Bytes(6), {{"p0", 4}, {"p1", 2}});
  EXPECT_EQ(fake.OpenHandles(), 0);
  EXPECT_EQ(fake.Unfinished(), "");
}

TEST_P(ChangingSource, WithoutACountShownTheRunEndsWhereTheSourceEnds) {
  EXPECT_EQ(Split(0, 2, [this] { node.data.resize(6); }), TEnd{});
  ExpectStretches(fake, Bytes(6), {{"p0", 4}, {"p1", 2}});
}

TEST_P(ChangingSource, AGrownSourceIsSplitToItsNewEnd) {
  std::string grown = Bytes(19);
  const struct {
    std::string what;
    std::size_t length;  // at the start
    int closed;          // fragments closed when it grows
  } cases[] = {
      {"before the last stretch first known", 10, 2},
      {"at the end first known", 12, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TScene run(grown.substr(0, c.length));
    run.fake.SetCopyRange(GetParam() == TCopy::InSystem);
    run.fake.OnCall(TCall::Close, c.closed, [&] { run.source.data = grown; });
    run.job.options = optVerbose;
    EXPECT_EQ(run.Sized(4).Split(), TEnd{});
    ExpectStretches(run.fake, grown, {{"p0", 4}, {"p1", 4}, {"p2", 4}, {"p3", 4}, {"p4", 3}});
    EXPECT_EQ(run.fake.Output(),
              "writing 4 bytes to p0... ok\nwriting 4 bytes to p1... ok\n"
              "writing 4 bytes to p2... ok\nwriting 4 bytes to p3... ok\n"
              "writing 3 bytes to p4... ok\n");
  }
}

TEST_P(ChangingSource, NoFragmentIsMadePastAnEndThatASkipPassedOver) {
  fake.SetInput("c\ns\nc\n");
  // Cut to 2 bytes after p0, while the question for p1 waits.
  fake.OnCall(TCall::Close, 1, [this] { node.data.resize(2); });
  scene.job.options = optVerbose | optInteractive;
  EXPECT_EQ(scene.Split(), TEnd{});
  EXPECT_EQ(fake.Output(),
            Question(0) + "writing 4 bytes to p0... ok\n" + Question(1) + Question(2));
  EXPECT_EQ(fake.Names(), (std::vector<std::string>{"p0", "src"}));
}

TEST_P(ChangingSource, AFileThatClaimsMoreThanItHoldsFailsOnlyTheCountShown) {
  node.claimedSize = 4096;
  scene.job.options = optVerbose;
  EXPECT_EQ(scene.Sized(kDisketteSize).Split(), (TEnd{255, "file src changed while it was split"}));
  EXPECT_EQ(fake.Output(), "writing 4096 bytes to p0...");

  TScene quiet(Bytes(10));
  quiet.source.claimedSize = 4096;
  quiet.fake.SetCopyRange(GetParam() == TCopy::InSystem);
  EXPECT_EQ(quiet.Split(), TEnd{});
  ExpectStretches(quiet.fake, Bytes(10), {{"p0", 10}});
}

std::string CopyName(const ::testing::TestParamInfo<TCopy>& copy) {
  return copy.param == TCopy::InSystem ? "InSystem" : "ThroughBuffer";
}

// Each test of the fixture runs twice, so what it expects has to hold on both copy paths.
INSTANTIATE_TEST_SUITE_P(BothCopyPaths, ChangingSource,
                         ::testing::Values(TCopy::InSystem, TCopy::ThroughBuffer), CopyName);

// Asked before every fragment of 4 bytes, with these answers.
void Asked(TScene& scene, const std::string& input) {
  scene.fake.SetInput(input);
  scene.job.options |= optInteractive;
  scene.Sized(4);
}

class Interactive : public ::testing::Test {
 protected:
  TEnd Split(const std::string& input) {
    Asked(scene, input);
    return scene.Split();
  }
  std::string source = Bytes(10);
  TScene scene{source};
  TFakePlatform& fake = scene.fake;
};

TEST_F(Interactive, ContinueAndSkipKeepSerialsOnTheirStretches) {
  EXPECT_EQ(Split("c\nS\n\nok\nC\n"), TEnd{});
  EXPECT_EQ(fake.Output(), Question(0) + Question(1) + Question(2) + Question(2) + Question(2));
  EXPECT_EQ(fake.Contents("p0"), source.substr(0, 4));
  EXPECT_FALSE(fake.Exists("p1"));
  EXPECT_EQ(fake.Contents("p2"), source.substr(8));
  // Each fragment onto the medium before its name, and its name after.
  EXPECT_EQ(fake.Calls(TCall::Flush), 2);
  EXPECT_EQ(fake.Calls(TCall::FlushName), 2);
}

TEST_F(Interactive, AbortAndTheEndOfInputKeepEarlierFragments) {
  for (const char* input : {"c\na\n", "c\nA\n", "c\n", "c\nx\n"}) {
    SCOPED_TRACE(input);
    TScene run(source);
    Asked(run, input);
    EXPECT_EQ(run.Split(), TEnd{253});
    EXPECT_TRUE(run.fake.Output().ends_with(Question(1)));
    EXPECT_EQ(run.fake.Contents("p0"), source.substr(0, 4));
    EXPECT_FALSE(run.fake.Exists("p1"));
  }
}

TEST_F(Interactive, AnExistingFragmentIsOverwrittenSkippedOrKept) {
  fake.AddFile("p0", "old0");
  fake.AddFile("p1", "old1");
  EXPECT_EQ(Split(" o\no\ns\nc\n"), TEnd{});
  std::string exists0 = Exists("p0");
  std::string exists1 = Exists("p1");
  EXPECT_EQ(fake.Output(), exists0 + exists0 + exists1 + Question(2));
  EXPECT_EQ(fake.Contents("p0"), source.substr(0, 4));
  EXPECT_EQ(fake.Contents("p1"), "old1");
  EXPECT_EQ(fake.Contents("p2"), source.substr(8));
  EXPECT_EQ(fake.Calls(TCall::RemoveFile), 1);

  TScene kept(source);
  kept.fake.AddFile("p0", "old0");
  kept.fake.SetInput("a\n");
  kept.job.options = optInteractive;
  EXPECT_EQ(kept.Split(), TEnd{253});
  EXPECT_EQ(kept.fake.Contents("p0"), "old0");
}

TEST_F(Interactive, AFileThatTurnsUpAfterTheQuestionIsAskedAboutInTurn) {
  std::string exists0 = Exists("p0");
  const struct {
    std::string found;  // what the p0 that turns up holds
    std::string input;
    bool asked;
    std::string kept;  // what p0 holds at the end, where not its stretch
    // clang-format off
  } cases[] = {
      {"old0", "c\ns\nc\nc\n", true, "old0"},
      {"old0", "c\no\nc\nc\n", true, ""},
      {"", "c\nc\nc\n", false, ""},  // nothing to lose
  };
  // clang-format on
  // The medium inserted while the first question waited holds a p0, found
  // by the look after the answer; or one turns up while the fragment is
  // written, found when it takes its name.
  for (TCall when : {TCall::LookUp, TCall::CreateFragment}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.input);
      SCOPED_TRACE(when == TCall::LookUp ? "at the look" : "at the rename");
      TScene run(source);
      TFakePlatform& system = run.fake;
      system.OnCall(when, when == TCall::LookUp ? 2 : 1,
                    [&system, &c] { system.AddFile("p0", c.found); });
      Asked(run, c.input);
      EXPECT_EQ(run.Split(), TEnd{});
      EXPECT_EQ(system.Output(),
                Question(0) + (c.asked ? exists0 : "") + Question(1) + Question(2));
      EXPECT_EQ(system.Contents("p0"), c.kept.empty() ? source.substr(0, 4) : c.kept);
      EXPECT_EQ(system.Contents("p1"), source.substr(4, 4));
      EXPECT_EQ(system.Contents("p2"), source.substr(8));
      EXPECT_EQ(system.Names(), (std::vector<std::string>{"p0", "p1", "p2", "src"}));
      // A file the look finds is asked about before its stretch is read: a
      // pipe's could not be read again.
      if (when == TCall::LookUp) {
        EXPECT_EQ(system.Calls(TCall::CreateFragment), c.kept.empty() ? 3 : 2);
      }
    }
  }
}

TEST_F(Interactive, AnswersThatCannotBeReadAreAnErrorNotAnAbort) {
  // A directory as standard input (21), or an empty non-blocking pipe (11).
  for (TErrorCode code : {21u, 11u}) {
    SCOPED_TRACE(code);
    TScene run(source);
    Asked(run, "c\n");
    run.fake.Fail(TCall::ReadIn, code, 2);
    EXPECT_EQ(run.Split(), (TEnd{static_cast<int>(code), "cannot read standard input (error " +
                                                             std::to_string(code) + ")"}));
    EXPECT_EQ(run.fake.Output(), Question(0) + Question(1));
    EXPECT_EQ(run.fake.Contents("p0"), source.substr(0, 4));
  }
}

TEST_F(Interactive, WindowsLinesEndAtCrAndCtrlZEndsTheInput) {
  TScene win(source, TScene::File, TStyle::Windows);
  Asked(win,
        "c\r\nc\n\x1a"
        "c\r");
  EXPECT_EQ(win.Split(), TEnd{253});
  EXPECT_EQ(win.fake.Output(), Question(0) + Question(1) + Question(1));
  EXPECT_TRUE(win.fake.Exists("p0"));
  EXPECT_FALSE(win.fake.Exists("p1"));
}

TEST(FreeSpace, EachFragmentTakesTheFreeSpaceMeasuredAfterTheQuestion) {
  std::string source = Bytes(10);
  TScene scene(source);
  TFakePlatform& fake = scene.fake;
  fake.AddDirectory("out");
  fake.SetFreeSpace({4, 0, 3, 1000});
  fake.SetInput("c\nc\nc\nc\n");
  scene.job.options = optInteractive | optAuto;
  scene.job.outPath = "out";
  EXPECT_EQ(scene.Split(), TEnd{});
  // A full medium is trouble the operator can mend: no empty fragment.
  EXPECT_EQ(fake.Output(), Question(0) + Question(1) +
                               ErrorLine("cannot create file out/p1 (error 28)") + Question(1) +
                               Question(2));
  ExpectStretches(fake, source, {{"out/p0", 4}, {"out/p1", 3}, {"out/p2", 3}});
  EXPECT_EQ(fake.volumesAsked, (std::vector<std::string>(4, "out/")));
}

TEST(FreeSpace, TheSourceSizeBoundsAFragmentAndAFullVolumeWithoutAnOperatorEndsTheRun) {
  TScene scene(Bytes(600));
  scene.fake.SetFreeSpace({1000});
  scene.job.options = optAuto;
  EXPECT_EQ(scene.Split(), TEnd{});
  EXPECT_EQ(scene.fake.Contents("p0"), Bytes(600));

  TScene full(Bytes(600));
  full.fake.SetFreeSpace({100, 0});
  full.job.options = optAuto;
  EXPECT_EQ(full.Split(), (TEnd{28, "cannot create file p1 (error 28)"}));
  EXPECT_EQ(full.fake.Output(), "");
  EXPECT_FALSE(full.fake.Exists("p1"));

  TScene pseudo(Bytes(600));
  pseudo.source.claimedSize = 0;
  pseudo.fake.SetFreeSpace({1000});
  pseudo.job.options = optAuto;
  EXPECT_EQ(pseudo.Split(), TEnd{});
  EXPECT_EQ(pseudo.fake.Contents("p0"), Bytes(600));

  TScene empty;
  empty.fake.SetFreeSpace({0});
  empty.job.options = optAuto;
  EXPECT_EQ(empty.Split(), TEnd{});
  EXPECT_EQ(empty.fake.Contents("p0"), "");
}

TEST(FreeSpace, EachFragmentsOwnDirectoryIsMeasured) {
  const struct {
    TStyle style;
    std::string outPath;  // as the front end gives it: -o, or the source's own
    std::string mask;
    std::string source;
    std::string directory;
    // clang-format off
  } cases[] = {
      {TStyle::Windows, "A:", "big.frag?.zip", "C:\\data\\big.zip", "A:\\"},
      {TStyle::Windows, "a:\\backup", "big.frag?.zip", "C:\\data\\big.zip", "a:\\backup\\"},
      {TStyle::Windows, "C:\\data\\", "big.frag?.zip", "C:\\data\\big.zip", "C:\\data\\"},
      {TStyle::Windows, "backup\\", "big.frag?.zip", "C:\\data\\big.zip", "backup\\"},
      // A mask's directory may be a volume mounted on a folder.
      {TStyle::Windows, "A:", "stick\\p?", "C:\\data\\big.zip", "A:\\stick\\"},
      {TStyle::Posix, "", "stick/p?", "big.zip", "stick/"},
      {TStyle::Posix, "out", "d?/p", "big.zip", "out/d0/"},
      {TStyle::Posix, "", "big.frag?.zip", "big.zip", ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory);
    TFakePlatform fake(c.style);
    fake.AddFile("C:\\data\\big.zip", "abc");
    fake.AddFile("big.zip", "abc");
    for (const char* dir : {"A:", "a:\\backup", "backup\\", "out", "A:\\stick", "stick", "out/d0"})
      fake.AddDirectory(dir);
    TSplitJob job;
    job.source = c.source;
    job.outPath = c.outPath;
    job.mask = c.mask;
    job.options = optAuto;
    EXPECT_EQ(Split(fake, job), TEnd{}) << fake.Output();
    EXPECT_EQ(fake.volumesAsked, std::vector<std::string>{c.directory});
  }
}

TEST(TimeStamps, WrittenFragmentsGetTheTimesTakenBeforeTheSourceWasOpened) {
  TScene scene("abcdef");
  TFakePlatform& fake = scene.fake;
  scene.source.times = {{11, 1}, {22, 2}, {33, 3}};
  int takenBeforeOpen = -1;
  fake.OnCall(TCall::OpenSource, 1, [&] { takenBeforeOpen = fake.Calls(TCall::GetFileTimes); });
  fake.SetInput("c\ns\nc\n");
  scene.job.options = optKeepTime | optInteractive;
  EXPECT_EQ(scene.Sized(2).Split(), TEnd{});
  EXPECT_EQ(takenBeforeOpen, 1);
  for (const char* name : {"p0", "p2"}) {
    const TFileTimes& times = fake.Node(name).times;
    EXPECT_EQ(times.creation, (TFileTime{11, 1}));
    EXPECT_EQ(times.lastAccess, (TFileTime{22, 2}));
    EXPECT_EQ(times.lastWrite, (TFileTime{33, 3}));
  }
  EXPECT_FALSE(fake.Exists("p1"));
  EXPECT_EQ(fake.Calls(TCall::SetFileTimes), 2);
}

TEST(TimeStamps, TheNamedFragmentIsStampedBeforeItIsFlushedAndClosed) {
  for (bool asked : {true, false}) {
    SCOPED_TRACE(asked ? "-i" : "without -i");
    TScene scene("abcdef");
    TFakePlatform& fake = scene.fake;
    scene.source.times = {{11, 1}, {22, 2}, {33, 3}};
    fake.SetInput("c\nc\n");
    // With -i the operator may take the medium out at the next question:
    // the stamps must be on it with the name, flushed after it.
    TCall after = asked ? TCall::FlushName : TCall::Close;
    std::vector<TFileTime> seen;
    for (int nth : {1, 2})
      fake.OnCall(after, nth, [&fake, &seen, nth] {
        seen.push_back(fake.Node(nth == 1 ? "p0" : "p1").times.lastWrite);
      });
    scene.job.options = optKeepTime | (asked ? optInteractive : 0u);
    EXPECT_EQ(scene.Sized(3).Split(), TEnd{});
    EXPECT_EQ(seen, (std::vector<TFileTime>(2, TFileTime{33, 3})));
  }
}

TEST(TimeStamps, WithoutKNoTimesAreTouchedAndFailuresAreNotReported) {
  const TFileTimes kTimes = {{1, 0}, {2, 0}, {3, 0}};
  TScene plain("abc");
  plain.source.times = kTimes;
  EXPECT_EQ(plain.Split(), TEnd{});
  EXPECT_EQ(plain.fake.Calls(TCall::GetFileTimes) + plain.fake.Calls(TCall::SetFileTimes), 0);
  EXPECT_EQ(plain.fake.Node("p0").times.lastWrite, TFileTime{});

  TScene unreadable("abc");
  unreadable.source.times = kTimes;
  unreadable.fake.Fail(TCall::GetFileTimes, 5);
  unreadable.job.options = optKeepTime;
  EXPECT_EQ(unreadable.Split(), TEnd{});
  EXPECT_EQ(unreadable.fake.Calls(TCall::SetFileTimes), 0);

  TScene unstampable("abc");
  unstampable.source.times = kTimes;
  unstampable.fake.Fail(TCall::SetFileTimes, 5);
  unstampable.job.options = optKeepTime;
  EXPECT_EQ(unstampable.Split(), TEnd{});
  EXPECT_EQ(unstampable.fake.Output(), "");
}

}  // namespace
}  // namespace fendo::test
