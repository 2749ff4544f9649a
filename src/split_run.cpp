#include "split_run.h"

#include <algorithm>
#include <optional>

#include "FendoLib.h"
#include "fragment_guard.h"
#include "platform/line_reader.h"
#include "platform/volume_rules.h"
#include "source_stream.h"

namespace fendo {

namespace {

// A fragment that keeps failing is tried so many times at most.
constexpr int kMostRepeats = 100;
constexpr int kMostScriptedRepeats = 3;

// What one try at a fragment came to: the bytes it was to take and took.
struct TStretch {
  std::int64_t size;
  std::int64_t got;
};

// What a name leads to that no fragment may be written to, as the refusal
// says it; nothing where a fragment was opened.
const char* Refusal(TFragmentOpen found) {
  switch (found) {
    case TFragmentOpen::Fifo:
      return " is a FIFO";
    case TFragmentOpen::BlockDevice:
      return " is a block device";
    case TFragmentOpen::Device:
      return " is a device";
    default:
      return nullptr;
  }
}

class TSplitRun {
 public:
  TSplitRun(TPlatform& platform, std::string fileName, TOptions options,
            const TFragSizeList& sizeList)
      : FPlatform(platform),
        FFileName(std::move(fileName)),
        FOptions(options),
        FSizeList(sizeList),
        FInput(platform, platform.Style()) {}

  void Run(std::string outPath, const std::string& mask, std::int32_t firstNumber);

 private:
  bool Has(TOption option) const { return (FOptions & option) != 0; }
  void DecomposeMask(const std::string& outPath, const std::string& mask);
  void OpenSource(std::int64_t firstNumber);
  std::string FragmentName(std::int64_t n) const;
  std::optional<std::int64_t> FragmentSize(std::int64_t n, const std::string& name, bool writing);
  char Confirm(const std::string& name, std::int64_t n);
  std::optional<std::int64_t> SkipSize(std::int64_t n, const std::string& name);
  std::optional<TStretch> WriteFragment(const std::string& name, std::int64_t size, bool overwrite);
  TErrorCode OpenForWriting(const std::string& name, bool overwrite, TFileHandle& fragment,
                            bool& kept, bool& open);
  TErrorCode LargestFile(const std::string& directory, std::int64_t& bytes);
  TErrorCode Fit(TFileHandle fragment, std::int64_t& count);
  void RefuseOverLargest(const std::string& name, std::int64_t count);
  std::string Discard(TFileHandle fragment);
  std::optional<TStretch> Trouble(const std::string& name, TErrorCode code, std::int64_t start,
                                  const std::string& leftBehind);
  void Complain(TErrorCode code, const std::string& message, bool mendable,
                const std::string& leftBehind = "");
  void ShowFailure(const std::string& message, const std::string& leftBehind);
  std::int64_t PassFragment(std::int64_t size);
  bool SourceAtEnd();
  TEntry LookUpFragment(const std::string& name);
  void Progress(std::int64_t count, const std::string& name);
  void CaptureTimes();
  void CheckCreate(const std::string& name, TErrorCode code);
  [[noreturn]] void ReadFailed(TErrorCode code, const std::string& leftBehind = "");

  TPlatform& FPlatform;
  const std::string FFileName;
  const TOptions FOptions;
  const TFragSizeList& FSizeList;
  TLineReader FInput;
  std::string FPrefix;
  std::string FSuffix;
  std::size_t FDigits = 0;
  TFileTimes FTimes;
  bool FHaveTimes = false;
  TFileHandle FSourceFile = 0;
  TFileInfo FSourceInfo;
  std::optional<TSourceStream> FSource;
  std::optional<TFragmentGuard> FGuard;
  // The failure that made the operator try the fragment again, if any: an
  // abort then ends with it.
  TErrorCode FTrouble = 0;
  // How often the fragment failed in a row, and how often in a row the
  // answer that tried it was waiting in the input before the question came.
  int FRepeats = 0;
  int FScriptedRepeats = 0;
  bool FAnswerWaiting = false;
  // The largest file of the last directory measured, for a run without
  // questions.
  std::string FLargestIn;
  std::optional<std::int64_t> FLargest;
};

void TSplitRun::Run(std::string outPath, const std::string& mask, std::int32_t firstNumber) {
  // Before the source is opened, so that reading it does not change the
  // access time that is copied.
  if (Has(optKeepTime)) CaptureTimes();
  TStyle style = FPlatform.Style();
  if (!outPath.empty() && !IsDirectorySeparator(outPath.back(), style))
    outPath += DirectorySeparator(style);
  DecomposeMask(outPath, mask);
  OpenSource(firstNumber);

  for (std::int64_t n = firstNumber;; ++n) {
    std::string name = FragmentName(n);
    // A default size of 0 takes no bytes, for any number of serials.
    if (!Has(optAuto) && FSizeList.DefaultsToZero(n) && !SourceAtEnd())
      Fatal(FPlatform, 255, "fragment size 0 never gets through " + FFileName);
    std::optional<TStretch> done;
    // A file that turns up after the question, on a medium inserted while
    // it waited, is asked about in turn: only the operator's "o" overwrites.
    // So is every fragment that its medium could not take.
    while (!done) {
      char answer = Has(optInteractive) ? Confirm(name, n) : 'O';
      if (answer == 'S') {
        if (std::optional<std::int64_t> size = SkipSize(n, name)) {
          done = TStretch{*size, PassFragment(*size)};
          FGuard->Skipped(n);
        }
      } else if (std::optional<std::int64_t> size = FragmentSize(n, name, true)) {
        done = WriteFragment(name, *size, answer == 'O');
        if (done) FGuard->Written(n);
      }
    }
    FTrouble = 0;
    FRepeats = FScriptedRepeats = 0;
    if (done->got != done->size || SourceAtEnd()) break;
  }
  // Nothing was written to the source, so its close cannot lose data.
  FPlatform.Close(FSourceFile);
}

void TSplitRun::DecomposeMask(const std::string& outPath, const std::string& mask) {
  FPrefix = outPath;
  std::size_t first = mask.find('?');
  // Without a placeholder the serial number alone names each fragment.
  if (first == std::string::npos) return;
  std::size_t behind = std::min(mask.find_first_not_of('?', first), mask.size());
  FPrefix += mask.substr(0, first);
  FSuffix = mask.substr(behind);
  FDigits = behind - first;
}

void TSplitRun::OpenSource(std::int64_t firstNumber) {
  if (TErrorCode code = FPlatform.OpenSource(FFileName, FSourceFile, FSourceInfo))
    Fatal(FPlatform, code, "cannot open file " + FFileName + ErrorText(code));
  FSource.emplace(FPlatform, FSourceFile, FSourceInfo);
  FGuard.emplace(FPlatform, FFileName, FSourceFile, FSourceInfo, firstNumber,
                 [this](std::int64_t n) { return FragmentName(n); });
}

std::string TSplitRun::FragmentName(std::int64_t n) const {
  std::string digits = NumberToStr(n);
  if (digits.size() < FDigits) digits.insert(0, FDigits - digits.size(), '0');
  return FPrefix + digits + FSuffix;
}

// Nothing where the fragment cannot be written now: the operator was told
// why and is asked again.
std::optional<std::int64_t> TSplitRun::FragmentSize(std::int64_t n, const std::string& name,
                                                    bool writing) {
  if (!Has(optAuto)) return FSizeList.GetSize(n);
  // The fragment's own directory: the mask may lead onto another volume.
  std::string directory = PathOf(name, FPlatform.Style());
  std::int64_t free = 0;
  std::int64_t largest = 0;
  TErrorCode code = FPlatform.FreeSpace(directory, free);
  if (code == 0) code = LargestFile(directory, largest);
  if (code != 0) {
    // A drive without its medium, say: an operator can put one in.
    Complain(
        code,
        "cannot measure free space of " + (directory.empty() ? "." : directory) + ErrorText(code),
        Has(optInteractive));
    return std::nullopt;
  }
  free = std::min(free, largest);
  if (std::optional<std::int64_t> size = FSource->KnownSize()) free = std::min(free, *size);
  if (writing && free == 0 && !SourceAtEnd()) {
    // Only an operator can make room; without one the run would never end.
    Trouble(name, FPlatform.DiskFullCode(), FSource->Consumed(), "");
    return std::nullopt;
  }
  return free;
}

// The operator's answer for fragment n: 'C', 'S' or 'O'.
char TSplitRun::Confirm(const std::string& name, std::int64_t n) {
  std::optional<char> answer;
  TEntry found = LookUpFragment(name);
  FAnswerWaiting = FInput.Waiting();
  if (found.kind == TEntryKind::File) {
    FGuard->Check(name, found.info, found.link);
    answer = AskLetter(FPlatform, FInput, "OAS",
                       name + " already exists. (o)verwrite, (a)bort, (s)kip?");
    if (answer == 'O') FPlatform.RemoveFile(name);
  } else {
    answer = AskLetter(FPlatform, FInput, "CSA",
                       "(c)ontinue with, (s)kip fragment " + NumberToStr(n) + " or (a)bort?");
  }
  // The end of the input is taken as an abort: nobody is left to answer.
  if (!answer || answer == 'A') FPlatform.Exit(FTrouble != 0 ? ExitStatusOf(FTrouble) : 253);
  // The operator may have changed the medium.
  FSource->NewMedium();
  FGuard->NewMedium();
  return *answer;
}

// Under -a the file of a fragment written before tells its stretch, so that
// a run can be resumed on the media it filled: the medium in the drive
// when the operator answered, which may not be the one asked about.
std::optional<std::int64_t> TSplitRun::SkipSize(std::int64_t n, const std::string& name) {
  if (Has(optAuto))
    if (TEntry entry = LookUpFragment(name); entry.kind == TEntryKind::File) return entry.info.size;
  return FragmentSize(n, name, false);
}

// The fragment opened for writing and empty; kept where a file is there
// that may not be overwritten; open where a failure leaves the fragment
// open, to be discarded. A file this run fills (not a device that a link
// leads to) is claimed: an interruption or a failure removes it.
TErrorCode TSplitRun::OpenForWriting(const std::string& name, bool overwrite, TFileHandle& fragment,
                                     bool& kept, bool& open) {
  TFragmentOpen found = TFragmentOpen::Created;
  TFileInfo info;
  TErrorCode opened = FPlatform.OpenFragment(name, FSourceInfo.permissions, fragment, found, info);
  if (opened != 0) {
    // A file the user may not write may still be the source.
    if (TEntry entry = LookUpFragment(name); entry.kind != TEntryKind::Missing)
      FGuard->Check(name, entry.info, entry.link);
    return opened;
  }
  if (const char* refusal = Refusal(found)) Fatal(FPlatform, 255, "fragment " + name + refusal);
  if (found == TFragmentOpen::Created) return 0;
  // An empty file holds nothing to lose; a link to a missing file opens as
  // one.
  if (!overwrite && info.size > 0) {
    FPlatform.Close(fragment);  // opened for writing only: nothing was changed
    kept = true;
    return 0;
  }
  FGuard->Check(name, info);
  if (info.regular) FPlatform.Claim(fragment);
  // Truncating a file that is empty anyway would cost a flush on close.
  if (info.size > 0)
    if (TErrorCode code = FPlatform.Truncate(fragment, 0)) {
      open = true;
      return code;
    }
  return 0;
}

// Shrinks count to what the fragment's volume takes, and sets that much
// aside where the system can: the file system may need blocks of its own
// for the file.
TErrorCode TSplitRun::Fit(TFileHandle fragment, std::int64_t& count) {
  std::int64_t cut = 0;
  for (;;) {
    std::int64_t fit = count;
    TErrorCode code = FPlatform.Reserve(fragment, fit);
    if (code == 0) {
      count = fit;
      return 0;
    }
    if (code != FPlatform.DiskFullCode()) return code;
    // Less and less until it fits: a few tries even for a volume whose own
    // needs are large, and within 0.6% of the room for small ones.
    cut = cut == 0 ? std::max<std::int64_t>(count / 512, 1) : cut * 2;
    count = std::max<std::int64_t>(count - cut, 0);
  }
}

// A run without questions keeps the directory it wrote to: its fragments
// cost no look at the volume each. Under -i the medium may change at every
// question.
TErrorCode TSplitRun::LargestFile(const std::string& directory, std::int64_t& bytes) {
  if (!Has(optInteractive) && FLargest && FLargestIn == directory) {
    bytes = *FLargest;
    return 0;
  }
  FLargest.reset();
  TErrorCode code = FPlatform.LargestFile(directory, bytes);
  if (code == 0) {
    FLargestIn = directory;
    FLargest = bytes;
  }
  return code;
}

// A fixed size may ask for more than any file on the volume can hold (FAT:
// 4 GiB less one byte, fusefat 2 GiB less one); that ends the run before the
// fragment is created.
void TSplitRun::RefuseOverLargest(const std::string& name, std::int64_t count) {
  if (count <= kLowestLargestFile) return;
  std::int64_t largest = 0;
  CheckCreate(name, LargestFile(PathOf(name, FPlatform.Style()), largest));
  if (count > largest)
    Fatal(FPlatform, 255,
          "fragment " + name + " would hold " + NumberToStr(count) +
              " bytes, more than the largest file its volume takes (" + NumberToStr(largest) +
              " bytes)");
}

// A fragment that failed is removed: a part of its stretch would pass for a
// short last fragment. What the removal left behind is told in a line of its
// own, after the failure's; empty where nothing stays.
std::string TSplitRun::Discard(TFileHandle fragment) {
  std::string left;
  TErrorCode code = FPlatform.Discard(fragment, left);
  return code == 0 ? std::string() : "cannot remove file " + left + ErrorText(code);
}

// The operator may change the medium that failed to take a fragment and
// try again, where the source can give the bytes again; otherwise the run
// ends.
std::optional<TStretch> TSplitRun::Trouble(const std::string& name, TErrorCode code,
                                           std::int64_t start, const std::string& leftBehind) {
  bool again = Has(optInteractive) && FSource->ReturnTo(start);
  Complain(code, "cannot create file " + name + ErrorText(code), again, leftBehind);
  return std::nullopt;
}

// Ends the run with the message, or where the operator can mend what went
// wrong, shows it and leaves the question to be asked again. A fragment
// that failed 3 times in a row with every answer already waiting in the
// input (a script: `yes c |`), or 100 times in a row with an operator at the
// keys, is not tried again: the last failure ends the run. The status is the
// failure's, whatever was left behind.
void TSplitRun::Complain(TErrorCode code, const std::string& message, bool mendable,
                         const std::string& leftBehind) {
  if (mendable) {
    ++FRepeats;
    FScriptedRepeats = FAnswerWaiting ? FScriptedRepeats + 1 : 0;
    mendable = FRepeats < kMostRepeats && FScriptedRepeats < kMostScriptedRepeats;
  }
  ShowFailure(message, leftBehind);
  if (!mendable) FPlatform.Exit(ExitStatusOf(code));
  FTrouble = code;
}

void TSplitRun::ShowFailure(const std::string& message, const std::string& leftBehind) {
  ShowError(FPlatform, message);
  if (!leftBehind.empty()) ShowError(FPlatform, leftBehind);
}

std::optional<TStretch> TSplitRun::WriteFragment(const std::string& name, std::int64_t size,
                                                 bool overwrite) {
  const std::int64_t start = FSource->Consumed();
  TErrorCode readError = 0;
  std::optional<std::int64_t> expected = FSource->Expected(size, readError);
  if (readError != 0) ReadFailed(readError);
  // Cut shorter than the size known so far, say while a question waited: the
  // source has ended, and no fragment is made past its end.
  if (expected == 0 && size > 0) return TStretch{size, 0};
  if (!Has(optAuto)) RefuseOverLargest(name, expected.value_or(size));
  TFileHandle fragment = 0;
  bool kept = false;
  bool open = false;
  if (TErrorCode code = OpenForWriting(name, overwrite, fragment, kept, open))
    return Trouble(name, code, start, open ? Discard(fragment) : std::string());
  if (kept) return std::nullopt;
  auto failed = [&](TErrorCode code) { return Trouble(name, code, start, Discard(fragment)); };
  std::int64_t count = expected.value_or(size);
  if (Has(optAuto)) {
    if (TErrorCode code = Fit(fragment, count)) return failed(code);
    if (count == 0 && size > 0) return failed(FPlatform.DiskFullCode());
    // What the volume takes is the fragment's size now.
    size = std::min(size, count);
    expected = expected ? std::optional(count) : std::nullopt;
  }
  if (expected) Progress(*expected, name);
  TSourceStream::TResult result = FSource->CopyTo(fragment, count);
  // No medium can mend that; the part of the stretch goes all the same.
  if (result.readError != 0) ReadFailed(result.readError, Discard(fragment));
  // A pipe's count is known once it is read: after a failed write, what the
  // fragment took.
  if (!expected) Progress(result.got, name);
  if (result.writeError != 0) return failed(result.writeError);
  // The count shown is what the fragment holds, or no " ok" follows it.
  if (expected && Has(optVerbose) && result.got < *expected)
    Fatal(FPlatform, 255, "file " + FFileName + " changed while it was split");
  // Room set aside and not filled goes back to the volume.
  if (Has(optAuto) && result.got < count)
    if (TErrorCode code = FPlatform.Truncate(fragment, result.got)) return failed(code);
  // Stamped while open, so that the stamps are on the medium with the data.
  if (Has(optKeepTime) && FHaveTimes) FPlatform.SetFileTimes(fragment, FTimes);
  // The operator may take the medium out at the next question.
  if (Has(optInteractive))
    if (TErrorCode code = FPlatform.Flush(fragment)) return failed(code);
  if (TErrorCode code = FPlatform.Close(fragment)) return failed(code);
  if (Has(optVerbose)) WriteLine(FPlatform, " ok");
  return TStretch{size, result.got};
}

std::int64_t TSplitRun::PassFragment(std::int64_t size) {
  TSourceStream::TResult result = FSource->Pass(size);
  if (result.readError != 0) ReadFailed(result.readError);
  return result.got;
}

bool TSplitRun::SourceAtEnd() {
  TErrorCode code = 0;
  bool atEnd = FSource->AtEnd(code);
  if (code != 0) ReadFailed(code);
  return atEnd;
}

// What is at a fragment's name. A look that fails ends the run: it could
// hide the source or a fragment written before.
TEntry TSplitRun::LookUpFragment(const std::string& name) {
  TEntry entry;
  CheckCreate(name, FPlatform.LookUp(name, entry));
  return entry;
}

void TSplitRun::Progress(std::int64_t count, const std::string& name) {
  if (Has(optVerbose))
    WriteText(FPlatform, "writing " + NumberToStr(count) + " bytes to " + name + "...");
}

void TSplitRun::CaptureTimes() { FHaveTimes = FPlatform.GetFileTimes(FFileName, FTimes); }

void TSplitRun::CheckCreate(const std::string& name, TErrorCode code) {
  if (code != 0) Fatal(FPlatform, code, "cannot create file " + name + ErrorText(code));
}

void TSplitRun::ReadFailed(TErrorCode code, const std::string& leftBehind) {
  ShowFailure("cannot read file " + FFileName + ErrorText(code), leftBehind);
  FPlatform.Exit(ExitStatusOf(code));
}

}  // namespace

void SplitFile(TPlatform& platform, std::string fileName, std::string outPath, std::string mask,
               std::int32_t firstNumber, TOptions options, const TFragSizeList& sizeList) {
  TSplitRun run(platform, std::move(fileName), options, sizeList);
  run.Run(std::move(outPath), mask, firstNumber);
}

}  // namespace fendo
