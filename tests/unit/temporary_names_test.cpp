// The names a fragment has while it is written, and that no fragment's
// name is one of them.
#include "rules/temporary_names.h"

#include <gtest/gtest.h>

#include <set>

#include "fragment_names.h"

namespace fendo::test {
namespace {

TEST(TemporaryNames, AreUpperCaseEightDotThreeNamesInBase36) {
  EXPECT_EQ(TemporaryName(0), "FENDO000.TMP");
  EXPECT_EQ(TemporaryName(9), "FENDO009.TMP");
  EXPECT_EQ(TemporaryName(10), "FENDO00A.TMP");
  EXPECT_EQ(TemporaryName(36), "FENDO010.TMP");
  EXPECT_EQ(TemporaryName(kTemporaryNames - 1), "FENDOZZZ.TMP");
  std::set<std::string> names;
  for (int n = 0; n < kTemporaryNames; ++n) {
    std::string name = TemporaryName(n);
    ASSERT_TRUE(IsTemporaryName(name, false)) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kTemporaryNames));
}

TEST(TemporaryNames, TheFormIsToldInTheCaseTheVolumeCompares) {
  const struct {
    const char* name;
    bool exact;   // of the form, letter for letter
    bool folded;  // of the form where the volume folds case
    // clang-format off
  } cases[] = {
      {"FENDO000.TMP", true, true}, {"FENDOZZZ.TMP", true, true}, {"FENDO1A9.TMP", true, true},
      {"fendo000.tmp", false, true}, {"Fendo00a.Tmp", false, true},
      {"FENDO00.TMP", false, false}, {"FENDO0000.TMP", false, false},
      {"FENDO00_.TMP", false, false}, {"FENDO000.TMQ", false, false},
      {"FENDO000TMP", false, false}, {"XENDO000.TMP", false, false}, {"", false, false},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(IsTemporaryName(c.name, false), c.exact) << c.name;
    EXPECT_EQ(IsTemporaryName(c.name, true), c.folded) << c.name;
  }
}

TEST(TemporaryNames, AMaskMakesANameWhereSomeSerialsNameIsIt) {
  const struct {
    const char* outPath;
    const char* mask;
    TStyle style;
    const char* name;
    bool made;
    // clang-format off
  } cases[] = {
      {"", "FENDO?.TMP", TStyle::Posix, "FENDO100.TMP", true},
      {"", "FENDO?.TMP", TStyle::Posix, "FENDO000.TMP", false},  // serial 0 is FENDO0.TMP
      {"", "FENDO?.TMP", TStyle::Posix, "FENDO00A.TMP", false},
      {"", "fendo?.tmp", TStyle::Posix, "FENDO100.TMP", true},    // a volume may fold case
      {"", "FENDO???.TMP", TStyle::Posix, "FENDO000.TMP", true},
      {"", "FENDO???.TMP", TStyle::Posix, "FENDO00Z.TMP", false},
      {"", "FENDO00?.TMP", TStyle::Posix, "FENDO009.TMP", true},
      {"", "FENDO00?.TMP", TStyle::Posix, "FENDO010.TMP", false},  // serial 10 is FENDO0010.TMP
      {"", "piece", TStyle::Posix, "0", true},                      // no placeholder: the number
      {"", "piece", TStyle::Posix, "00", false},
      {"out", "piece", TStyle::Posix, "out/", false},             // no number at all
      {"out", "p?", TStyle::Posix, "out/p7", true},
      {"out", "p?", TStyle::Posix, "p7", false},
      {"A:", "FENDO?.TMP", TStyle::Windows, "A:\\FENDO123.TMP", true},
      {"A:", "FENDO?.TMP", TStyle::Windows, "B:\\FENDO123.TMP", false},
  };
  // clang-format on
  for (const auto& c : cases)
    EXPECT_EQ(TFragmentNames(c.outPath, c.mask, c.style).Makes(c.name), c.made)
        << c.mask << " " << c.name;
}

}  // namespace
}  // namespace fendo::test
