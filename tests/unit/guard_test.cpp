// The guards of fragment creation in the split run: no fragment is written
// over the source under any name, over standard output, or over any fragment
// written before it; and what the guards cost.
#include <gtest/gtest.h>

#include <functional>

#include "rules/volume_rules.h"
#include "split_scene.h"
#include "texts.h"

namespace fendo::test {
namespace {

TEST(Guard, AFragmentThatLeadsToAnyEarlierOneIsNeverTouched) {
  const struct {
    std::string what;
    std::string mask;
    std::function<void(TFakePlatform&)> before;  // the scene before the run
    // What happens when the third fragment's name is first looked at.
    std::function<void(TFakePlatform&)> third;
    TOptions options;
    std::string input;
    std::string output;
    std::string message;
    // clang-format off
  } cases[] = {
      {"a link to the first fragment's name", "p?", {},
       [](TFakePlatform& fake) { fake.AddLink("p2", "p0"); }, 0, "", "",
       "fragment p2 is the same file as fragment p0"},
      {"directories that lead to one", "d?/part",
       [](TFakePlatform& fake) { fake.AddDirectory("d0"); fake.AddDirectory("d1"); },
       [](TFakePlatform& fake) { fake.AddLink("d2/part", "d0/part"); }, 0, "", "",
       "fragment d2/part is the same file as fragment d0/part"},
      {"asked: before the question", "p?", {},
       [](TFakePlatform& fake) { fake.AddLink("p2", "p0"); }, optInteractive, "c\nc\nc\n",
       Question(0) + Question(1), "fragment p2 is the same file as fragment p0"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string source = Bytes(3000);
    TScene scene(source);
    TFakePlatform& fake = scene.fake;
    if (c.before) c.before(fake);
    bool asked = c.options == optInteractive;
    // The third name's look: under -i each name is looked at for the
    // question and again for the fragment.
    if (c.third) fake.OnCall(TCall::LookUp, asked ? 5 : 3, [&] { c.third(fake); });
    fake.SetInput(c.input);
    scene.job.options = c.options;
    scene.job.mask = c.mask;
    EXPECT_EQ(scene.Sized(1000).Split(), (TEnd{255, c.message}));
    EXPECT_EQ(fake.Output(), c.output);
    std::string first = c.mask == "p?" ? "p0" : "d0/part";
    EXPECT_EQ(fake.Contents(first), source.substr(0, 1000));
  }
}

TEST(Guard, AnOldFragmentsOtherNamesKeepItsBytes) {
  std::string source = Bytes(3000);
  TScene scene(source);
  TFakePlatform& fake = scene.fake;
  fake.AddFile("p0", "old");
  fake.AddLink("kept", "p0");
  EXPECT_EQ(scene.Sized(1000).Split(), TEnd{});
  ExpectStretches(fake, source, {{"p0", 1000}, {"p1", 1000}, {"p2", 1000}}, {"kept"});
  EXPECT_EQ(fake.Contents("kept"), "old");
}

TEST(Guard, OlderFilesCostNoLookAndEachNameIsLookedUpOnceInTheRun) {
  std::string source = Bytes(10000);
  // A run over an older run's fragments, and one that makes them anew.
  for (bool older : {true, false}) {
    SCOPED_TRACE(older ? "older" : "new");
    TScene scene(source);
    TFakePlatform& fake = scene.fake;
    if (older)
      for (int n = 0; n < 10; ++n) fake.AddFile(Fragment(n), "old");
    EXPECT_EQ(scene.Sized(1000).Split(), TEnd{});
    // Each name's own look, and none of any other.
    EXPECT_EQ(fake.Calls(TCall::LookUp), 10);
    // The source's size, asked anew at its end; nothing of the fragments.
    EXPECT_EQ(fake.Calls(TCall::Describe), 2);
    EXPECT_EQ(fake.Calls(TCall::CreateFragment), 10);
  }

  // Files that turn up while the run goes on may be its own: the names
  // written before are looked up, each once, however many turn up.
  TScene scene(source);
  TFakePlatform& fake = scene.fake;
  for (int n : {4, 6, 9})
    fake.OnCall(TCall::CreateFragment, n + 1, [&fake, n] { fake.AddFile(Fragment(n), "new"); });
  EXPECT_EQ(scene.Sized(1000).Split(), TEnd{});
  // Each name's own look, the looks again at the three names found taken
  // when the fragments took them, and p0 .. p8 once each.
  EXPECT_EQ(fake.Calls(TCall::LookUp), 10 + 3 + 9);
  std::string joined;
  for (int n = 0; n < 10; ++n) joined += fake.Contents(Fragment(n));
  EXPECT_EQ(joined, source);
}

// Volumes whose numbers cannot be trusted, and one whose change times are
// no change times.
constexpr std::uint64_t kFuse = 2;    // exFAT or FAT through FUSE
constexpr std::uint64_t kMerged = 3;  // an overlay's merged directory
constexpr std::uint64_t kUpper = 4;   // its upper layer, a tmpfs
constexpr std::uint64_t kFat = 5;     // the kernel's msdos or exfat
const TVolumeRules kFuseRules{false, false, true, true};
const TVolumeRules kOverlayRules{false, false, false, false};
const TVolumeRules kTmpfsRules{true, true, false, true};
const TVolumeRules kFatRules{true, false, true, true};

void SetVolumes(TFakePlatform& fake) {
  fake.SetVolumeRules(kFuse, kFuseRules);
  fake.SetVolumeRules(kMerged, kOverlayRules);
  fake.SetVolumeRules(kUpper, kTmpfsRules);
  fake.SetVolumeRules(kFat, kFatRules);
}

TFakePlatform::TNode& AddFileOn(TFakePlatform& fake, std::uint64_t volume, const std::string& name,
                                std::string data) {
  TFakePlatform::TNode& node = fake.AddFile(name, std::move(data));
  node.id.volume = volume;
  return node;
}

TEST(Guard, ANameOfTheSourceThatNumbersCannotTellIsTheSource) {
  const struct {
    std::string what;
    std::string source;  // the name given on the command line
    std::string file;    // the file's own name
    std::string alias;   // the fragment's name in other letters, or through a link
    std::string outPath;
    std::string mask;
    // clang-format off
  } cases[] = {
      {"Latin-1", "ex/\xC3\x89" "0", "ex/\xC3\x89" "0", "ex/\xC3\xA9" "0", "ex", "\xC3\xA9?"},
      {"Latin Extended-A", "ex/\xC5\x90" "0", "ex/\xC5\x90" "0", "ex/\xC5\x91" "0", "ex", "\xC5\x91?"},
      {"Greek", "ex/\xCF\x83" "0", "ex/\xCF\x83" "0", "ex/\xCE\xA3" "0", "ex", "\xCE\xA3?"},
      {"Cyrillic", "ex/\xD0\x96" "0", "ex/\xD0\x96" "0", "ex/\xD0\xB6" "0", "ex", "\xD0\xB6?"},
      {"a directory in other letters", "ex/data0.bin", "ex/data0.bin", "EX/data0.bin", "EX",
       "data?.bin"},
      {"the source through a link", "srclink", "ex/data0.bin", "ex/DATA0.BIN", "ex", "DATA?.BIN"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakePlatform fake;
    SetVolumes(fake);
    fake.AddDirectory("ex");
    fake.AddDirectory("EX");
    std::string source = Bytes(3000);
    AddFileOn(fake, kFuse, c.file, source);
    if (c.source != c.file) fake.AddLink(c.source, c.file, true);
    fake.AddAlias(c.alias, c.file);
    TSplitJob job = Job(c.source, c.mask, 1000);
    job.outPath = c.outPath;
    EXPECT_EQ(Split(fake, job),
              (TEnd{255, "fragment " + c.alias + " is the source file " + c.source}));
    EXPECT_EQ(fake.Output(), "");
    EXPECT_EQ(fake.Contents(c.file), source);
  }
}

TEST(Guard, AnotherFileWithTheSourcesBytesAndTimesIsOverwrittenWhereNamesTellItApart) {
  // A copy under a name that differs in letter case, in another directory of
  // a volume that tells case apart; and on FUSE, where numbers lie, another
  // name in the source's directory.
  for (std::uint64_t volume : {std::uint64_t{1}, kFuse}) {
    SCOPED_TRACE(volume);
    TFakePlatform fake;
    SetVolumes(fake);
    std::string source = Bytes(1000);
    std::string name = volume == 1 ? "a/DATA0.BIN" : "a/src.bin";
    std::string copy = volume == 1 ? "b/data0.bin" : "a/data0.bin";
    AddFileOn(fake, volume, name, source).times.lastWrite = {1000, 5};
    AddFileOn(fake, volume, copy, source).times.lastWrite = {1000, 5};
    EXPECT_EQ(Split(fake, Job(name, copy, 1000)), TEnd{}) << fake.Output();
    EXPECT_EQ(fake.Contents(copy), source);
    EXPECT_EQ(fake.Contents(name), source);
  }
}

TEST(Guard, OverlayLayersShowOneFileOnTwoVolumes) {
  const struct {
    std::string what;
    std::string source;
    std::string view;  // the source's file as the other volume shows it
    std::uint64_t sourceVolume;
    std::uint64_t viewVolume;
    // clang-format off
  } cases[] = {
      {"the source merged, a fragment in the upper layer", "merged/part0", "upper/part0",
       kMerged, kUpper},
      {"the source in the upper layer, a fragment merged", "upper/part0", "merged/part0",
       kUpper, kMerged},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakePlatform fake;
    SetVolumes(fake);
    std::string source = Bytes(3000);
    AddFileOn(fake, c.sourceVolume, c.source, source);
    fake.AddView(c.view, c.source, c.viewVolume);
    std::string dir = c.view.substr(0, c.view.find('/'));
    fake.AddDirectory(dir);
    TSplitJob job = Job(c.source, "part?", 1000);
    job.outPath = dir;
    EXPECT_EQ(Split(fake, job),
              (TEnd{255, "fragment " + c.view + " is the source file " + c.source}));
    EXPECT_EQ(fake.Output(), "");
    EXPECT_EQ(fake.Contents(c.source), source);
  }

  // Near misses in the other layer: other files of the source's time that
  // differ in a sampled page or in size alone, and one with the source's
  // bytes and another time.
  const struct {
    std::string what;
    std::string source;
    std::string other;
    std::int64_t otherTime;
    // clang-format off
  } misses[] = {
      {"other bytes in the first page", Bytes(20000), std::string(Bytes(20000)).replace(0, 1, "?"), 500},
      {"other bytes in the middle", Bytes(20000), std::string(Bytes(20000)).replace(8192, 1, "?"), 500},
      {"other bytes in the last page", Bytes(20000), std::string(Bytes(20000)).replace(19999, 1, "?"), 500},
      {"zeros, more of them", std::string(20000, '\0'), std::string(30000, '\0'), 500},
      {"the source's first bytes, newer", Bytes(30000), Bytes(20000), 503},
      {"the same bytes, 3 s apart", Bytes(20000), Bytes(20000), 503},
  };
  // clang-format on
  for (const auto& c : misses) {
    SCOPED_TRACE(c.what);
    TFakePlatform fake;
    SetVolumes(fake);
    fake.AddDirectory("upper");
    AddFileOn(fake, kMerged, "merged/part0", c.source).times.lastWrite = {500, 0};
    AddFileOn(fake, kUpper, "upper/part0", c.other).times.lastWrite = {c.otherTime, 0};
    TSplitJob job = Job("merged/part0", "part?", 10000);
    job.outPath = "upper";
    EXPECT_EQ(Split(fake, job), TEnd{}) << fake.Output();
    EXPECT_EQ(fake.Contents("upper/part0"), c.source.substr(0, 10000));
  }

  // An earlier fragment reached through both: the second name shows the
  // first fragment's file once it is written.
  std::string source = Bytes(3000);
  TScene scene(source);
  TFakePlatform& fake = scene.fake;
  SetVolumes(fake);
  fake.AddDirectory("sub0");
  fake.AddDirectory("sub1");
  fake.SetDirectoryVolume("sub0/", kMerged);
  fake.OnCall(TCall::Close, 1, [&] {
    // Written, and now shown by the other layer too.
    EXPECT_EQ(fake.Contents("sub0/x"), source.substr(0, 1000));
    fake.AddView("sub1/x", "sub0/x", kUpper);
  });
  scene.job.options = optVerbose;
  scene.job.mask = "sub?/x";
  EXPECT_EQ(scene.Sized(1000).Split(),
            (TEnd{255, "fragment sub1/x is the same file as fragment sub0/x"}));
  EXPECT_EQ(fake.Output(), "writing 1000 bytes to sub0/x... ok\n");
  EXPECT_EQ(fake.Contents("sub0/x"), source.substr(0, 1000));
  EXPECT_EQ(fake.Names(), (std::vector<std::string>{"src", "sub0/x", "sub1/x"}));
}

std::string OneByteChanged(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 1);
  return bytes;
}

// A found file that only its content tells from the source may be the
// source as a look saw it before it grew (through another view of it): then
// it is the source's first bytes, no newer. An old first fragment stamped by
// -k is that too, and is refused where nothing else tells; where names tell,
// it is overwritten.
TEST(Guard, AFileThatMayBeTheSourceBeforeItGrewIsNeverTouched) {
  const struct {
    std::string what;
    std::uint64_t sourceVolume;
    std::uint64_t volume;  // the found file's
    std::string found;
    std::int64_t time;
    int status;  // 255: refused
    // clang-format off
  } cases[] = {
      {"in the other layer", kMerged, kUpper, Bytes(30000).substr(0, 20000), 500, 255},
      {"in the other layer, within 2 s", kMerged, kUpper, Bytes(30000).substr(0, 20000), 502, 255},
      {"in the other layer, 3 s newer", kMerged, kUpper, Bytes(30000).substr(0, 20000), 503, 0},
      {"in the other layer, other bytes", kMerged, kUpper,
       OneByteChanged(Bytes(30000).substr(0, 20000), 10000), 500, 0},
      {"exFAT through FUSE, names apart", kFuse, kFuse, Bytes(30000).substr(0, 20000), 500, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakePlatform fake;
    SetVolumes(fake);
    std::string source = Bytes(30000);
    AddFileOn(fake, c.sourceVolume, "merged/part0", source).times.lastWrite = {500, 0};
    fake.AddDirectory("out");
    AddFileOn(fake, c.volume, "out/part0", c.found).times.lastWrite = {c.time, 0};
    fake.SetDirectoryVolume("out/", c.volume);
    TSplitJob job = Job("merged/part0", "part?", 10000);
    job.outPath = "out";
    const TEnd refused{255,
                       "fragment out/part0 may be the source file merged/part0 seen before it "
                       "grew: it holds the source's first 20000 bytes, and nothing on its volume "
                       "tells the two apart (remove it to go on)"};
    EXPECT_EQ(Split(fake, job), c.status == 255 ? refused : TEnd{}) << fake.Output();
    EXPECT_EQ(fake.Output(), "");
    EXPECT_EQ(fake.Contents("merged/part0"), source);
    if (c.status == 255) {
      EXPECT_EQ(fake.Contents("out/part0"), c.found);
    } else {
      EXPECT_EQ(fake.Contents("out/part0"), source.substr(0, 10000));
    }
  }
}

// The source renamed to a fragment's name while a question waits, on a
// volume whose numbers lie: its name is taken as it is now, and a file found
// at a fragment's name is guarded again once the operator has answered.
TEST(Guard, TheSourceRenamedWhileAQuestionWaitsIsStillTheSource) {
  for (bool before : {false, true}) {
    SCOPED_TRACE(before ? "renamed before the question" : "renamed while it waits");
    TFakePlatform fake;
    SetVolumes(fake);
    std::string source = Bytes(3000);
    fake.AddDirectory("ex");
    fake.SetDirectoryVolume("ex/", kFuse);
    AddFileOn(fake, kFuse, "ex/a.bin", source);
    // Asked about, then the source takes its name.
    AddFileOn(fake, kFuse, "ex/p2", "old");
    fake.SetInput("c\nc\no\n");
    // The look for fragment 2's question (each name is looked at for its
    // question and for its fragment), or that question's text.
    fake.OnCall(before ? TCall::LookUp : TCall::WriteOut, before ? 5 : 3, [&fake] {
      fake.RemoveFile("ex/p2");
      fake.Rename("ex/a.bin", "ex/p2", true);
    });
    TSplitJob job = Job("ex/a.bin", "p?", 1000);
    job.outPath = "ex";
    job.options = optInteractive;
    EXPECT_EQ(Split(fake, job), (TEnd{255, "fragment ex/p2 is the source file ex/a.bin"}))
        << fake.Output();
    EXPECT_EQ(fake.Contents("ex/p2"), source);
  }
}

// Where numbers lie, an earlier fragment is known by the name the system
// resolved for it, or, where it had a second name when the guard learned of
// it, by its content.
TEST(Guard, AnEarlierFragmentIsKnownByItsNameOrWithTwoNamesByItsContent) {
  for (bool second : {false, true}) {
    SCOPED_TRACE(second ? "p0 had a second name" : "a link to p0");
    std::string source = Bytes(3000);
    TScene scene(source);
    TFakePlatform& fake = scene.fake;
    SetVolumes(fake);
    fake.AddDirectory("ex");
    fake.SetDirectoryVolume("ex/", kFuse);
    // An old p1, whose look makes the guard learn of p0.
    AddFileOn(fake, kFuse, "ex/p1", "old");
    if (second) fake.OnCall(TCall::LookUp, 2, [&fake] { fake.AddLink("ex/other", "ex/p0"); });
    // When p2 is looked at: a name of p0's file with a number of its own.
    fake.OnCall(TCall::LookUp, 4, [&fake, second] {
      if (second) {
        fake.RemoveFile("ex/other");
        fake.AddAlias("ex/p2", "ex/p0");
      } else {
        fake.AddSymlink("ex/p2", "ex/p0", true);
      }
    });
    scene.job.outPath = "ex";
    EXPECT_EQ(scene.Sized(1000).Split(),
              (TEnd{255, "fragment ex/p2 is the same file as fragment ex/p0"}));
    EXPECT_EQ(fake.Output(), "");
    EXPECT_EQ(fake.Contents("ex/p0"), source.substr(0, 1000));
  }
}

// Where no name resolves (no /proc), content alone tells an earlier
// fragment that had a second name, and the refusal says what would tell.
TEST(Guard, AnEarlierFragmentKnownByContentAloneSaysWhatWouldTell) {
  std::string source = Bytes(4000);
  TScene scene(source);
  TFakePlatform& fake = scene.fake;
  SetVolumes(fake);
  fake.ResolveNoNames();
  fake.AddDirectory("ex");
  fake.SetDirectoryVolume("ex/", kFuse);
  // An old p2, whose look makes the guard learn of p1 while it has a second
  // name; then p3 is another name of p1's file with a number of its own.
  AddFileOn(fake, kFuse, "ex/p2", "old");
  fake.OnCall(TCall::LookUp, 3, [&fake] { fake.AddLink("ex/other", "ex/p1"); });
  fake.OnCall(TCall::LookUp, 6, [&fake] {
    fake.RemoveFile("ex/other");
    fake.AddAlias("ex/p3", "ex/p1");
  });
  scene.job.outPath = "ex";
  EXPECT_EQ(scene.Sized(1000).Split(),
            (TEnd{255,
                  "fragment ex/p3 is the same file as fragment ex/p1 by size, time and content: "
                  "names cannot be resolved without /proc (mount proc on /proc)"}));
  EXPECT_EQ(fake.Output(), "");
  EXPECT_EQ(fake.Contents("ex/p1"), source.substr(1000, 1000));
}

TEST(Guard, AnOverlayShowsOnlyTheFilesOfItsLayers) {
  // A one-fragment run with -k makes the source's exact copy: on an overlay
  // whose layers are known, a source outside all of them is not the copy.
  const struct {
    std::string what;
    std::string source;
    bool layersKnown;
    bool secondName;
    bool resolves;
    int status;
    // clang-format off
  } cases[] = {
      {"the source beside the layers", "src/small.bin", true, false, true, 0},
      {"the source in a layer", "upper/in/small.bin", true, false, true, 255},
      {"a directory beside a layer's, in other letters", "LOWER/small.bin", true, false, true, 0},
      {"layers unknown", "src/small.bin", false, false, true, 255},
      {"the source of a second name, which may lie in a layer", "src/small.bin", true, true, true, 255},
      {"the source's name not resolved", "src/small.bin", true, false, false, 255},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakePlatform fake;
    SetVolumes(fake);
    TVolumeRules overlay = kOverlayRules;
    if (c.layersKnown)
      overlay.layers = std::make_shared<const std::vector<std::string>>(
          std::vector<std::string>{"/lower", "/upper"});
    fake.SetVolumeRules(kMerged, overlay);
    std::string source = Bytes(3000);
    fake.AddFile(c.source, source).times.lastWrite = {10, 0};
    if (c.secondName) fake.AddLink("other", c.source);
    AddFileOn(fake, kMerged, "out/small.frag0.bin", source).times.lastWrite = {10, 0};
    fake.AddDirectory("out");
    fake.SetDirectoryVolume("out/", kMerged);
    if (!c.resolves) fake.Fail(TCall::Resolve, 2);
    // The mask the front end gives small.bin.
    TSplitJob job = Job(c.source, "small.frag?.bin");
    job.outPath = "out";
    job.options = optKeepTime;
    EXPECT_EQ(Split(fake, job).status, c.status) << fake.Output();
    EXPECT_EQ(fake.Contents(c.source), source);
  }
}

TEST(Guard, WhereChangeTimesAreNoneEveryExistingFragmentNameIsCompared) {
  // Stamped fragments (-k) on FAT and exFAT look as old as the source: a
  // later name that leads to an earlier fragment's file is still caught.
  const struct {
    std::string what;
    TStyle style;
    std::uint64_t volume;
    std::string source;
    std::string mask;  // as the front end gives it: big.zip's own by default
    std::string link;  // made as the fragment of serial 1 is opened
    std::string earlier;
    // clang-format off
  } cases[] = {
      {"linked directories, kernel exfat", TStyle::Posix, kFat, "src", "sub?/x", "sub1/x", "sub0/x"},
      {"linked directories, exFAT through FUSE", TStyle::Posix, kFuse, "src", "sub?/x", "sub1/x",
       "sub0/x"},
      {"msdos keeps 8.3 names: both are BIG.FRA", TStyle::Posix, kFat, "big.zip", "big.frag?.zip",
       "big.frag1.zip", "big.frag0.zip"},
      {"Windows, an exFAT drive", TStyle::Windows, 9, "src", "d?\\..\\f.bin", "d1\\..\\f.bin",
       "d0\\..\\f.bin"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakePlatform fake(c.style);
    SetVolumes(fake);
    fake.SetVolumeRules(9, WindowsVolumeRules("exFAT", false));
    std::string source = Bytes(3000);
    AddFileOn(fake, c.volume, c.source, source).times.lastWrite = {10, 0};
    fake.OnCall(TCall::CreateFragment, 1,
                [&fake, &c] { AddFileOn(fake, c.volume, c.earlier, ""); });
    fake.OnCall(TCall::CreateFragment, 2, [&fake, &c] { fake.AddLink(c.link, c.earlier); });
    TSplitJob job = Job(c.source, c.mask, 1000);
    job.options = optKeepTime;
    EXPECT_EQ(Split(fake, job),
              (TEnd{255, "fragment " + c.link + " is the same file as fragment " + c.earlier}));
    EXPECT_EQ(fake.Output(), "");
    EXPECT_EQ(fake.Contents(c.earlier), source.substr(0, 1000));
  }

  // A second run with -k over the first run's fragments of a source of
  // zeros: the names tell the fragments apart, and where the system
  // resolves none (no /proc), the first may be the source before it grew,
  // and the refusal says what would tell.
  for (bool resolves : {true, false}) {
    SCOPED_TRACE(resolves ? "names resolved" : "no names");
    TFakePlatform fake;
    SetVolumes(fake);
    std::string zeros(3000, '\0');
    AddFileOn(fake, kFuse, "ex/zeros", zeros).times.lastWrite = {10, 0};
    for (int n = 0; n < 3; ++n)
      AddFileOn(fake, kFuse, Fragment(n, "ex/p"), zeros.substr(0, 1000)).times.lastWrite = {10, 0};
    fake.AddDirectory("ex");
    fake.SetDirectoryVolume("ex/", kFuse);
    if (!resolves) fake.ResolveNoNames();
    TSplitJob job = Job("ex/zeros", "p?", 1000);
    job.outPath = "ex";
    job.options = optKeepTime;
    const TEnd refused{255,
                       "fragment ex/p0 may be the source file ex/zeros seen before it grew: it "
                       "holds the source's first 1000 bytes, and names cannot be resolved without "
                       "/proc (mount proc on /proc, or remove it to go on)"};
    EXPECT_EQ(Split(fake, job), resolves ? TEnd{} : refused);
    EXPECT_EQ(fake.Output(), "");
    if (resolves) {
      EXPECT_EQ(fake.Calls(TCall::ReadAt), 0);
    }
  }
  // A file's own number tells without names: nothing more is said.
  TFakePlatform fake;
  SetVolumes(fake);
  fake.ResolveNoNames();
  AddFileOn(fake, kFuse, "ex/src", Bytes(3000));
  fake.AddDirectory("ex");
  fake.AddLink("ex/p0", "ex/src");
  TSplitJob job = Job("ex/src", "p?", 1000);
  job.outPath = "ex";
  EXPECT_EQ(Split(fake, job), (TEnd{255, "fragment ex/p0 is the source file ex/src"}));
  EXPECT_EQ(fake.Output(), "");
}

TEST(Guard, WhereNamesCannotTellTheContentDecides) {
  // On exFAT through FUSE: a fragment name that is a link to another copy of
  // the source is that copy, which the names tell apart from the source; a
  // name the system cannot resolve leaves it to size, time and bytes.
  const struct {
    std::string what;
    bool resolves;
    int status;
    // clang-format off
  } cases[] = {
      {"a link to a copy, resolved", true, 0},
      {"a link to a copy, not resolved", false, 255},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakePlatform fake;
    SetVolumes(fake);
    std::string source = Bytes(1000);
    AddFileOn(fake, kFuse, "ex/a", source).times.lastWrite = {9, 0};
    AddFileOn(fake, kFuse, "ex/b", source).times.lastWrite = {9, 0};
    fake.AddLink("ex/p0", "ex/b", true);
    fake.AddDirectory("ex");
    if (!c.resolves) {
      fake.Fail(TCall::Resolve, 5);
      fake.Fail(TCall::ResolveDirectory, 5);
    }
    TSplitJob job = Job("ex/a", "p?", 1000);
    job.outPath = "ex";
    const TEnd refused{255, "fragment ex/p0 is the source file ex/a"};
    EXPECT_EQ(Split(fake, job), c.status == 255 ? refused : TEnd{}) << fake.Output();
    EXPECT_EQ(fake.Output(), "");
    EXPECT_EQ(fake.Contents("ex/a"), source);
  }
}

TEST(Guard, WhereNumbersLieEachWrittenNameIsStillLookedUpOnceInTheRun) {
  // A re-run over an older run's fragments on exFAT through FUSE: every
  // fragment name is compared, by the names the system resolves.
  std::string source = Bytes(10000);
  TScene scene(source);
  TFakePlatform& fake = scene.fake;
  SetVolumes(fake);
  fake.AddDirectory("ex");
  fake.SetDirectoryVolume("ex/", kFuse);
  for (int n = 0; n < 10; ++n) AddFileOn(fake, kFuse, Fragment(n, "ex/p"), "older");
  scene.job.outPath = "ex";
  EXPECT_EQ(scene.Sized(1000).Split(), TEnd{}) << fake.Output();
  // p0 .. p9 are looked at once as found, and p0 .. p8 once as written
  // before; their directory is resolved once; no content is read.
  EXPECT_EQ(fake.Calls(TCall::LookUp), 10 + 9);
  EXPECT_EQ(fake.Calls(TCall::ResolveDirectory), 1);
  EXPECT_EQ(fake.Calls(TCall::Resolve) + fake.Calls(TCall::OpenToLook), 0);
  EXPECT_EQ(fake.Calls(TCall::ReadAt), 0);
  std::string joined;
  for (int n = 0; n < 10; ++n) joined += fake.Contents(Fragment(n, "ex/p"));
  EXPECT_EQ(joined, source);
}

TEST(Guard, ASkippedFragmentIsNoneOfTheFragmentsWritten) {
  // p2 is another name of the old p0, which the operator skipped: not a
  // fragment of this run, so it is asked about and overwritten.
  std::string source = Bytes(3000);
  TScene scene(source);
  TFakePlatform& fake = scene.fake;
  fake.AddFile("p0", "old");
  fake.AddLink("p2", "p0");
  fake.SetInput("s\nc\no\n");
  scene.job.options = optInteractive;
  EXPECT_EQ(scene.Sized(1000).Split(), TEnd{}) << fake.Output();
  EXPECT_EQ(fake.Output(), Exists("p0") + Question(1) + Exists("p2"));
  EXPECT_EQ(fake.Contents("p1"), source.substr(1000, 1000));
  EXPECT_EQ(fake.Contents("p2"), source.substr(2000, 1000));
}

TEST(Guard, AFileNumberCountsOnlyOnItsOwnVolume) {
  // Files of another volume that carry the number of the source, of a
  // fragment written before or of standard output are other files.
  std::string source = Bytes(4000);
  TScene scene(source);
  TFakePlatform& fake = scene.fake;
  const std::uint64_t sourceIndex = scene.source.id.index;
  const std::uint64_t outputIndex = fake.AddFile("out.log").id.index;
  fake.SetStandardOutput("out.log");
  constexpr std::uint64_t kOther = 7;
  fake.OnCall(TCall::CreateFragment, 2,
              [&] { AddFileOn(fake, kOther, "p1", "old").id.index = sourceIndex; });
  fake.OnCall(TCall::CreateFragment, 3,
              [&] { AddFileOn(fake, kOther, "p2", "old").id.index = fake.Node("p0").id.index; });
  fake.OnCall(TCall::CreateFragment, 4,
              [&] { AddFileOn(fake, kOther, "p3", "old").id.index = outputIndex; });
  EXPECT_EQ(scene.Sized(1000).Split(), TEnd{}) << fake.Output();
  for (int n = 0; n < 4; ++n)
    EXPECT_EQ(fake.Contents(Fragment(n)), source.substr(1000 * n, 1000)) << n;
  EXPECT_EQ(fake.Contents("out.log"), "");
  EXPECT_EQ(fake.Contents("src"), source);
}

TEST(Guard, StandardOutputIsNoFragment) {
  // The shell made the file before the run.
  std::string source = Bytes(100);
  TScene scene(source);
  TFakePlatform& fake = scene.fake;
  fake.AddFile("p1");
  fake.SetStandardOutput("p1");
  scene.job.options = optVerbose;
  EXPECT_EQ(scene.Sized(40).Split(), (TEnd{255, "fragment p1 is standard output"}));
  const std::string shown = "writing 40 bytes to p0... ok\n";
  EXPECT_EQ(fake.Output(), shown);
  EXPECT_EQ(fake.Contents("p1"), shown);
  EXPECT_EQ(fake.Contents("p0"), source.substr(0, 40));
  EXPECT_EQ(fake.ErrorOutput(), "");
}

}  // namespace
}  // namespace fendo::test
