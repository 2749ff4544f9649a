// The source stream on its own: what each call returns and which system
// calls it spends, for files, pipes, pseudo-files and sources that change
// while they are read.
#include "source_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "fake_platform.h"
#include "texts.h"

namespace fendo::test {
namespace {

// The calls that move source bytes or tell its size.
struct TSpent {
  int copyRange = 0;
  int read = 0;
  int seek = 0;
  int fileSize = 0;
  bool operator==(const TSpent&) const = default;
};

void PrintTo(const TSpent& spent, std::ostream* out) {
  *out << "{copyRange " << spent.copyRange << ", read " << spent.read << ", seek " << spent.seek
       << ", fileSize " << spent.fileSize << "}";
}

void ExpectResult(const TSourceStream::TResult& result, std::int64_t got, TErrorCode readError = 0,
                  TErrorCode writeError = 0) {
  EXPECT_EQ(result.got, got);
  EXPECT_EQ(result.readError, readError);
  EXPECT_EQ(result.writeError, writeError);
}

// A source "src" in the fake system, a stream on it, and fragments to copy into.
class TScene {
 public:
  TFakePlatform::TNode& AddSource(bool pipe, std::string data,
                                  std::optional<std::int64_t> claimedSize = std::nullopt) {
    source = data;
    TFakePlatform::TNode& node =
        pipe ? fake.AddPipe("src", std::move(data)) : fake.AddFile("src", std::move(data));
    node.claimedSize = claimedSize;
    return node;
  }
  // Opens src as the run does; calls are counted from here on.
  TSourceStream& Open() {
    TFileHandle file = 0;
    TFileInfo info;
    EXPECT_EQ(fake.OpenSource("src", file, info), 0);
    FStream.emplace(fake, file, info);
    Spent();
    return *FStream;
  }
  TFileHandle Fragment(const std::string& name) {
    TFileHandle file = 0;
    bool taken = false;
    EXPECT_EQ(fake.CreateFragment(name, 0644, false, file, taken), 0);
    return file;
  }
  // The calls spent since the last look.
  TSpent Spent() {
    TSpent now{fake.Calls(TCall::CopyRange), fake.Calls(TCall::Read), fake.Calls(TCall::Seek),
               fake.Calls(TCall::Describe)};
    TSpent spent{now.copyRange - FLast.copyRange, now.read - FLast.read, now.seek - FLast.seek,
                 now.fileSize - FLast.fileSize};
    FLast = now;
    return spent;
  }

  TFakePlatform fake;
  std::string source;  // what src holds, as the test last set it

 private:
  std::optional<TSourceStream> FStream;
  TSpent FLast;
};

TEST(SourceStream, AFileIsCopiedInTheSystemAndItsSizeAskedOnlyAtItsEnd) {
  struct TStretch {
    std::int64_t count;
    std::int64_t expected;
    bool learns;  // the known size says the stretch reaches the end: it is asked anew
    bool atEnd;
  };
  const struct {
    std::string what;
    std::size_t length;
    std::vector<TStretch> stretches;
    // clang-format off
  } cases[] = {
      {"last stretch short", 1000, {{400, 400, false, false}, {400, 400, false, false}, {400, 200, true, true}}},
      {"last stretch full", 800, {{400, 400, false, false}, {400, 400, true, true}}},
      {"one stretch beyond the end", 1000, {{5000, 1000, true, true}}},
      {"an empty stretch between", 10, {{4, 4, false, false}, {0, 0, false, false}, {6, 6, true, true}}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TScene scene;
    scene.AddSource(false, Bytes(c.length));
    TSourceStream& s = scene.Open();
    EXPECT_EQ(s.KnownSize(), static_cast<std::int64_t>(c.length));
    std::size_t offset = 0;
    for (std::size_t i = 0; i < c.stretches.size(); ++i) {
      const TStretch& stretch = c.stretches[i];
      SCOPED_TRACE("stretch " + std::to_string(i));
      TErrorCode readError = 1;
      EXPECT_EQ(s.Expected(stretch.count, readError), stretch.expected);
      EXPECT_EQ(readError, 0u);
      EXPECT_EQ(scene.Spent(), (TSpent{.fileSize = stretch.learns ? 1 : 0}));
      std::string name = Fragment(i);
      ExpectResult(s.CopyTo(scene.Fragment(name), stretch.expected), stretch.expected);
      EXPECT_EQ(scene.Spent(), (TSpent{.copyRange = stretch.expected > 0 ? 1 : 0}));
      EXPECT_EQ(scene.fake.Contents(name),
                scene.source.substr(offset, static_cast<std::size_t>(stretch.expected)));
      offset += static_cast<std::size_t>(stretch.expected);
      EXPECT_EQ(s.AtEnd(readError), stretch.atEnd);
      EXPECT_EQ(readError, 0u);
      EXPECT_EQ(scene.Spent(), (TSpent{.fileSize = stretch.atEnd ? 1 : 0}));
    }
  }
}

TEST(SourceStream, WhereTheKernelCopyStopsTheBufferTakesTheRestOfTheStretchAndNoMore) {
  const struct {
    std::string what;
    std::size_t firstCopy;  // what the kernel copied before it stopped
    TErrorCode refusal;     // 0: the next copy moved nothing, with no error
    // clang-format off
  } cases[] = {
      {"refused at once", 0, 18},
      {"refused part-way", 300, 18},
      {"refused part-way with another code", 300, 22},
      {"stopped part-way without an error", 300, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TScene scene;
    TFakePlatform::TNode& node = scene.AddSource(false, Bytes(2000));
    // The fake's kernel copy takes all it is asked for; one that stops short
    // is made by showing it only the first bytes of the source.
    auto showAll = [&] { node.data = scene.source; };
    int refusing = c.firstCopy > 0 ? 2 : 1;
    if (c.firstCopy > 0)
      scene.fake.OnCall(TCall::CopyRange, 1,
                        [&] { node.data = scene.source.substr(0, c.firstCopy); });
    if (c.refusal != 0) {
      scene.fake.Fail(TCall::CopyRange, c.refusal, refusing);
      scene.fake.OnCall(TCall::CopyRange, refusing, showAll);
    } else {
      scene.fake.OnCall(TCall::Read, 1, showAll);
    }
    TSourceStream& s = scene.Open();
    ExpectResult(s.CopyTo(scene.Fragment("p0"), 1000), 1000);
    EXPECT_EQ(scene.Spent(), (TSpent{.copyRange = refusing, .read = 1}));
    EXPECT_EQ(scene.fake.Contents("p0"), scene.source.substr(0, 1000));
    // The stream's position is still the source's: a seek and the next
    // copy land where they should. A refused kernel copy is not tried
    // again until a new medium may have come.
    ExpectResult(s.Pass(200), 200);
    ExpectResult(s.CopyTo(scene.Fragment("p1"), 300), 300);
    EXPECT_EQ(scene.Spent(),
              (TSpent{.copyRange = c.refusal != 0 ? 0 : 1, .read = c.refusal != 0, .seek = 1}));
    EXPECT_EQ(scene.fake.Contents("p1"), scene.source.substr(1200, 300));
    s.NewMedium();
    ExpectResult(s.CopyTo(scene.Fragment("p2"), 300), 300);
    EXPECT_EQ(scene.Spent(), (TSpent{.copyRange = 1}));
    EXPECT_EQ(scene.fake.Contents("p2"), scene.source.substr(1500, 300));
  }
}

TEST(SourceStream, AfterARefusedKernelCopyTheBufferTellsAReadErrorFromAFullVolume) {
  const struct {
    std::string what;
    TErrorCode refusal;
    bool readFails;
    std::int64_t room;  // on the volume beside the source
    std::int64_t got;
    TErrorCode readError;
    TErrorCode writeError;
    // clang-format off
  } cases[] = {
      {"unreadable source", 5, true, 1 << 20, 0, 5, 0},
      {"full volume", 28, false, 250, 250, 0, 28},
      {"other volume", 18, false, 1 << 20, 1000, 0, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TScene scene;
    scene.AddSource(false, Bytes(2000));
    scene.fake.SetCapacity(2000 + c.room);
    scene.fake.Fail(TCall::CopyRange, c.refusal);
    if (c.readFails) scene.fake.Fail(TCall::Read, 5);
    TSourceStream& s = scene.Open();
    ExpectResult(s.CopyTo(scene.Fragment("p0"), 1000), c.got, c.readError, c.writeError);
    EXPECT_EQ(scene.fake.Contents("p0"), scene.source.substr(0, static_cast<std::size_t>(c.got)));
  }
}

TEST(SourceStream, SkippingSeeksAFileAndReadsAnythingElse) {
  const struct {
    std::string what;
    bool pipe;
    std::optional<std::int64_t> claimedSize;
    std::int64_t count;
    std::int64_t got;
    TSpent spent;
    // clang-format off
  } cases[] = {
      {"file", false, {}, 400, 400, {.seek = 1}},
      {"file, to its end", false, {}, 1000, 1000, {.seek = 1, .fileSize = 1}},
      {"file, beyond its end", false, {}, 1500, 1000, {.seek = 1, .fileSize = 1}},
      {"file that claims size 0", false, 0, 400, 400, {.read = 1}},
      {"pipe", true, {}, 400, 400, {.read = 1}},
      {"pipe, beyond its end", true, {}, 1500, 1000, {.read = 2}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TScene scene;
    scene.AddSource(c.pipe, Bytes(1000), c.claimedSize);
    TSourceStream& s = scene.Open();
    ExpectResult(s.Pass(c.count), c.got);
    EXPECT_EQ(scene.Spent(), c.spent);
    // The next stretch starts where the skipped one ended.
    ExpectResult(s.CopyTo(scene.Fragment("p0"), 300), std::min<std::int64_t>(300, 1000 - c.got));
    EXPECT_EQ(scene.fake.Contents("p0"), scene.source.substr(static_cast<std::size_t>(c.got), 300));
  }
}

TEST(SourceStream, APipesEndTestReadsAheadAndTheNextStretchTakesThoseBytesFirst) {
  // A file that claims size 0 (/proc) is read the same way.
  for (bool pipe : {true, false}) {
    SCOPED_TRACE(pipe ? "pipe" : "file that claims size 0");
    TScene scene;
    scene.AddSource(pipe, Bytes(10), pipe ? std::nullopt : std::optional<std::int64_t>(0));
    scene.fake.SetReadLimit(6);
    TSourceStream& s = scene.Open();
    TErrorCode readError = 1;
    EXPECT_EQ(s.KnownSize(), std::nullopt);
    EXPECT_EQ(s.Expected(4, readError), std::nullopt);
    EXPECT_EQ(readError, 0u);
    EXPECT_EQ(scene.Spent(), TSpent{});

    EXPECT_FALSE(s.AtEnd(readError));
    EXPECT_EQ(scene.Spent(), (TSpent{.read = 1}));  // bytes 0 to 6
    ExpectResult(s.CopyTo(scene.Fragment("p0"), 4), 4);
    EXPECT_EQ(scene.Spent(), TSpent{});
    EXPECT_EQ(scene.fake.Contents("p0"), scene.source.substr(0, 4));
    EXPECT_FALSE(s.AtEnd(readError));
    EXPECT_EQ(scene.Spent(), TSpent{});
    // Two bytes are still read ahead; the stretch reads only its third.
    ExpectResult(s.Pass(3), 3);
    EXPECT_EQ(scene.Spent(), (TSpent{.read = 1}));
    EXPECT_FALSE(s.AtEnd(readError));
    EXPECT_EQ(scene.Spent(), (TSpent{.read = 1}));  // bytes 7 to 10
    ExpectResult(s.CopyTo(scene.Fragment("p1"), 5), 3);
    EXPECT_EQ(scene.Spent(), (TSpent{.read = 1}));  // the end
    EXPECT_EQ(scene.fake.Contents("p1"), scene.source.substr(7));
    EXPECT_TRUE(s.AtEnd(readError));
    EXPECT_EQ(readError, 0u);
    EXPECT_EQ(scene.Spent(), (TSpent{.read = 1}));
  }
}

TEST(SourceStream, EachFailedCallIsReportedByTheStepThatSpentIt) {
  using TStep = std::function<TErrorCode(TSourceStream&, TFileHandle)>;
  TStep atEnd = [](TSourceStream& s, TFileHandle) {
    TErrorCode readError = 0;
    s.AtEnd(readError);
    return readError;
  };
  TStep expected = [](TSourceStream& s, TFileHandle) {
    TErrorCode readError = 0;
    s.Expected(5000, readError);
    return readError;
  };
  TStep pass = [](TSourceStream& s, TFileHandle) { return s.Pass(5000).readError; };
  TStep copy = [](TSourceStream& s, TFileHandle fragment) {
    TSourceStream::TResult result = s.CopyTo(fragment, 5000);
    EXPECT_EQ(result.got, 300);  // what the read before the failed one brought
    return result.readError;
  };
  const struct {
    std::string what;
    bool pipe;
    bool atKnownEnd;  // the file is copied to the end its size gave first
    TCall call;
    int nth;
    TErrorCode code;
    TStep step;
    // clang-format off
  } cases[] = {
      {"end test of a file", false, true, TCall::Describe, 1, 5, atEnd},
      {"last stretch of a file", false, false, TCall::Describe, 1, 5, expected},
      {"skip of a file", false, false, TCall::Seek, 1, 22, pass},
      {"skip of a file, beyond its end", false, false, TCall::Describe, 1, 5, pass},
      {"end test of a pipe", true, false, TCall::Read, 1, 5, atEnd},
      {"skip of a pipe", true, false, TCall::Read, 2, 5, pass},
      {"copy of a pipe", true, false, TCall::Read, 2, 5, copy},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TScene scene;
    scene.AddSource(c.pipe, Bytes(1000));
    scene.fake.SetReadLimit(300);
    TSourceStream& s = scene.Open();
    if (c.atKnownEnd) ExpectResult(s.CopyTo(scene.Fragment("p0"), 1000), 1000);
    scene.fake.Fail(c.call, c.code, c.nth);
    EXPECT_EQ(c.step(s, scene.Fragment("p1")), c.code);
  }
}

TEST(SourceStream, AGrowingFileIsReadToItsNewEnd) {
  const struct {
    std::int64_t count;  // of the first stretch, after the file grew from 1000 to 1500
    std::int64_t expected;
    bool learns;
    std::int64_t knownSize;  // after the end test
    bool atEnd;
    TSpent endTest;
    // clang-format off
  } cases[] = {
      {999, 999, false, 1000, false, {}},
      {1000, 1000, true, 1500, false, {}},
      {1200, 1200, true, 1500, false, {}},
      {2000, 1500, true, 1500, true, {.fileSize = 1}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    TScene scene;
    TFakePlatform::TNode& node = scene.AddSource(false, Bytes(1000));
    TSourceStream& s = scene.Open();
    scene.source = node.data = Bytes(1500);
    TErrorCode readError = 1;
    EXPECT_EQ(s.Expected(c.count, readError), c.expected);
    EXPECT_EQ(readError, 0u);
    EXPECT_EQ(scene.Spent(), (TSpent{.fileSize = c.learns ? 1 : 0}));
    ExpectResult(s.CopyTo(scene.Fragment("p0"), c.expected), c.expected);
    EXPECT_EQ(scene.Spent(), (TSpent{.copyRange = 1}));
    EXPECT_EQ(s.AtEnd(readError), c.atEnd);
    EXPECT_EQ(readError, 0u);
    EXPECT_EQ(scene.Spent(), c.endTest);
    EXPECT_EQ(s.KnownSize(), c.knownSize);
    // The rest, in stretches as the run takes them.
    std::string taken = scene.fake.Contents("p0");
    for (std::size_t n = 1; !s.AtEnd(readError); ++n) {
      ASSERT_LT(n, 5u);
      std::optional<std::int64_t> next = s.Expected(1000, readError);
      ASSERT_TRUE(next);
      std::string name = Fragment(n);
      ExpectResult(s.CopyTo(scene.Fragment(name), *next), *next);
      taken += scene.fake.Contents(name);
    }
    EXPECT_EQ(taken, scene.source);
  }
}

TEST(SourceStream, ASourceThatHoldsLessThanItsSizeSaidDeliversFewerBytes) {
  const std::string kAddress = "00:00:00:00:00:00\n";
  const struct {
    std::string what;
    std::string data;
    std::optional<std::int64_t> claimedSize;
    bool kernelCopy;
    std::int64_t count;
    std::optional<std::size_t> shrinksTo;  // after the stretch's count was told
    std::int64_t expected;
    std::int64_t got;
    // clang-format off
  } cases[] = {
      {"shrinks mid-file", Bytes(1000), {}, true, 600, 450, 600, 450},
      {"shrinks mid-file, through the buffer", Bytes(1000), {}, false, 600, 450, 600, 450},
      {"shrinks in the last stretch", Bytes(1000), {}, true, 2000, 800, 1000, 800},
      {"emptied", Bytes(1000), {}, true, 600, 0, 600, 0},
      {"sysfs file claiming 4096", kAddress, 4096, true, 1474560, {}, 4096, 18},
      {"sysfs file claiming 4096, through the buffer", kAddress, 4096, false, 1474560, {}, 4096, 18},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TScene scene;
    TFakePlatform::TNode& node = scene.AddSource(false, c.data, c.claimedSize);
    scene.fake.SetCopyRange(c.kernelCopy);
    TSourceStream& s = scene.Open();
    TErrorCode readError = 1;
    EXPECT_EQ(s.Expected(c.count, readError), c.expected);
    EXPECT_EQ(readError, 0u);
    if (c.shrinksTo) node.data.resize(*c.shrinksTo);
    ExpectResult(s.CopyTo(scene.Fragment("p0"), c.expected), c.got);
    EXPECT_EQ(scene.fake.Contents("p0"), scene.source.substr(0, static_cast<std::size_t>(c.got)));
  }
}

TEST(SourceStream, AfterAFailedWriteNothingMoreIsReadAndGotIsWhatTheFragmentTook) {
  const struct {
    std::string what;
    bool pipe;
    bool kernelCopy;
    int failingWrite;   // 0: none
    std::int64_t room;  // on the volume beside the source
    std::int64_t got;
    TErrorCode writeError;
    int reads;
    // clang-format off
  } cases[] = {
      {"file, write fails", false, false, 3, 1 << 20, 200, 5, 1},
      {"pipe, write fails", true, false, 3, 1 << 20, 200, 5, 1},
      {"pipe, write fails after the second read", true, false, 4, 1 << 20, 300, 5, 2},
      {"pipe, volume full in a short write", true, false, 0, 250, 250, 28, 1},
      {"file, kernel copy refused by a full volume", false, true, 0, 250, 250, 28, 1},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TScene scene;
    scene.AddSource(c.pipe, Bytes(2000));
    scene.fake.SetCopyRange(c.kernelCopy);
    if (c.kernelCopy) scene.fake.Fail(TCall::CopyRange, 28);
    scene.fake.SetReadLimit(300);
    scene.fake.SetWriteLimit(100);
    scene.fake.SetCapacity(2000 + c.room);
    if (c.failingWrite > 0) scene.fake.Fail(TCall::Write, 5, c.failingWrite);
    TSourceStream& s = scene.Open();
    ExpectResult(s.CopyTo(scene.Fragment("p0"), 1000), c.got, 0, c.writeError);
    EXPECT_EQ(scene.Spent().read, c.reads);
    EXPECT_EQ(scene.fake.Contents("p0"), scene.source.substr(0, static_cast<std::size_t>(c.got)));
  }
}

}  // namespace
}  // namespace fendo::test
