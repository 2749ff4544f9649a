// What tells two files apart where numbers may lie: the edges of the time
// slack, samples that a short read or a failed one leaves, and a link's
// name, which tells nothing of the file it leads to.
#include "file_evidence.h"

#include <gtest/gtest.h>

#include "fake_platform.h"

namespace fendo::test {
namespace {

constexpr std::uint64_t kFuse = 2;
const TVolumeRules kFuseRules{false, false, true, false};

class FileEvidence : public testing::Test {
 protected:
  FileEvidence() { fake.SetVolumeRules(kFuse, kFuseRules); }

  TFakePlatform::TNode& Add(const std::string& name, std::string data) {
    TFakePlatform::TNode& node = fake.AddFile(name, std::move(data));
    node.id.volume = kFuse;
    return node;
  }
  TFileEvidence Named(const std::string& name) {
    TEntry entry;
    EXPECT_EQ(fake.LookUp(name, TPlatform::TLook::File, entry), 0u);
    return TFileEvidence::Named(fake, names, name, entry.info, entry.link);
  }

  TFakePlatform fake;
  TNameResolver names{fake};
};

TEST_F(FileEvidence, TimesWithin2SecondsAreOneEitherWay) {
  const struct {
    std::int64_t seconds;
    std::int64_t nanoseconds;
    bool same;
    // clang-format off
  } cases[] = {
      {2, 0, true}, {-2, 0, true}, {2, 1, false}, {-3, 999'999'999, false}, {0, 0, true},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds * 1'000'000'000 + c.nanoseconds);
    Add("a", Bytes(5000)).times.lastWrite = {100, 0};
    Add("b", Bytes(5000)).times.lastWrite = {100 + c.seconds, c.nanoseconds};
    TFileEvidence a = Named("a");
    TFileEvidence b = Named("b");
    EXPECT_EQ(ContentMayBeSame(a, b), c.same);
    EXPECT_EQ(ContentMayBeSame(b, a), c.same);
  }
}

// The source's first bytes seen before it grew carry a time no later than
// its own, rounded up by 2 s at the most; any earlier one is an earlier view.
TEST_F(FileEvidence, AnEarlierViewIsAtMost2SecondsNewerThanTheSource) {
  const struct {
    std::int64_t seconds;
    std::int64_t nanoseconds;
    bool earlier;
    // clang-format off
  } cases[] = {
      {0, 0, true}, {2, 0, true}, {2, 1, false}, {3, 0, false}, {-2, 0, true}, {-3, 999'999'999, true},
      {-100, 0, true},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds * 1'000'000'000 + c.nanoseconds);
    Add("src", Bytes(20000)).times.lastWrite = {100, 0};
    Add("seen", Bytes(20000).substr(0, 12000)).times.lastWrite = {100 + c.seconds, c.nanoseconds};
    TFileEvidence source = Named("src");
    TFileEvidence seen = Named("seen");
    EXPECT_EQ(MayBeEarlierView(seen, source), c.earlier);
  }
}

TEST_F(FileEvidence, AShortReadIsNoZeros) {
  // One claims more than it holds: what a read gives is its sample.
  Add("claims", std::string(5000, '\0')).claimedSize = 10000;
  Add("zeros", std::string(10000, '\0'));
  TFileEvidence claims = Named("claims");
  TFileEvidence zeros = Named("zeros");
  EXPECT_FALSE(ContentMayBeSame(claims, zeros));
}

TEST_F(FileEvidence, AHeldFileThatGrewIsSampledAnewAndAFailedReadRulesNothingOut) {
  TFakePlatform::TNode& source = Add("src", Bytes(5000));
  TFileHandle file = 0;
  TFileInfo info;
  ASSERT_EQ(fake.OpenSource("src", file, info), 0u);
  TFileEvidence held = TFileEvidence::Held(fake, file, info, true);
  ASSERT_TRUE(held.Samples().has_value());
  source.data += "more";
  ASSERT_EQ(held.Refresh(), 0u);
  EXPECT_EQ(held.Info().size, 5004);
  ASSERT_TRUE(held.Samples().has_value());
  EXPECT_EQ(held.Samples()->substr(held.Samples()->size() - 4), "more");
  source.data += "again";
  ASSERT_EQ(held.Refresh(), 0u);
  fake.Fail(TCall::ReadAt, 5);
  EXPECT_FALSE(held.Samples().has_value());
}

TEST_F(FileEvidence, ALinkIsNamedByWhereItLeads) {
  Add("ex/src", Bytes(100));
  fake.AddSymlink("ex/p0", "ex/src", true);
  TFileEvidence link = Named("ex/p0");
  TFileEvidence source = Named("ex/src");
  ASSERT_TRUE(link.ResolvedName().has_value());
  EXPECT_EQ(*link.ResolvedName(), "/ex/src");
  EXPECT_EQ(Decide(link, source), TVerdict::Same);
}

}  // namespace
}  // namespace fendo::test
