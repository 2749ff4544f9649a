// The split run against the in-memory system: sizes, names, the two copy
// paths, every failure, the operator's questions, free space and times.
#include "split_run.h"

#include <gtest/gtest.h>

#include <functional>

#include "fake_platform.h"
#include "run_program.h"
#include "texts.h"

namespace fendo::test {
namespace {

enum class TSource { FileCopiedInSystem, FileThroughBuffer, FileShortReads, Pipe };

struct TSizeCase {
  std::vector<std::string> options;
  std::size_t length;
  TFragments fragments;
};

class SizeTable : public ::testing::TestWithParam<TSource> {};

TEST_P(SizeTable, SameFragmentsWhateverTheSourceAndCopyPath) {
  // clang-format off
  const TSizeCase cases[] = {
      {{"-s", "400"}, 900, {{"p0", 400}, {"p1", 400}, {"p2", 100}}},
      {{"-s", "400"}, 800, {{"p0", 400}, {"p1", 400}}},
      {{"-0", "10", "-1", "20", "-s", "30"}, 100,
       {{"p0", 10}, {"p1", 20}, {"p2", 30}, {"p3", 30}, {"p4", 10}}},
      {{"-n", "5", "-5", "3", "-s", "4"}, 10, {{"p5", 3}, {"p6", 4}, {"p7", 3}}},
      {{"-1", "0", "-s", "5"}, 12, {{"p0", 5}, {"p1", 0}, {"p2", 5}, {"p3", 2}}},
      {{}, 0, {{"p0", 0}}},
      {{"-s", "0"}, 0, {{"p0", 0}}},
      {{"-n", "9"}, 3000000, {{"p9", 1474560}, {"p10", 1474560}, {"p11", 50880}}},
      {{"-s", "300000"}, 600000, {{"p0", 300000}, {"p1", 300000}}},
      {{"-s", "9999999999"}, 1000, {{"p0", 1000}}},
  };
  // clang-format on
  for (const TSizeCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options) + " on " + std::to_string(c.length));
    TFakePlatform fake;
    std::string source = Bytes(c.length);
    if (GetParam() == TSource::Pipe)
      fake.AddPipe("src", source);
    else
      fake.AddFile("src", source);
    fake.SetCopyRange(GetParam() == TSource::FileCopiedInSystem);
    if (GetParam() != TSource::FileCopiedInSystem) fake.SetReadLimit(7001);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-m", "p?", "src"});
    EXPECT_EQ(RunProgram(fake, args), 0) << fake.Output();
    ExpectStretches(fake, source, c.fragments);
    EXPECT_EQ(fake.OpenHandles(), 0);
    if (GetParam() == TSource::FileCopiedInSystem && c.length > 0) {
      EXPECT_EQ(fake.Calls(TCall::Read), 0);
    }
    if (GetParam() == TSource::Pipe) {
      EXPECT_EQ(fake.Calls(TCall::CopyRange), 0);
    }
  }
}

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
  return "";
}

INSTANTIATE_TEST_SUITE_P(AllSources, SizeTable,
                         ::testing::Values(TSource::FileCopiedInSystem, TSource::FileThroughBuffer,
                                           TSource::FileShortReads, TSource::Pipe),
                         SourceName);

TEST(Names, MasksAndDirectories) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> names;
    // clang-format off
  } cases[] = {
      {{"-n", "7", "-m", "part??.bin"}, {"part07.bin"}},
      {{"-n", "123", "-m", "part??.bin"}, {"part123.bin"}},
      {{"-n", "7", "-m", "a??b?c"}, {"a07b?c"}},
      {{"-s", "1", "-m", "piece"}, {"0", "1"}},
      {{"-n", "2147483647", "-s", "1", "-m", "x?"}, {"x2147483647", "x2147483648"}},
      {{"-o", "out", "-m", "p???"}, {"out/p000"}},
      {{"-o", "out/", "-m", "p?"}, {"out/p0"}},
      {{"-o", "out", "-s", "1", "-m", "piece"}, {"out/0", "out/1"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TFakePlatform fake;
    fake.AddFile("src", "ab");
    fake.AddDirectory("out");
    fake.AddDirectory("out/");
    std::vector<std::string> args = c.args;
    args.push_back("src");
    EXPECT_EQ(RunProgram(fake, args), 0) << fake.Output();
    std::vector<std::string> expected = c.names;
    expected.push_back("src");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(fake.Names(), expected);
  }
}

TEST(CopyPath, FallsBackToTheBufferWhereTheSystemCopyStops) {
  for (int failing : {1, 2}) {
    SCOPED_TRACE(failing);
    TFakePlatform fake;
    std::string source = Bytes(3000000);
    fake.AddFile("src", source);
    // The second fragment's copy is refused after its first chunk or at once.
    fake.OnCall(TCall::CreateFragment, 2,
                [&fake, failing] { fake.Fail(TCall::CopyRange, 18, failing); });
    EXPECT_EQ(RunProgram(fake, {"-m", "p?", "src"}), 0);
    ExpectStretches(fake, source, {{"p0", 1474560}, {"p1", 1474560}, {"p2", 50880}});
    EXPECT_GT(fake.Calls(TCall::Read), 0);
  }
}

TEST(CopyPath, AFileThatClaimsSizeZeroIsReadToItsEnd) {
  TFakePlatform fake;
  std::string source = Bytes(3000);
  fake.AddFile("src", source).claimedSize = 0;
  EXPECT_EQ(RunProgram(fake, {"-s", "1000", "-m", "p?", "src"}), 0);
  ExpectStretches(fake, source, {{"p0", 1000}, {"p1", 1000}, {"p2", 1000}});
}

TEST(CopyPath, ShortWritesAreContinued) {
  TFakePlatform fake;
  std::string source = Bytes(1000);
  fake.AddFile("src", source);
  fake.SetCopyRange(false);
  fake.SetWriteLimit(3);
  EXPECT_EQ(RunProgram(fake, {"-s", "600", "-m", "p?", "src"}), 0);
  ExpectStretches(fake, source, {{"p0", 600}, {"p1", 400}});
}

TEST(CopyPath, AnExistingFragmentIsGoneBeforeItsSuccessorIsMade) {
  TFakePlatform fake;
  fake.AddFile("src", "abc");
  fake.AddFile("p0", "old contents longer than the new");
  fake.AddFile("p1");
  // Old and new never take room together.
  std::vector<bool> oldThere;
  fake.OnEveryCall([&](TCall call) {
    if (call == TCall::CreateFragment)
      oldThere.push_back(fake.Exists(fake.Calls(call) == 1 ? "p0" : "p1"));
  });
  EXPECT_EQ(RunProgram(fake, {"-s", "2", "-m", "p?", "src"}), 0);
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
  std::vector<std::string> options;
  std::string output;
  int status;
  std::vector<std::string> names;  // besides src
};

TEST(Failures, EveryFailedCallEndsTheRunWithItsMessageAndCode) {
  const std::string kSplitting = "Splitting src with mask p? to \n";
  // clang-format off
  const TFailureCase cases[] = {
      {"source open", TCall::OpenSource, 1, 13, {}, "[Fendo] error: cannot open file src (error 13)\n", 13, {}},
      // The part of the stretch read before is no fragment either.
      {"source read", TCall::Read, 2, 5, {}, "[Fendo] error: cannot read file src (error 5)\n", 5, {}},
      {"fragment open", TCall::CreateFragment, 2, 13, {}, "[Fendo] error: cannot create file p1 (error 13)\n", 13, {"p0"}},
      {"fragment's name", TCall::NameFragment, 1, 5, {"-v"}, kSplitting + "writing 4 bytes to p0...[Fendo] error: cannot create file p0 (error 5)\n", 5, {}},
      // The file that was there stays where it cannot go.
      {"removal of the file there", TCall::RemoveFile, 1, 5, {}, "[Fendo] error: cannot create file p0 (error 5)\n", 5, {"p0"}},
      // A fragment that its medium failed to take is removed.
      {"write", TCall::Write, 1, 28, {"-v"}, kSplitting + "writing 4 bytes to p0...[Fendo] error: cannot create file p0 (error 28)\n", 28, {}},
      {"close", TCall::Close, 1, 5, {"-v"}, kSplitting + "writing 4 bytes to p0...[Fendo] error: cannot create file p0 (error 5)\n", 5, {}},
      {"code with low byte 0", TCall::Write, 1, 256, {}, "[Fendo] error: cannot create file p0 (error 256)\n", 255, {}},
      {"room given back", TCall::Truncate, 1, 5, {"-a"}, "[Fendo] error: cannot create file p0 (error 5)\n", 5, {}},
      // Asked again; the input's end is an abort, which ends with the failure's status.
      {"flush", TCall::Flush, 1, 5, {"-i"}, Question(0) + "[Fendo] error: cannot create file p0 (error 5)\n" + Question(0), 5, {}},
      {"seek of a skipped fragment", TCall::Seek, 1, 22, {"-i"}, Question(0) + "[Fendo] error: cannot read file src (error 22)\n", 22, {}},
      {"free space", TCall::FreeSpace, 1, 5, {"-a", "-o", "out"}, "[Fendo] error: cannot measure free space of out/ (error 5)\n", 5, {}},
      {"free space here", TCall::FreeSpace, 1, 5, {"-a"}, "[Fendo] error: cannot measure free space of . (error 5)\n", 5, {}},
      {"largest file", TCall::LargestFile, 1, 5, {"-a"}, "[Fendo] error: cannot measure free space of . (error 5)\n", 5, {}},
  };
  // clang-format on
  for (const TFailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    TFakePlatform fake;
    fake.AddFile("src", "abcdefghij");
    fake.AddDirectory("out");
    if (c.call == TCall::RemoveFile) fake.AddFile("p0", "old");
    // Room set aside that the source does not fill goes back.
    if (c.call == TCall::Truncate) fake.AddPipe("src", "abcdefghij");
    fake.SetCopyRange(false);
    fake.SetReadLimit(2);
    fake.SetInput(c.what.starts_with("seek") ? "s\n" : "c\n");
    fake.Fail(c.call, c.code, c.nth);
    std::vector<std::string> args = c.options;
    if (c.options.empty() || c.options[0] != "-a") args.insert(args.end(), {"-s", "4"});
    args.insert(args.end(), {"-m", "p?", "src"});
    EXPECT_EQ(RunProgram(fake, args), c.status);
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
    TFakePlatform fake;
    fake.AddPipe("src", "abcdefghij");
    fake.SetReadLimit(2);
    fake.SetInput(c.input);
    fake.Fail(TCall::Read, 5, c.nth);
    std::vector<std::string> args = {"-s", "4", "-m", "p?", "src"};
    if (!c.input.empty()) args.insert(args.begin(), "-i");
    EXPECT_EQ(RunProgram(fake, args), 5);
    EXPECT_TRUE(fake.Output().ends_with("[Fendo] error: cannot read file src (error 5)\n"))
        << fake.Output();
    std::vector<std::string> names = c.names;
    names.push_back("src");
    EXPECT_EQ(fake.Names(), names);
  }
}

TEST(Failures, AFailedWriteShowsWhatTheFragmentHoldsAndReadsNoFurther) {
  for (bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "pipe" : "file");
    TFakePlatform fake;
    if (pipe)
      fake.AddPipe("src", Bytes(2000));
    else
      fake.AddFile("src", Bytes(2000));
    fake.SetCopyRange(false);
    fake.SetReadLimit(300);
    fake.SetWriteLimit(100);
    // p0 takes ten writes; p1's third one fails.
    int readsAtFailure = -1;
    fake.OnCall(TCall::Write, 13, [&] { readsAtFailure = fake.Calls(TCall::Read); });
    fake.Fail(TCall::Write, 28, 13);
    EXPECT_EQ(RunProgram(fake, {"-v", "-s", "1000", "-m", "p?", "src"}), 28);
    // A file's count is known before it is copied; a pipe's only as far as
    // it was read, and a slow producer is not waited for.
    EXPECT_EQ(fake.Output(),
              "Splitting src with mask p? to \n"
              "writing 1000 bytes to p0... ok\n"
              "writing " +
                  std::string(pipe ? "200" : "1000") +
                  " bytes to p1...[Fendo] error: cannot create file p1 (error 28)\n");
    // The fragment's 200 bytes would pass for a short last fragment.
    EXPECT_FALSE(fake.Exists("p1"));
    EXPECT_EQ(fake.Calls(TCall::Read), readsAtFailure);
  }
}

TEST(Failures, AFailedStandardOutputStopsNothingAndEndsWithItsCode) {
  const std::string kAll =
      "Splitting src with mask p? to \n"
      "writing 4 bytes to p0... ok\n"
      "writing 4 bytes to p1... ok\n"
      "writing 2 bytes to p2... ok\n";
  const struct {
    std::string what;
    std::vector<std::string> args;
    int nth;  // the failing write
    TErrorCode code;
    std::size_t at;  // where the lost text stood in kAll
    std::string lost;
    int status;
    // clang-format off
  } cases[] = {
      {"first line", {"-v"}, 1, 32, 0, "Splitting src with mask p? to \n", 32},
      {"progress text", {"-v"}, 2, 28, 31, "writing 4 bytes to p0...", 28},
      {"ok text", {"-v"}, 3, 5, 55, " ok\n", 5},
      {"last ok text", {"-v"}, 7, 28, 111, " ok\n", 28},
      {"code with low byte 0", {"-v"}, 2, 512, 31, "writing 4 bytes to p0...", 255},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakePlatform fake;
    std::string source = Bytes(10);
    fake.AddFile("src", source);
    fake.Fail(TCall::WriteOut, c.code, c.nth);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-s", "4", "-m", "p?", "src"});
    EXPECT_EQ(RunProgram(fake, args), c.status);
    ASSERT_EQ(kAll.substr(c.at, c.lost.size()), c.lost);
    EXPECT_EQ(fake.Output(), kAll.substr(0, c.at) + kAll.substr(c.at + c.lost.size()));
    ExpectStretches(fake, source, {{"p0", 4}, {"p1", 4}, {"p2", 2}});
  }
}

TEST(Failures, TheFirstFailedWriteToStandardOutputGivesTheStatus) {
  TFakePlatform fake;
  fake.AddFile("src", Bytes(10));
  fake.Fail(TCall::WriteOut, 32, 1);
  fake.Fail(TCall::WriteOut, 28, 3);
  EXPECT_EQ(RunProgram(fake, {"-v", "-s", "4", "-m", "p?", "src"}), 32);
}

// Through a console text of its own, the split run tells lost output itself.
TEST(Failures, ARunWhoseOutputWasLostIsNoSuccessOfItsOwn) {
  const struct {
    const char* what;
    bool lost;
    TErrorCode createFailure;  // of the second fragment
    int status;                // nothing stops at 0
    const char* message;
  } cases[] = {
      {"all shown", false, 0, 0, ""},
      {"a line lost", true, 0, 32, ""},
      {"a line lost, then a failure", true, 28, 28, "cannot create file p1 (error 28)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakePlatform fake;
    std::string source = Bytes(10);
    fake.AddFile("src", source);
    if (c.lost) fake.Fail(TCall::WriteOut, 32, 2);
    if (c.createFailure != 0) fake.Fail(TCall::CreateFragment, c.createFailure, 2);
    TSplitJob job;
    job.source = "src";
    job.mask = "p?";
    job.options = optVerbose;
    job.sizes.FDefaultSize = 4;
    TOutcome split = SplitFile(fake, job);
    ASSERT_EQ(split.Stops(), c.status != 0);
    if (c.status == 0) {
      ExpectStretches(fake, source, {{"p0", 4}, {"p1", 4}, {"p2", 2}});
      continue;
    }
    EXPECT_EQ(split.Stop().status, c.status);
    EXPECT_EQ(split.Stop().message, c.message);
    if (c.createFailure == 0) ExpectStretches(fake, source, {{"p0", 4}, {"p1", 4}, {"p2", 2}});
  }
}

TEST(Failures, AFailedStandardOutputNeverEndsAsSuccess) {
  const struct {
    std::vector<std::string> args;
    std::string input;
    int status;
    // clang-format off
  } cases[] = {
      {{"-V"}, "", 32},
      {{"-h"}, "", 32},
      {{"-v", "src"}, "", 32},
      {{}, "", 1},                        // the usage text's own status stays
      {{"-i", "src"}, "a\n", 253},        // and so does the operator's
      {{"-v", "nosuch"}, "", 254},          // and a real error's
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TFakePlatform fake;
    fake.AddFile("src", "abc");
    fake.SetInput(c.input);
    fake.Fail(TCall::WriteOut, 32);
    EXPECT_EQ(RunProgram(fake, c.args), c.status);
  }
}

TEST(Failures, AFullVolumeReportsTheSystemsDiskFullCode) {
  for (TStyle style : {TStyle::Posix, TStyle::Windows}) {
    TFakePlatform fake(style);
    fake.AddFile("src", Bytes(100));
    fake.SetCopyRange(false);
    fake.SetCapacity(150);  // src takes 100 of it
    EXPECT_EQ(RunProgram(fake, {"-s", "30", "-m", "p?", "src"}),
              style == TStyle::Windows ? 112 : 28)
        << fake.Output();
    EXPECT_TRUE(fake.Output().starts_with("[Fendo] error: cannot create file p1 (error "));
    EXPECT_EQ(fake.Contents("p0"), Bytes(30));
  }
}

TEST(Failures, AFragmentThatIsTheSourceIsNeverTouched) {
  const struct {
    std::vector<std::string> args;
    std::string input;
    bool readOnly;  // the source cannot be opened for writing
    std::string fragment;
    // clang-format off
  } cases[] = {
      {{"-m", "data?", "data0"}, "", false, "data0"},
      {{"-m", "link?", "data0"}, "", false, "link0"},
      {{"-s", "1", "-m", "link?", "data0"}, "", false, "link0"},
      {{"-i", "-m", "data?", "data0"}, "o\n", false, "data0"},
      {{"-m", "data?", "data0"}, "", true, "data0"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TFakePlatform fake;
    fake.AddFile("data0", "payload");
    fake.AddLink("link0", "data0");
    fake.SetInput(c.input);
    if (c.readOnly) fake.Fail(TCall::CreateFragment, 13);
    EXPECT_EQ(RunProgram(fake, c.args), 255);
    EXPECT_EQ(fake.Output(),
              "[Fendo] error: fragment " + c.fragment + " is the source file data0\n");
    EXPECT_EQ(fake.Contents("data0"), "payload");
    EXPECT_EQ(fake.Calls(TCall::Truncate) + fake.Calls(TCall::Write) +
                  fake.Calls(TCall::CopyRange) + fake.Calls(TCall::RemoveFile),
              0);
  }
}

TEST(Failures, ASizeOfZeroForEverEndsTheRunInsteadOfLooping) {
  const struct {
    std::vector<std::string> sizes;
    std::vector<std::string> names;  // written before the run ends
    // clang-format off
  } cases[] = {
      {{"-s", "0"}, {}},
      {{"-s", "0", "-0", "0"}, {"p0"}},
      {{"-s", "0", "-0", "3"}, {"p0"}},
      {{"-s", "0", "-1", "3"}, {}},
      {{"-s", "0", "-2147483647", "5"}, {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.sizes));
    TFakePlatform fake;
    fake.AddFile("src", "abcdefgh");
    std::vector<std::string> args = c.sizes;
    args.insert(args.end(), {"-m", "p?", "src"});
    EXPECT_EQ(RunProgram(fake, args), 255);
    EXPECT_EQ(fake.Output(), "[Fendo] error: fragment size 0 never gets through src\n");
    std::vector<std::string> names = c.names;
    names.push_back("src");
    EXPECT_EQ(fake.Names(), names);
  }
}

TEST(Failures, AnUnreportedStreamEndIsNotAFragment) {
  // A pipe that ends exactly where a fragment ends gets no empty one.
  TFakePlatform fake;
  std::string source = Bytes(800);
  fake.AddPipe("src", source);
  EXPECT_EQ(RunProgram(fake, {"-v", "-s", "400", "-m", "p?", "src"}), 0);
  ExpectStretches(fake, source, {{"p0", 400}, {"p1", 400}});
  EXPECT_EQ(fake.Output(),
            "Splitting src with mask p? to \n"
            "writing 400 bytes to p0... ok\n"
            "writing 400 bytes to p1... ok\n");
}

TEST(Creation, ANewFragmentCostsOneLookAtItsName) {
  TFakePlatform fake;
  std::string source = Bytes(10);
  fake.AddFile("src", source).permissions = 0600;
  EXPECT_EQ(RunProgram(fake, {"-s", "4", "-m", "p?", "src"}), 0);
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
  TFakePlatform fake;
  std::string source = Bytes(10);
  fake.AddFile("src", source).permissions = 0600;
  fake.AddFile("p1", "older and longer").permissions = 0604;
  fake.AddFile("p2").permissions = 0640;
  EXPECT_EQ(RunProgram(fake, {"-s", "4", "-m", "p?", "src"}), 0);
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
    std::vector<std::string> options;
    TFragments fragments;
  } cases[] = {
      {{"-s", "400"}, {{"p0", 400}, {"p1", 400}, {"p2", 200}}},
      {{"-i", "-s", "400"}, {{"p0", 400}, {"p1", 400}, {"p2", 200}}},
      // What -a measures: the old p1 holds 5 bytes of the volume's 1005.
      {{"-a"}, {{"p0", 1000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    TFakePlatform fake;
    std::string source = Bytes(1000);
    fake.AddFile("src", source);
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
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-m", "p?", "src"});
    EXPECT_EQ(RunProgram(fake, args), 0) << fake.Output();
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
    int status;
    std::string output;
    // clang-format off
  } cases[] = {
      {"a file", 1, false, 0, "writing 4 bytes to p0... ok\n"},
      {"a file, three times", 3, false, 0, "writing 4 bytes to p0... ok\n"},
      {"the source", 1, true, 255,
       "writing 4 bytes to p0...[Fendo] error: fragment p0 is the source file src\n"},
      {"a file for ever", 99, false, 17,
       "writing 4 bytes to p0...[Fendo] error: cannot create file p0 (error 17)\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakePlatform fake;
    std::string source = Bytes(4);
    fake.AddFile("src", source);
    for (int n = 1; n <= c.times; ++n)
      fake.OnCall(TCall::NameFragment, n, [&fake, &c] {
        if (c.source)
          fake.AddLink("p0", "src");
        else
          fake.AddFile("p0", "theirs");
      });
    EXPECT_EQ(RunProgram(fake, {"-v", "-s", "4", "-m", "p?", "src"}), c.status);
    EXPECT_EQ(fake.Output(), "Splitting src with mask p? to \n" + c.output);
    EXPECT_EQ(fake.Contents("src"), source);
    if (c.status == 0) ExpectStretches(fake, source, {{"p0", 4}});
    EXPECT_FALSE(fake.Exists("FENDO000.TMP"));
  }
}

TEST(Creation, AFragmentOfAPipeGetsTheUsualPermissions) {
  TFakePlatform fake;
  fake.AddPipe("src", "abc");
  EXPECT_EQ(RunProgram(fake, {"-m", "p?", "src"}), 0);
  EXPECT_EQ(fake.Node("p0").permissions, 0666u);
}

TEST(Creation, AFragmentThatIsTheFragmentBeforeIsNeverTouched) {
  const struct {
    std::string what;
    std::vector<std::string> options;
    TCall linkedAt;  // d1 becomes another name of d0 when this call first comes
    std::string input;
    std::string output;
    // clang-format off
  } cases[] = {
      {"before the look", {"-v"}, TCall::Close, "",
       "Splitting src with mask d? to \nwriting 4 bytes to d0... ok\n"},
      // Found when the fragment takes its name, after its line.
      {"while it is written", {"-v"}, TCall::CreateFragment, "",
       "Splitting src with mask d? to \nwriting 4 bytes to d0... ok\nwriting 4 bytes to d1..."},
      {"asked", {"-i"}, TCall::Close, "c\no\n",
       Question(0)},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakePlatform fake;
    std::string source = Bytes(10);
    fake.AddFile("src", source);
    fake.SetInput(c.input);
    int nth = c.linkedAt == TCall::CreateFragment ? 2 : 1;
    fake.OnCall(c.linkedAt, nth, [&fake] {
      if (fake.Exists("d0")) fake.AddLink("d1", "d0");
    });
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-s", "4", "-m", "d?", "src"});
    EXPECT_EQ(RunProgram(fake, args), 255);
    EXPECT_EQ(fake.Output(),
              c.output + "[Fendo] error: fragment d1 is the same file as fragment d0\n");
    EXPECT_EQ(fake.Contents("d0"), source.substr(0, 4));
    EXPECT_EQ(fake.Names(), (std::vector<std::string>{"d0", "d1", "src"}));
  }
}

TEST(Creation, AFailedLookAtANameEndsTheRunBeforeAnythingIsTouched) {
  const struct {
    std::string what;
    std::vector<std::string> options;
    int nth;  // the failing look
    std::string output;
    std::vector<std::string> names;  // besides src and the old p1
    // clang-format off
  } cases[] = {
      {"the question's", {"-i"}, 1, "[Fendo] error: cannot create file p0 (error 5)\n", {}},
      // p1 has another name, so the fragments before are looked at.
      {"a fragment before's", {}, 3, "[Fendo] error: cannot create file p1 (error 5)\n", {"p0"}},
      {"a fragment before's, asked", {"-i"}, 4,
       Question(0) + "[Fendo] error: cannot create file p1 (error 5)\n",
       {"p0"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakePlatform fake;
    fake.AddFile("src", Bytes(10));
    fake.AddFile("p1", "old");
    fake.AddLink("other", "p1");
    fake.SetInput("c\no\n");
    fake.Fail(TCall::LookUp, 5, c.nth);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-s", "4", "-m", "p?", "src"});
    EXPECT_EQ(RunProgram(fake, args), 5);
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
  ChangingSource() : node(fake.AddFile("src", Bytes(10))) {
    fake.SetCopyRange(GetParam() == TCopy::InSystem);
  }
  // Runs with fragments of 4 bytes; change acts before the nth fragment is opened.
  int Run(std::vector<std::string> options, int nth, std::function<void()> change) {
    fake.OnCall(TCall::CreateFragment, nth, std::move(change));
    options.insert(options.end(), {"-s", "4", "-m", "p?", "src"});
    return RunProgram(fake, options);
  }
  TFakePlatform fake;
  TFakePlatform::TNode& node;
};

TEST_P(ChangingSource, ACountShownThatTheSourceDoesNotFillEndsTheRun) {
  EXPECT_EQ(Run({"-v"}, 2, [this] { node.data.resize(6); }), 255);
  EXPECT_EQ(fake.Output(),
            "Splitting src with mask p? to \n"
            "writing 4 bytes to p0... ok\n"
            "writing 4 bytes to p1...[Fendo] error: file src changed while it was split\n");
  // The fragment holds what the source had, and is closed as any other.
  ExpectStretches(fake, Bytes(6), {{"p0", 4}, {"p1", 2}});
  EXPECT_EQ(fake.OpenHandles(), 0);
  EXPECT_EQ(fake.Unfinished(), "");
}

TEST_P(ChangingSource, WithoutACountShownTheRunEndsWhereTheSourceEnds) {
  EXPECT_EQ(Run({}, 2, [this] { node.data.resize(6); }), 0);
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
    TFakePlatform run;
    TFakePlatform::TNode& source = run.AddFile("src", grown.substr(0, c.length));
    run.SetCopyRange(GetParam() == TCopy::InSystem);
    run.OnCall(TCall::Close, c.closed, [&] { source.data = grown; });
    EXPECT_EQ(RunProgram(run, {"-v", "-s", "4", "-m", "p?", "src"}), 0);
    ExpectStretches(run, grown, {{"p0", 4}, {"p1", 4}, {"p2", 4}, {"p3", 4}, {"p4", 3}});
    EXPECT_EQ(run.Output(),
              "Splitting src with mask p? to \n"
              "writing 4 bytes to p0... ok\nwriting 4 bytes to p1... ok\n"
              "writing 4 bytes to p2... ok\nwriting 4 bytes to p3... ok\n"
              "writing 3 bytes to p4... ok\n");
  }
}

TEST_P(ChangingSource, NoFragmentIsMadePastAnEndThatASkipPassedOver) {
  fake.SetInput("c\ns\nc\n");
  // Cut to 2 bytes after p0, while the question for p1 waits.
  fake.OnCall(TCall::Close, 1, [this] { node.data.resize(2); });
  EXPECT_EQ(RunProgram(fake, {"-v", "-i", "-s", "4", "-m", "p?", "src"}), 0);
  EXPECT_EQ(fake.Output(), "Splitting src with mask p? to \n" + Question(0) +
                               "writing 4 bytes to p0... ok\n" + Question(1) + Question(2));
  EXPECT_EQ(fake.Names(), (std::vector<std::string>{"p0", "src"}));
}

TEST_P(ChangingSource, AFileThatClaimsMoreThanItHoldsFailsOnlyTheCountShown) {
  node.claimedSize = 4096;
  EXPECT_EQ(RunProgram(fake, {"-v", "-m", "p?", "src"}), 255);
  EXPECT_EQ(fake.Output(),
            "Splitting src with mask p? to \n"
            "writing 4096 bytes to p0...[Fendo] error: file src changed while it was split\n");

  TFakePlatform quiet;
  quiet.AddFile("src", Bytes(10)).claimedSize = 4096;
  quiet.SetCopyRange(GetParam() == TCopy::InSystem);
  EXPECT_EQ(RunProgram(quiet, {"-m", "p?", "src"}), 0);
  ExpectStretches(quiet, Bytes(10), {{"p0", 10}});
}

std::string CopyName(const ::testing::TestParamInfo<TCopy>& copy) {
  return copy.param == TCopy::InSystem ? "InSystem" : "ThroughBuffer";
}

INSTANTIATE_TEST_SUITE_P(BothCopyPaths, ChangingSource,
                         ::testing::Values(TCopy::InSystem, TCopy::ThroughBuffer), CopyName);

TEST(Printable, ControlCharactersOfNamesNeverReachTheTerminal) {
  TFakePlatform missing;
  EXPECT_EQ(RunProgram(missing, {"no\nsuch"}), 254);
  EXPECT_EQ(missing.Output(), "[Fendo] error: file no?such does not exist\n");

  // The files keep their real names; bytes from 0x80 on are text.
  TFakePlatform fake;
  fake.AddFile("s\x7f\xc3\xa9", "ab");
  fake.AddFile("\x1b[2Jp\t0", "old");
  fake.SetInput("o\nc\n");
  EXPECT_EQ(RunProgram(fake, {"-v", "-i", "-s", "1", "-m", "\x1b[2Jp\t?", "s\x7f\xc3\xa9"}), 0);
  EXPECT_EQ(
      fake.Output(),
      "Splitting s?\xc3\xa9 with mask ?[2Jp?? to \n"
      "?[2Jp?0 already exists. (o)verwrite, (a)bort, (s)kip?writing 1 bytes to ?[2Jp?0... ok\n"
      "(c)ontinue with, (s)kip fragment 1 or (a)bort?writing 1 bytes to ?[2Jp?1... ok\n");
  EXPECT_EQ(fake.Contents("\x1b[2Jp\t0"), "a");
  EXPECT_EQ(fake.Contents("\x1b[2Jp\t1"), "b");
}

TEST(Printable, ControlsBeyondC0AndBytesThatAreNoUtf8AreShownAsQuestionMarks) {
  const struct {
    std::string name;
    std::string shown;
    // clang-format off
  } cases[] = {
      {"caf\xc3\xa9 \xe2\x82\xac\xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac\xf0\x9f\x98\x80"},
      {"\xc2\xa0\xc2\xbf\xdf\xbf\xef\xbf\xbd\xf4\x8f\xbf\xbf", "\xc2\xa0\xc2\xbf\xdf\xbf\xef\xbf\xbd\xf4\x8f\xbf\xbf"},
      {"a\x9b" "2J", "a?2J"},                        // C1 as a raw byte (CSI)
      {"a\xc2\x80\xc2\x9b\xc2\x9f", "a???"},         // C1 in UTF-8
      {"txt\xe2\x80\xaegpj.exe", "txt?gpj.exe"},      // right-to-left override
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "????"},
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "????"},  // isolates
      {"\xe2\x80\xa9\xe2\x81\xaa", "\xe2\x80\xa9\xe2\x81\xaa"},  // next to them: text
      {"\x80\xbf\xc0\xaf\xc1\xbf\xf5\x80\xff", "?????????"},  // no lead; overlong; too high
      {"\xe0\x9f\xbf\xed\xa0\x80\xf0\x8f\xbf\xbf\xf4\x90\x80\x80", "??????????????"},
      {"\xe2\x82x\xf0\x9f\x98", "??x???"},            // cut short
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    TFakePlatform fake;
    EXPECT_EQ(RunProgram(fake, {c.name}), 254);
    EXPECT_EQ(fake.Output(), "[Fendo] error: file " + c.shown + " does not exist\n");
  }
  // A character at the very end of a line is shown whole.
  TFakePlatform fake;
  fake.AddFile("src");
  fake.AddDirectory("caf\xc3\xa9");
  EXPECT_EQ(RunProgram(fake, {"-v", "-o", "caf\xc3\xa9", "-m", "p?", "src"}), 0);
  EXPECT_EQ(fake.Output(),
            "Splitting src with mask p? to caf\xc3\xa9\nwriting 0 bytes to caf\xc3\xa9/p0... ok\n");
}

class Interactive : public ::testing::Test {
 protected:
  Interactive() { fake.AddFile("src", source); }
  int Run(const std::string& input, std::vector<std::string> options = {}) {
    fake.SetInput(input);
    options.insert(options.end(), {"-i", "-s", "4", "-m", "p?", "src"});
    return RunProgram(fake, options);
  }
  TFakePlatform fake;
  std::string source = Bytes(10);
};

TEST_F(Interactive, ContinueAndSkipKeepSerialsOnTheirStretches) {
  EXPECT_EQ(Run("c\nS\n\nok\nC\n"), 0);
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
    TFakePlatform run;
    run.AddFile("src", source);
    run.SetInput(input);
    EXPECT_EQ(RunProgram(run, {"-i", "-s", "4", "-m", "p?", "src"}), 253);
    EXPECT_TRUE(run.Output().ends_with(Question(1)));
    EXPECT_EQ(run.Contents("p0"), source.substr(0, 4));
    EXPECT_FALSE(run.Exists("p1"));
  }
}

TEST_F(Interactive, AnExistingFragmentIsOverwrittenSkippedOrKept) {
  fake.AddFile("p0", "old0");
  fake.AddFile("p1", "old1");
  EXPECT_EQ(Run(" o\no\ns\nc\n"), 0);
  std::string exists0 = Exists("p0");
  std::string exists1 = Exists("p1");
  EXPECT_EQ(fake.Output(), exists0 + exists0 + exists1 + Question(2));
  EXPECT_EQ(fake.Contents("p0"), source.substr(0, 4));
  EXPECT_EQ(fake.Contents("p1"), "old1");
  EXPECT_EQ(fake.Contents("p2"), source.substr(8));
  EXPECT_EQ(fake.Calls(TCall::RemoveFile), 1);

  TFakePlatform kept;
  kept.AddFile("src", source);
  kept.AddFile("p0", "old0");
  kept.SetInput("a\n");
  EXPECT_EQ(RunProgram(kept, {"-i", "-m", "p?", "src"}), 253);
  EXPECT_EQ(kept.Contents("p0"), "old0");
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
      TFakePlatform run;
      run.AddFile("src", source);
      run.OnCall(when, when == TCall::LookUp ? 2 : 1, [&run, &c] { run.AddFile("p0", c.found); });
      run.SetInput(c.input);
      EXPECT_EQ(RunProgram(run, {"-i", "-s", "4", "-m", "p?", "src"}), 0);
      EXPECT_EQ(run.Output(), Question(0) + (c.asked ? exists0 : "") + Question(1) + Question(2));
      EXPECT_EQ(run.Contents("p0"), c.kept.empty() ? source.substr(0, 4) : c.kept);
      EXPECT_EQ(run.Contents("p1"), source.substr(4, 4));
      EXPECT_EQ(run.Contents("p2"), source.substr(8));
      EXPECT_EQ(run.Names(), (std::vector<std::string>{"p0", "p1", "p2", "src"}));
    }
  }
}

TEST_F(Interactive, AnswersThatCannotBeReadAreAnErrorNotAnAbort) {
  // A directory as standard input (21), or an empty non-blocking pipe (11).
  for (TErrorCode code : {21u, 11u}) {
    SCOPED_TRACE(code);
    TFakePlatform run;
    run.AddFile("src", source);
    run.SetInput("c\n");
    run.Fail(TCall::ReadIn, code, 2);
    EXPECT_EQ(RunProgram(run, {"-i", "-s", "4", "-m", "p?", "src"}), static_cast<int>(code));
    EXPECT_EQ(run.Output(), Question(0) + Question(1) +
                                "[Fendo] error: cannot read standard input (error " +
                                std::to_string(code) + ")\n");
    EXPECT_EQ(run.Contents("p0"), source.substr(0, 4));
  }
}

TEST_F(Interactive, WindowsLinesEndAtCrAndCtrlZEndsTheInput) {
  TFakePlatform win(TStyle::Windows);
  win.AddFile("src", source);
  win.SetInput(
      "c\r\nc\n\x1a"
      "c\r");
  EXPECT_EQ(RunProgram(win, {"-i", "-s", "4", "-m", "p?", "src"}), 253);
  EXPECT_EQ(win.Output(), Question(0) + Question(1) + Question(1));
  EXPECT_TRUE(win.Exists("p0"));
  EXPECT_FALSE(win.Exists("p1"));
}

TEST(FreeSpace, EachFragmentTakesTheFreeSpaceMeasuredAfterTheQuestion) {
  TFakePlatform fake;
  std::string source = Bytes(10);
  fake.AddFile("src", source);
  fake.AddDirectory("out");
  fake.SetFreeSpace({4, 0, 3, 1000});
  fake.SetInput("c\nc\nc\nc\n");
  EXPECT_EQ(RunProgram(fake, {"-i", "-a", "-o", "out", "-m", "p?", "src"}), 0);
  // A full medium is trouble the operator can mend: no empty fragment.
  EXPECT_EQ(fake.Output(), Question(0) + Question(1) +
                               "[Fendo] error: cannot create file out/p1 (error 28)\n" +
                               Question(1) + Question(2));
  ExpectStretches(fake, source, {{"out/p0", 4}, {"out/p1", 3}, {"out/p2", 3}});
  EXPECT_EQ(fake.volumesAsked, (std::vector<std::string>(4, "out/")));
}

TEST(FreeSpace, TheSourceSizeBoundsAFragmentAndAFullVolumeWithoutAnOperatorEndsTheRun) {
  TFakePlatform fake;
  fake.AddFile("src", Bytes(600));
  fake.SetFreeSpace({1000});
  EXPECT_EQ(RunProgram(fake, {"-a", "-m", "p?", "src"}), 0);
  EXPECT_EQ(fake.Contents("p0"), Bytes(600));

  TFakePlatform full;
  full.AddFile("src", Bytes(600));
  full.SetFreeSpace({100, 0});
  EXPECT_EQ(RunProgram(full, {"-a", "-m", "p?", "src"}), 28);
  EXPECT_EQ(full.Output(), "[Fendo] error: cannot create file p1 (error 28)\n");
  EXPECT_FALSE(full.Exists("p1"));

  TFakePlatform pseudo;
  pseudo.AddFile("src", Bytes(600)).claimedSize = 0;
  pseudo.SetFreeSpace({1000});
  EXPECT_EQ(RunProgram(pseudo, {"-a", "-m", "p?", "src"}), 0);
  EXPECT_EQ(pseudo.Contents("p0"), Bytes(600));

  TFakePlatform empty;
  empty.AddFile("src");
  empty.SetFreeSpace({0});
  EXPECT_EQ(RunProgram(empty, {"-a", "-m", "p?", "src"}), 0);
  EXPECT_EQ(empty.Contents("p0"), "");
}

TEST(FreeSpace, EachFragmentsOwnDirectoryIsMeasured) {
  const struct {
    TStyle style;
    std::vector<std::string> args;
    std::string directory;
    // clang-format off
  } cases[] = {
      {TStyle::Windows, {"-a", "-o", "A:", "C:\\data\\big.zip"}, "A:\\"},
      {TStyle::Windows, {"-a", "-o", "a:\\backup", "C:\\data\\big.zip"}, "a:\\backup\\"},
      {TStyle::Windows, {"-a", "C:\\data\\big.zip"}, "C:\\data\\"},
      {TStyle::Windows, {"-a", "-o", "backup\\", "C:\\data\\big.zip"}, "backup\\"},
      // A mask's directory may be a volume mounted on a folder.
      {TStyle::Windows, {"-a", "-o", "A:", "-m", "stick\\p?", "C:\\data\\big.zip"}, "A:\\stick\\"},
      {TStyle::Posix, {"-a", "-m", "stick/p?", "big.zip"}, "stick/"},
      {TStyle::Posix, {"-a", "-o", "out", "-m", "d?/p", "big.zip"}, "out/d0/"},
      {TStyle::Posix, {"-a", "big.zip"}, ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory);
    TFakePlatform fake(c.style);
    fake.AddFile("C:\\data\\big.zip", "abc");
    fake.AddFile("big.zip", "abc");
    for (const char* dir : {"A:", "a:\\backup", "backup\\", "out", "A:\\stick", "stick", "out/d0"})
      fake.AddDirectory(dir);
    EXPECT_EQ(RunProgram(fake, c.args), 0) << fake.Output();
    EXPECT_EQ(fake.volumesAsked, std::vector<std::string>{c.directory});
  }
}

TEST(TimeStamps, WrittenFragmentsGetTheTimesTakenBeforeTheSourceWasOpened) {
  TFakePlatform fake;
  fake.AddFile("src", "abcdef").times = {{11, 1}, {22, 2}, {33, 3}};
  int takenBeforeOpen = -1;
  fake.OnCall(TCall::OpenSource, 1, [&] { takenBeforeOpen = fake.Calls(TCall::GetFileTimes); });
  fake.SetInput("c\ns\nc\n");
  EXPECT_EQ(RunProgram(fake, {"-k", "-i", "-s", "2", "-m", "p?", "src"}), 0);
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
    TFakePlatform fake;
    fake.AddFile("src", "abcdef").times = {{11, 1}, {22, 2}, {33, 3}};
    fake.SetInput("c\nc\n");
    // With -i the operator may take the medium out at the next question:
    // the stamps must be on it with the name, flushed after it.
    TCall after = asked ? TCall::FlushName : TCall::Close;
    std::vector<TFileTime> seen;
    for (int nth : {1, 2})
      fake.OnCall(after, nth, [&fake, &seen, nth] {
        seen.push_back(fake.Node(nth == 1 ? "p0" : "p1").times.lastWrite);
      });
    std::vector<std::string> args = {"-k", "-s", "3", "-m", "p?", "src"};
    if (asked) args.insert(args.begin(), "-i");
    EXPECT_EQ(RunProgram(fake, args), 0);
    EXPECT_EQ(seen, (std::vector<TFileTime>(2, TFileTime{33, 3})));
  }
}

TEST(TimeStamps, WithoutKNoTimesAreTouchedAndFailuresAreNotReported) {
  TFakePlatform plain;
  plain.AddFile("src", "abc").times = {{1, 0}, {2, 0}, {3, 0}};
  EXPECT_EQ(RunProgram(plain, {"-m", "p?", "src"}), 0);
  EXPECT_EQ(plain.Calls(TCall::GetFileTimes) + plain.Calls(TCall::SetFileTimes), 0);
  EXPECT_EQ(plain.Node("p0").times.lastWrite, TFileTime{});

  TFakePlatform unreadable;
  unreadable.AddFile("src", "abc").times = {{1, 0}, {2, 0}, {3, 0}};
  unreadable.Fail(TCall::GetFileTimes, 5);
  EXPECT_EQ(RunProgram(unreadable, {"-k", "-m", "p?", "src"}), 0);
  EXPECT_EQ(unreadable.Calls(TCall::SetFileTimes), 0);

  TFakePlatform unstampable;
  unstampable.AddFile("src", "abc").times = {{1, 0}, {2, 0}, {3, 0}};
  unstampable.Fail(TCall::SetFileTimes, 5);
  EXPECT_EQ(RunProgram(unstampable, {"-k", "-m", "p?", "src"}), 0);
  EXPECT_EQ(unstampable.Output(), "");
}

}  // namespace
}  // namespace fendo::test
