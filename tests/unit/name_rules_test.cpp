// Names as volumes compare them: letter case folded as FAT and exFAT fold
// it, beyond ASCII too.
#include "rules/name_rules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace fendo::test {
namespace {

TEST(NameRules, LettersOfEveryScriptFoldToOneCase) {
  // clang-format off
  const struct { const char* upper; const char* lower; } pairs[] = {
      {"DATA0.BIN", "data0.bin"},
      {"\xC3\x89", "\xC3\xA9"},          // É é (Latin-1)
      {"\xC3\x9E", "\xC3\xBE"},          // Þ þ
      {"\xC5\x90", "\xC5\x91"},          // Ő ő (Latin Extended-A)
      {"\xC4\x80", "\xC4\x81"},          // Ā ā
      {"\xCE\xA3", "\xCF\x83"},          // Σ σ (Greek)
      {"\xCE\xA3", "\xCF\x82"},          // Σ ς: final sigma too
      {"\xD0\x96", "\xD0\xB6"},          // Ж ж (Cyrillic)
      {"\xD0\x81", "\xD1\x91"},          // Ё ё
      {"\xE2\x84\xAA", "k"},             // the Kelvin sign is a K
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // 𐐀 𐐨 (Deseret, beyond the BMP)
  };
  // clang-format on
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair.lower);
    EXPECT_TRUE(SameName(pair.upper, pair.lower, true));
    EXPECT_FALSE(SameName(pair.upper, pair.lower, false));
  }
}

TEST(NameRules, OtherCharactersAndStrayBytesStayApart) {
  // clang-format off
  const struct { const char* a; const char* b; } apart[] = {
      {"e", "\xC3\xA9"},                 // e é
      {"\xC3\x9F", "ss"},                // ß is no ss in a name
      {"\xD0\x95", "E"},                 // Cyrillic Е is no Latin E
      {"a\xFF", "A\xFE"},                // stray bytes keep their values
      {"p0", "p1"},
      {"dir/x", "DIR/y"},
  };
  // clang-format on
  for (const auto& pair : apart) {
    SCOPED_TRACE(pair.a);
    EXPECT_FALSE(SameName(pair.a, pair.b, true));
  }
  // Stray bytes are kept as they are beside folded letters, which keep
  // their length in UTF-8: 2, 3 and 4 bytes.
  EXPECT_EQ(FoldName("A\xFF\xC3\x89/\xC3"), "a\xFF\xC3\xA9/\xC3");
  EXPECT_EQ(FoldName("\xE2\x85\xA0\xF0\x90\x90\x80"), "\xE2\x85\xB0\xF0\x90\x90\xA8");  // Ⅰ 𐐀
}

// Every simple folding of Unicode's own table (Debian's unicode-data), and
// every other character left as it is: the generated table's runs, strides
// and offsets are held against the source they were made from.
TEST(NameRules, EveryCharacterFoldsAsUnicodesTableSays) {
  std::FILE* file = std::fopen(FENDO_CASE_FOLDING, "r");
  if (file == nullptr) GTEST_SKIP() << FENDO_CASE_FOLDING << " is not there (unicode-data)";
  std::map<char32_t, char32_t> folds;
  std::string version;
  char line[512];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (version.empty()) version = line;
    unsigned code = 0;
    unsigned folded = 0;
    char status = 0;
    if (std::sscanf(line, "%x; %c; %x;", &code, &status, &folded) == 3 &&
        (status == 'C' || status == 'S'))
      folds[static_cast<char32_t>(code)] = static_cast<char32_t>(folded);
  }
  std::fclose(file);
  if (version.find("CaseFolding-15.0.0.txt") == std::string::npos)
    GTEST_SKIP() << "the table was made from CaseFolding-15.0.0.txt, not " << version;
  ASSERT_GT(folds.size(), 1400u);
  for (char32_t point = 0; point <= 0x10FFFF; ++point) {
    auto listed = folds.find(point);
    char32_t expected = listed == folds.end() ? point : listed->second;
    if (FoldCase(point) != expected) {
      ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(point) << " folds to U+"
                    << static_cast<unsigned>(FoldCase(point)) << ", not U+"
                    << static_cast<unsigned>(expected);
    }
  }
}

}  // namespace
}  // namespace fendo::test
