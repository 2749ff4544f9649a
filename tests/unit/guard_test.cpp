// The guards of fragment creation: no fragment is written over the source
// under any name, over standard output, or over any fragment written before
// it; and what the guards cost.
#include <gtest/gtest.h>

#include <functional>

#include "fake_platform.h"

namespace fendo::test {
namespace {

std::string Fragment(int n) {
  std::string name = "p";
  return name += std::to_string(n);  // "p" + ... trips a false warning of GCC 12
}

std::string Question(int n) {
  return "(c)ontinue with, (s)kip fragment " + std::to_string(n) + " or (a)bort?";
}

TEST(Guard, AFragmentThatLeadsToAnyEarlierOneIsNeverTouched) {
  const struct {
    std::string what;
    std::string mask;
    std::function<void(TFakePlatform&)> before;  // the scene before the run
    // What happens when the third fragment's name is first looked at.
    std::function<void(TFakePlatform&)> third;
    std::vector<std::string> options;
    std::string input;
    std::string output;
    // clang-format off
  } cases[] = {
      {"a link to the first fragment's name", "p?", {},
       [](TFakePlatform& fake) { fake.AddLink("p2", "p0"); }, {}, "",
       "[Fendo] error: fragment p2 is the same file as fragment p0\n"},
      {"a hard link made before the run", "p?",
       [](TFakePlatform& fake) { fake.AddFile("p0", "old"); fake.AddLink("p2", "p0"); }, {},
       {"-v"}, "",
       "Splitting src with mask p? to \nwriting 1000 bytes to p0... ok\n"
       "writing 1000 bytes to p1... ok\n"
       "[Fendo] error: fragment p2 is the same file as fragment p0\n"},
      {"directories that lead to one", "d?/part", {},
       [](TFakePlatform& fake) { fake.AddLink("d2/part", "d0/part"); }, {}, "",
       "[Fendo] error: fragment d2/part is the same file as fragment d0/part\n"},
      {"asked: before the question", "p?", {},
       [](TFakePlatform& fake) { fake.AddLink("p2", "p0"); }, {"-i"}, "c\nc\nc\n",
       Question(0) + Question(1) + "[Fendo] error: fragment p2 is the same file as fragment p0\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakePlatform fake;
    std::string source = Bytes(3000);
    fake.AddFile("src", source);
    if (c.before) c.before(fake);
    bool asked = c.options == std::vector<std::string>{"-i"};
    if (c.third)
      fake.OnCall(asked ? TCall::LookUp : TCall::OpenFragment, 3, [&] { c.third(fake); });
    fake.SetInput(c.input);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-s", "1000", "-m", c.mask, "src"});
    EXPECT_EQ(fake.Run(args), 255);
    EXPECT_EQ(fake.Output(), c.output);
    std::string first = c.mask == "p?" ? "p0" : "d0/part";
    EXPECT_EQ(fake.Contents(first), source.substr(0, 1000));
  }
}

TEST(Guard, OlderFilesCostNoLookAndEachNameIsLookedUpOnceInTheRun) {
  std::string source = Bytes(10000);
  // A run over an older run's fragments, and one that makes them anew.
  for (bool older : {true, false}) {
    SCOPED_TRACE(older ? "older" : "new");
    TFakePlatform fake;
    fake.AddFile("src", source);
    if (older)
      for (int n = 0; n < 10; ++n) fake.AddFile(Fragment(n), "old");
    EXPECT_EQ(fake.Run({"-s", "1000", "-m", "p?", "src"}), 0);
    EXPECT_EQ(fake.Calls(TCall::LookUp) + fake.Calls(TCall::Describe), 0);
    EXPECT_EQ(fake.Calls(TCall::OpenFragment), 10);
  }

  // Files that turn up while the run goes on may be its own: the names
  // written before are looked up, each once, however many turn up.
  TFakePlatform fake;
  fake.AddFile("src", source);
  for (int n : {4, 6, 9})
    fake.OnCall(TCall::OpenFragment, n + 1, [&fake, n] { fake.AddFile(Fragment(n), "new"); });
  EXPECT_EQ(fake.Run({"-s", "1000", "-m", "p?", "src"}), 0);
  EXPECT_EQ(fake.Calls(TCall::LookUp), 9);  // p0 .. p8
  std::string joined;
  for (int n = 0; n < 10; ++n) joined += fake.Contents(Fragment(n));
  EXPECT_EQ(joined, source);
}

TEST(Guard, ANameOfTheSourceInOtherLettersIsTheSource) {
  // FUSE drivers of exFAT and FAT give each spelling a number of its own.
  const struct {
    std::string what;
    std::function<void(TFakePlatform&)> scene;
    int status;
    // clang-format off
  } cases[] = {
      {"the source in other letters",
       [](TFakePlatform& fake) { fake.AddAlias("archive.part1.rar", "Archive.part1.rar"); }, 255},
      {"another file of that name, not that size",
       [](TFakePlatform& fake) { fake.AddFile("archive.part1.rar", "other"); }, 0},
      {"another file of that name and size, not that time",
       [](TFakePlatform& fake) {
         fake.AddFile("archive.part1.rar", Bytes(10)).times.lastWrite = {7, 0};
       }, 0},
      {"another file of that name, size and time on another volume",
       [](TFakePlatform& fake) { fake.AddFile("archive.part1.rar", Bytes(10)).id.volume = 2; }, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakePlatform fake;
    std::string source = Bytes(10);
    fake.AddFile("Archive.part1.rar", source);
    c.scene(fake);
    EXPECT_EQ(fake.Run({"-s", "4", "-m", "archive.part?.rar", "Archive.part1.rar"}), c.status);
    EXPECT_EQ(fake.Contents("Archive.part1.rar"), source);
    EXPECT_EQ(fake.Contents("archive.part0.rar"), source.substr(0, 4));
    if (c.status == 255) {
      EXPECT_EQ(fake.Output(),
                "[Fendo] error: fragment archive.part1.rar is the source file "
                "Archive.part1.rar\n");
    } else {
      EXPECT_EQ(fake.Contents("archive.part1.rar"), source.substr(4, 4));
    }
  }
}

TEST(Guard, StandardOutputIsNeitherTheSourceNorAFragment) {
  TFakePlatform into;
  std::string source = Bytes(100);
  into.AddFile("src", source);
  into.SetStandardOutput("src");
  EXPECT_EQ(into.Run({"-v", "-s", "10", "-m", "p?", "src"}), 255);
  // Not a byte of the program's text goes into the source.
  EXPECT_EQ(into.Output(), "");
  EXPECT_EQ(into.ErrorOutput(), "[Fendo] error: standard output is the source file src\n");
  EXPECT_EQ(into.Contents("src"), source);
  EXPECT_EQ(into.Names(), std::vector<std::string>{"src"});

  // The shell made the file before the run.
  TFakePlatform fragment;
  fragment.AddFile("src", source);
  fragment.AddFile("p1");
  fragment.SetStandardOutput("p1");
  EXPECT_EQ(fragment.Run({"-v", "-s", "40", "-m", "p?", "src"}), 255);
  const std::string shown =
      "Splitting src with mask p? to \nwriting 40 bytes to p0... ok\n"
      "[Fendo] error: fragment p1 is standard output\n";
  EXPECT_EQ(fragment.Output(), shown);
  EXPECT_EQ(fragment.Contents("p1"), shown);
  EXPECT_EQ(fragment.Contents("p0"), source.substr(0, 40));
  EXPECT_EQ(fragment.ErrorOutput(), "");
}

}  // namespace
}  // namespace fendo::test
