#include "split_run.h"

#include <algorithm>
#include <optional>

#include "FendoLib.h"
#include "platform/line_reader.h"
#include "source_stream.h"

namespace fendo {

namespace {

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
  void OpenSource();
  std::string FragmentName(std::int64_t n) const;
  std::int64_t FragmentSize(std::int64_t n, const std::string& name);
  char Confirm(const std::string& name, std::int64_t n);
  std::optional<TFileHandle> CreateFragment(const std::string& name, bool overwrite);
  std::optional<std::int64_t> WriteFragment(const std::string& name, std::int64_t size,
                                            bool overwrite);
  std::int64_t PassFragment(std::int64_t size);
  bool SourceAtEnd();
  TEntry LookUpFragment(const std::string& name);
  void RefuseClash(const std::string& name, const TFileId& id);
  void Progress(std::int64_t count, const std::string& name);
  void CaptureTimes();
  void ApplyTimes(const std::string& name);
  void CheckCreate(const std::string& name, TErrorCode code);
  [[noreturn]] void ReadFailed(TErrorCode code);

  TPlatform& FPlatform;
  const std::string FFileName;
  const TOptions FOptions;
  const TFragSizeList& FSizeList;
  TLineReader FInput;
  std::string FPrefix;
  std::string FSuffix;
  std::size_t FDigits = 0;
  std::string FVolume;
  TFileTimes FTimes;
  bool FHaveTimes = false;
  TFileHandle FSourceFile = 0;
  TFileInfo FSourceInfo;
  std::optional<TSourceStream> FSource;
  std::string FPreviousName;  // of the fragment written last
};

std::string ErrorText(TErrorCode code) { return " (error " + NumberToStr(code) + ")"; }

void TSplitRun::Run(std::string outPath, const std::string& mask, std::int32_t firstNumber) {
  // Before the source is opened, so that reading it does not change the
  // access time that is copied.
  if (Has(optKeepTime)) CaptureTimes();
  TStyle style = FPlatform.Style();
  if (!outPath.empty() && !IsDirectorySeparator(outPath.back(), style))
    outPath += DirectorySeparator(style);
  if (Has(optAuto)) FVolume = VolumeOf(outPath, style);
  DecomposeMask(outPath, mask);
  OpenSource();

  for (std::int64_t n = firstNumber;; ++n) {
    std::string name = FragmentName(n);
    // A default size of 0 takes no bytes, for any number of serials.
    if (!Has(optAuto) && FSizeList.DefaultsToZero(n) && !SourceAtEnd())
      Fatal(FPlatform, 255, "fragment size 0 never gets through " + FFileName);
    std::int64_t size = 0;
    std::optional<std::int64_t> got;
    // A file that turns up after the question, on a medium inserted while
    // it waited, is asked about in turn: only the operator's "o" overwrites.
    while (!got) {
      char answer = Has(optInteractive) ? Confirm(name, n) : 'O';
      size = FragmentSize(n, name);
      got = answer == 'S' ? PassFragment(size) : WriteFragment(name, size, answer == 'O');
    }
    if (*got != size || SourceAtEnd()) break;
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

void TSplitRun::OpenSource() {
  if (TErrorCode code = FPlatform.OpenSource(FFileName, FSourceFile, FSourceInfo))
    Fatal(FPlatform, code, "cannot open file " + FFileName + ErrorText(code));
  FSource.emplace(FPlatform, FSourceFile, FSourceInfo);
}

std::string TSplitRun::FragmentName(std::int64_t n) const {
  std::string digits = NumberToStr(n);
  if (digits.size() < FDigits) digits.insert(0, FDigits - digits.size(), '0');
  return FPrefix + digits + FSuffix;
}

std::int64_t TSplitRun::FragmentSize(std::int64_t n, const std::string& name) {
  if (!Has(optAuto)) return FSizeList.GetSize(n);
  std::int64_t free = 0;
  if (TErrorCode code = FPlatform.FreeSpace(FVolume, free))
    Fatal(FPlatform, code,
          "cannot measure free space of " + (FVolume.empty() ? "." : FVolume) + ErrorText(code));
  if (std::optional<std::int64_t> size = FSource->KnownSize()) free = std::min(free, *size);
  // Only an operator can make room; without one the run would never end.
  if (free == 0 && !Has(optInteractive) && !SourceAtEnd()) {
    TErrorCode full = FPlatform.DiskFullCode();
    Fatal(FPlatform, full, "cannot create file " + name + ErrorText(full));
  }
  return free;
}

// The operator's answer for fragment n: 'C', 'S' or 'O'.
char TSplitRun::Confirm(const std::string& name, std::int64_t n) {
  std::optional<char> answer;
  if (TEntry entry = LookUpFragment(name); entry.kind == TEntryKind::File) {
    RefuseClash(name, entry.id);
    answer = AskLetter(FPlatform, FInput, "OAS",
                       name + " already exists. (o)verwrite, (a)bort, (s)kip?");
    if (answer == 'O') FPlatform.RemoveFile(name);
  } else {
    answer = AskLetter(FPlatform, FInput, "CSA",
                       "(c)ontinue with, (s)kip fragment " + NumberToStr(n) + " or (a)bort?");
  }
  // The end of the input is taken as an abort: nobody is left to answer.
  if (!answer || answer == 'A') FPlatform.Exit(253);
  return *answer;
}

// The open fragment; nothing where a file is there that may not be
// overwritten.
std::optional<TFileHandle> TSplitRun::CreateFragment(const std::string& name, bool overwrite) {
  TFileHandle fragment = 0;
  TFragmentOpen found = TFragmentOpen::Created;
  TFileInfo info;
  TErrorCode opened = FPlatform.OpenFragment(name, FSourceInfo.permissions, fragment, found, info);
  if (opened != 0) {
    // A source the user may not write is still the source.
    if (TEntry entry; FPlatform.LookUp(name, entry) == 0 && entry.kind != TEntryKind::Missing)
      RefuseClash(name, entry.id);
    CheckCreate(name, opened);
  }
  if (found == TFragmentOpen::Created) return fragment;
  // An empty file holds nothing to lose; a link to a missing file opens as
  // one.
  if (!overwrite && info.size > 0) {
    FPlatform.Close(fragment);  // opened for writing only: nothing was changed
    return std::nullopt;
  }
  RefuseClash(name, info.id);
  // Truncating a file that is empty anyway would cost a flush on close.
  if (info.size > 0) CheckCreate(name, FPlatform.Truncate(fragment));
  return fragment;
}

std::optional<std::int64_t> TSplitRun::WriteFragment(const std::string& name, std::int64_t size,
                                                     bool overwrite) {
  TErrorCode readError = 0;
  std::optional<std::int64_t> expected = FSource->Expected(size, readError);
  if (readError != 0) ReadFailed(readError);
  // Cut shorter than the size known so far, say while a question waited: the
  // source has ended, and no fragment is made past its end.
  if (expected == 0 && size > 0) return 0;
  std::optional<TFileHandle> created = CreateFragment(name, overwrite);
  if (!created) return std::nullopt;
  TFileHandle fragment = *created;
  if (expected) Progress(*expected, name);
  TSourceStream::TResult result = FSource->CopyTo(fragment, expected.value_or(size));
  if (result.readError != 0) ReadFailed(result.readError);
  // A pipe's count is known once it is read: after a failed write, what the
  // fragment took.
  if (!expected) Progress(result.got, name);
  CheckCreate(name, result.writeError);
  // The count shown is what the fragment holds, or no " ok" follows it.
  if (expected && Has(optVerbose) && result.got < *expected)
    Fatal(FPlatform, 255, "file " + FFileName + " changed while it was split");
  // The operator may take the medium out at the next question.
  if (Has(optInteractive)) CheckCreate(name, FPlatform.Flush(fragment));
  CheckCreate(name, FPlatform.Close(fragment));
  if (Has(optVerbose)) WriteLine(FPlatform, " ok");
  if (Has(optKeepTime)) ApplyTimes(name);
  FPreviousName = name;
  return result.got;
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
// hide the source or the fragment just written.
TEntry TSplitRun::LookUpFragment(const std::string& name) {
  TEntry entry;
  CheckCreate(name, FPlatform.LookUp(name, entry));
  return entry;
}

// Ends the run before the source, or the fragment written just before, is
// touched under another name.
void TSplitRun::RefuseClash(const std::string& name, const TFileId& id) {
  if (id == FSourceInfo.id)
    Fatal(FPlatform, 255, "fragment " + name + " is the source file " + FFileName);
  if (FPreviousName.empty()) return;
  TEntry previous;
  CheckCreate(name, FPlatform.LookUp(FPreviousName, previous));
  if (previous.kind != TEntryKind::Missing && previous.id == id)
    Fatal(FPlatform, 255, "fragment " + name + " is the same file as fragment " + FPreviousName);
}

void TSplitRun::Progress(std::int64_t count, const std::string& name) {
  if (Has(optVerbose))
    WriteText(FPlatform, "writing " + NumberToStr(count) + " bytes to " + name + "...");
}

void TSplitRun::CaptureTimes() { FHaveTimes = FPlatform.GetFileTimes(FFileName, FTimes); }

void TSplitRun::ApplyTimes(const std::string& name) {
  // A fragment that cannot be stamped keeps its own times: no error.
  if (FHaveTimes) FPlatform.SetFileTimes(name, FTimes);
}

void TSplitRun::CheckCreate(const std::string& name, TErrorCode code) {
  if (code != 0) Fatal(FPlatform, code, "cannot create file " + name + ErrorText(code));
}

void TSplitRun::ReadFailed(TErrorCode code) {
  Fatal(FPlatform, code, "cannot read file " + FFileName + ErrorText(code));
}

}  // namespace

void SplitFile(TPlatform& platform, std::string fileName, std::string outPath, std::string mask,
               std::int32_t firstNumber, TOptions options, const TFragSizeList& sizeList) {
  TSplitRun run(platform, std::move(fileName), options, sizeList);
  run.Run(std::move(outPath), mask, firstNumber);
}

}  // namespace fendo
