#include "split_run.h"

#include <algorithm>
#include <optional>

#include "FendoLib.h"
#include "console_text.h"
#include "fragment_directories.h"
#include "fragment_file.h"
#include "fragment_guard.h"
#include "fragment_names.h"
#include "operator_dialog.h"
#include "progress_display.h"
#include "source_stream.h"
#include "volume_measure.h"

namespace fendo {

namespace {

// What one fragment came to: the bytes it was to take and took.
struct TStretch {
  std::int64_t size;
  std::int64_t got;
  bool skipped = false;  // read, and its fragment given up at the operator's word
};

// How often a fragment's name may turn up taken before it counts as a
// failure: someone makes files there as fast as they go.
constexpr int kMostNameTries = 3;

// A try at a fragment: its stretch, or nothing where the operator is asked
// again.
using TTry = TOr<std::optional<TStretch>>;
using TAnswer = TOperator::TAnswer;

class TSplitRun {
 public:
  TSplitRun(TPlatform& platform, const TSplitJob& job)
      : FPlatform(platform),
        FJob(job),
        FNames(job.outPath, job.mask, platform.Style()),
        FOperator(platform),
        FDirectories(platform, FNames, Has(optVerbose)),
        FVolumes(platform, Has(optInteractive)),
        FDisplay(platform, Has(optVerbose)) {}
  ~TSplitRun() {
    // Nothing was written to the source, so its close cannot lose data.
    if (FSource) FPlatform.Close(FSourceFile);
  }

  TOutcome Run();

 private:
  bool Has(TOption option) const { return (FJob.options & option) != 0; }
  TOutcome OpenSource();
  TOr<TStretch> Fragment(TSerial n, const std::string& name);
  TOr<TAnswer> Ask(TSerial n, const std::string& name);
  TTry Skip(TSerial n, const std::string& name);
  TTry Write(TSerial n, const std::string& name, bool overwrite);
  TOr<std::optional<std::int64_t>> FragmentSize(TSerial n, const std::string& name,
                                                const std::string& directory, std::int64_t keep,
                                                bool writing);
  TTry WriteFragment(TFragmentFile& fragment, const std::string& name, std::int64_t size,
                     std::optional<std::int64_t> expected, const TDirectoryHold* hold);
  TOr<TAnswer> TakeName(TFragmentFile& fragment, const std::string& name, TErrorCode& error);
  TTry Trouble(const std::string& name, TErrorCode code, std::int64_t start,
               const std::string& leftBehind);
  TTry Complain(TErrorCode code, const std::string& message, bool mendable,
                const std::string& leftBehind = "");
  TOr<bool> SourceAtEnd();
  void Progress(std::int64_t count, const std::string& name);
  TStop ReadFailed(TErrorCode code, const std::string& leftBehind = "");

  TPlatform& FPlatform;
  const TSplitJob& FJob;
  const TFragmentNames FNames;
  TOperator FOperator;
  TFragmentDirectories FDirectories;
  TVolumeLook FVolumes;
  TProgressDisplay FDisplay;
  std::optional<TFileTimes> FTimes;
  TFileHandle FSourceFile = 0;
  TFileInfo FSourceInfo;
  std::optional<TSourceStream> FSource;
  std::optional<TFragmentGuard> FGuard;
};

TOutcome TSplitRun::Run() {
  // Before the source is opened, so that reading it does not change the
  // access time that is copied.
  if (TFileTimes times; Has(optKeepTime) && FPlatform.GetFileTimes(FJob.source, times) == 0)
    FTimes = times;
  if (TOutcome opened = OpenSource(); opened.Stops()) return opened;
  for (TSerial n = FJob.firstSerial;; ++n) {
    std::string name = FNames.NameOf(n);
    // A default size of 0 takes no bytes, for any number of serials.
    if (!Has(optAuto) && FJob.sizes.DefaultsToZero(n)) {
      TOr<bool> atEnd = SourceAtEnd();
      if (atEnd.Stops()) return atEnd.Stop();
      if (!*atEnd) return Refusal("fragment size 0 never gets through " + FJob.source);
    }
    TOr<TStretch> done = Fragment(n, name);
    if (done.Stops()) return done.Stop();
    FOperator.Done();
    if (done->got != done->size) return {};
    TOr<bool> atEnd = SourceAtEnd();
    if (atEnd.Stops()) return atEnd.Stop();
    if (*atEnd) return {};
  }
}

TOutcome TSplitRun::OpenSource() {
  if (TErrorCode code = FPlatform.OpenSource(FJob.source, FSourceFile, FSourceInfo))
    return Failure(code, "cannot open file " + FJob.source + ErrorText(code));
  FSource.emplace(FPlatform, FSourceFile, FSourceInfo);
  FGuard.emplace(FPlatform, FJob.source, FSourceFile, FSourceInfo, FJob.firstSerial, FNames);
  return {};
}

// A file that turns up after the question, on a medium inserted while it
// waited, is asked about in turn: only the operator's "o" overwrites. So is
// every fragment that its medium could not take.
TOr<TStretch> TSplitRun::Fragment(TSerial n, const std::string& name) {
  for (;;) {
    TOr<TAnswer> answer = Has(optInteractive) ? Ask(n, name) : TAnswer::Overwrite;
    if (answer.Stops()) return answer.Stop();
    TTry tried =
        *answer == TAnswer::Skip ? Skip(n, name) : Write(n, name, *answer == TAnswer::Overwrite);
    if (tried.Stops()) return tried.Stop();
    if (*tried) return **tried;
  }
}

TOr<TAnswer> TSplitRun::Ask(TSerial n, const std::string& name) {
  // Nothing of the run holds the medium while the question waits: it can be
  // taken out.
  FDirectories.NewMedium();
  TOr<TEntry> found = LookAtFragmentName(FPlatform, name);
  if (found.Stops()) return found.Stop();
  TOr<TAnswer> answer = TAnswer::Continue;
  if (found->kind == TEntryKind::File) {
    if (TOutcome checked = FGuard->Check(name, found->info, found->link); checked.Stops())
      return checked.Stop();
    // An "o" removes the file once the fragment is written, before a byte
    // of it: the look then guards it once more.
    answer = FOperator.AskExisting(name);
  } else {
    answer = FOperator.AskNew(n);
  }
  if (answer.Stops()) return answer;
  // The operator may have changed the medium.
  FSource->NewMedium();
  FGuard->NewMedium();
  return answer;
}

// Under -a the file of a fragment written before tells its stretch, so that
// a run can be resumed on the media it filled: the medium in the drive
// when the operator answered, which may not be the one asked about.
TTry TSplitRun::Skip(TSerial n, const std::string& name) {
  std::optional<std::int64_t> size;
  TOr<TEntry> found = TEntry{};
  if (Has(optAuto)) found = LookAtFragmentName(FPlatform, name);
  if (found.Stops()) return found.Stop();
  if (found->kind == TEntryKind::File) {
    size = found->info.size;
  } else {
    TOr<std::optional<std::int64_t>> measured =
        FragmentSize(n, name, PathOf(name, FPlatform.Style()), 0, false);
    if (measured.Stops()) return measured.Stop();
    size = *measured;
  }
  if (!size) return std::optional<TStretch>();
  TSourceStream::TResult passed = FSource->Pass(*size);
  if (passed.readError != 0) return ReadFailed(passed.readError);
  FGuard->Skipped(n);
  return std::optional(TStretch{*size, passed.got});
}

// The name is looked at before a byte is written, and a file there
// guarded; a file there that may go is removed before the fragment's room is
// measured.
TTry TSplitRun::Write(TSerial n, const std::string& name, bool overwrite) {
  using TOverwrite = TFragmentFile::TOverwrite;
  TFragmentFile fragment(FPlatform, name);
  const std::int64_t start = FSource->Consumed();
  TOr<TFragmentFile::TLooked> looked =
      fragment.Look(*FGuard, !Has(optInteractive) ? TOverwrite::IfWritable
                             : overwrite          ? TOverwrite::Yes
                                                  : TOverwrite::No);
  if (looked.Stops()) return looked.Stop();
  if (looked->error != 0) return Trouble(name, looked->error, start, "");
  if (looked->kept) return std::optional<TStretch>();
  std::optional<std::int64_t> size;
  std::optional<std::int64_t> expected;
  if (!Has(optAuto)) {
    size = FJob.sizes.GetSize(n);
    TErrorCode readError = 0;
    expected = FSource->Expected(*size, readError);
    if (readError != 0) return ReadFailed(readError);
    // Cut shorter than the size known so far, say while a question waited:
    // the source has ended, and no fragment is made past its end.
    if (expected == 0 && *size > 0) return std::optional(TStretch{*size, 0});
    if (TOutcome refused = FVolumes.RefuseOverLargest(name, expected.value_or(*size));
        refused.Stops())
      return refused.Stop();
  }
  if (TErrorCode code = fragment.ClearWay()) return Trouble(name, code, start, "");
  const TDirectoryHold* hold = FDirectories.Enter(fragment.Directory(), *FGuard);
  if (Has(optAuto)) {
    TOr<std::optional<std::int64_t>> measured =
        FragmentSize(n, name, fragment.Directory(), hold != nullptr ? hold->renameRoom : 0, true);
    if (measured.Stops()) return measured.Stop();
    if (!*measured) return std::optional<TStretch>();
    size = **measured;
    TErrorCode readError = 0;
    expected = FSource->Expected(*size, readError);
    if (readError != 0) return ReadFailed(readError);
    if (expected == 0 && *size > 0) return std::optional(TStretch{*size, 0});
  }
  TTry written = WriteFragment(fragment, name, *size, expected, hold);
  if (!written.Stops() && *written) {
    if ((*written)->skipped)
      FGuard->Skipped(n);
    else
      FGuard->Written(n);
  }
  return written;
}

// Nothing where the fragment cannot be written now: the operator was told
// why and is asked again.
TOr<std::optional<std::int64_t>> TSplitRun::FragmentSize(TSerial n, const std::string& name,
                                                         const std::string& directory,
                                                         std::int64_t keep, bool writing) {
  if (!Has(optAuto)) return std::optional(FJob.sizes.GetSize(n));
  // The fragment's own directory: the mask may lead onto another volume.
  TVolumeReport volume;
  if (TErrorCode code = FVolumes.Measure(directory, volume)) {
    // A drive without its medium, say: an operator can put one in.
    TTry again = Complain(
        code,
        "cannot measure free space of " + (directory.empty() ? "." : directory) + ErrorText(code),
        Has(optInteractive));
    if (again.Stops()) return again.Stop();
    return std::optional<std::int64_t>();
  }
  volume.free = std::max<std::int64_t>(volume.free - keep, 0);
  std::int64_t limit = FragmentLimit(volume, FSource->KnownSize());
  if (writing && limit == 0) {
    TOr<bool> atEnd = SourceAtEnd();
    if (atEnd.Stops()) return atEnd.Stop();
    // Only an operator can make room; without one the run would never end.
    if (!*atEnd) {
      TTry again = Trouble(name, FPlatform.DiskFullCode(), FSource->Consumed(), "");
      if (again.Stops()) return again.Stop();
      return std::optional<std::int64_t>();
    }
  }
  return std::optional(limit);
}

TTry TSplitRun::WriteFragment(TFragmentFile& fragment, const std::string& name, std::int64_t size,
                              std::optional<std::int64_t> expected, const TDirectoryHold* hold) {
  const std::int64_t start = FSource->Consumed();
  auto failed = [&](TErrorCode code) { return Trouble(name, code, start, fragment.Abandon()); };
  if (TErrorCode code = fragment.Create(FDirectories, FSourceInfo.permissions)) return failed(code);
  std::int64_t count = expected.value_or(size);
  if (Has(optAuto)) {
    // What a rename into the directory may take stays free.
    if (TErrorCode code = fragment.Fit(count, hold != nullptr ? hold->renameRoom : 0))
      return failed(code);
    if (count == 0 && size > 0) return failed(FPlatform.DiskFullCode());
    // What the volume takes is the fragment's size now.
    size = std::min(size, count);
    expected = expected ? std::optional(count) : std::nullopt;
  }
  if (expected) Progress(*expected, name);
  TSourceStream::TResult result = fragment.Fill(*FSource, count, FDisplay, expected);
  // No medium can mend that; the part of the stretch goes all the same.
  if (result.readError != 0) return ReadFailed(result.readError, fragment.Abandon());
  // A pipe's count is known once it is read: after a failed write, what the
  // fragment took.
  if (!expected) Progress(result.got, name);
  if (result.writeError != 0) return failed(result.writeError);
  const TFileTimes* stamps = FTimes ? &*FTimes : nullptr;
  // On a medium that is carried, and before every question, the fragment
  // goes onto the medium itself.
  const bool flush = Has(optInteractive) || (hold != nullptr && hold->volume.removable);
  for (int tries = 0;; ++tries) {
    TFragmentFile::TNamed named = fragment.Commit(result.got, stamps, flush, hold);
    if (!named.taken && named.error != 0) return failed(named.error);
    if (!named.taken) break;
    if (tries == kMostNameTries) return failed(named.error);
    TErrorCode error = 0;
    TOr<TAnswer> answer = TakeName(fragment, name, error);
    if (answer.Stops()) return answer.Stop();
    if (error != 0) return failed(error);
    // Skipped: the stretch is passed over.
    if (*answer == TAnswer::Skip) return std::optional(TStretch{size, result.got, true});
    // The question took the line.
    if (*answer == TAnswer::Overwrite) Progress(result.got, name);
  }
  // The count shown is what the fragment holds, or no " ok" follows it.
  if (expected && Has(optVerbose) && result.got < *expected)
    return Refusal("file " + FJob.source + " changed while it was split");
  fragment.EndDisplay();
  if (Has(optVerbose)) WriteLine(FPlatform, " ok");
  return std::optional(TStretch{size, result.got});
}

// A file turned up at the fragment's name since the look (a second run, a
// swapped medium): without questions it is guarded and removed like any
// file found there; under -i the operator is asked about it as about any.
// Overwrite where the operator said so, Continue where nobody was asked.
TOr<TAnswer> TSplitRun::TakeName(TFragmentFile& fragment, const std::string& name,
                                 TErrorCode& error) {
  using TOverwrite = TFragmentFile::TOverwrite;
  fragment.EndDisplay();
  TOverwrite overwrite = Has(optInteractive) ? TOverwrite::No : TOverwrite::IfWritable;
  TOr<TFragmentFile::TLooked> looked = fragment.Look(*FGuard, overwrite);
  if (looked.Stops()) return looked.Stop();
  const bool asked = looked->kept;
  if (asked) {
    // A question starts a line of its own.
    if (Has(optVerbose)) WriteLine(FPlatform, "");
    TOr<TAnswer> answer = FOperator.AskExisting(name);
    if (answer.Stops() || *answer == TAnswer::Skip) return answer;
    looked = fragment.Look(*FGuard, TOverwrite::Yes);
    if (looked.Stops()) return looked.Stop();
  }
  error = looked->error != 0 ? looked->error : fragment.ClearWay();
  return asked ? TAnswer::Overwrite : TAnswer::Continue;
}

// The operator may change the medium that failed to take a fragment and
// try again, where the source can give the bytes again; otherwise the run
// stops.
TTry TSplitRun::Trouble(const std::string& name, TErrorCode code, std::int64_t start,
                        const std::string& leftBehind) {
  bool again = Has(optInteractive) && FSource->ReturnTo(start);
  return Complain(code, "cannot create file " + name + ErrorText(code), again, leftBehind);
}

// Stops the run, or where the operator can mend what went wrong, leaves the
// question to be asked again.
TTry TSplitRun::Complain(TErrorCode code, const std::string& message, bool mendable,
                         const std::string& leftBehind) {
  if (std::optional<TStop> stop = FOperator.Failed(code, message, mendable, leftBehind))
    return *stop;
  return std::optional<TStretch>();
}

TOr<bool> TSplitRun::SourceAtEnd() {
  TErrorCode code = 0;
  bool atEnd = FSource->AtEnd(code);
  if (code != 0) return ReadFailed(code);
  return atEnd;
}

void TSplitRun::Progress(std::int64_t count, const std::string& name) {
  if (Has(optVerbose))
    WriteText(FPlatform, "writing " + NumberToStr(count) + " bytes to " + name + "...");
}

TStop TSplitRun::ReadFailed(TErrorCode code, const std::string& leftBehind) {
  TStop stop = Failure(code, "cannot read file " + FJob.source + ErrorText(code));
  stop.leftBehind = leftBehind;
  return stop;
}

}  // namespace

TOutcome SplitFile(TPlatform& platform, const TSplitJob& job) {
  TSplitRun run(platform, job);
  return run.Run();
}

}  // namespace fendo
