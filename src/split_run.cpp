#include "split_run.h"

#include <optional>

#include "fragment_directories.h"
#include "fragment_file.h"
#include "fragment_guard.h"
#include "fragment_names.h"
#include "fragment_step.h"
#include "operator_dialog.h"
#include "source_stream.h"

namespace fendo {

namespace {

using TAnswer = TOperator::TAnswer;

class TSplitRun {
 public:
  TSplitRun(TPlatform& platform, TConsoleText& console, const TSplitJob& job)
      : FPlatform(platform),
        FConsole(console),
        FJob(job),
        FNames(job.outPath, job.mask, platform.Style()),
        FOperator(console),
        FDirectories(platform, console, FNames, Has(optVerbose)) {}
  ~TSplitRun() {
    // Nothing was written to the source, so its close cannot lose data.
    if (FSource) FPlatform.Close(FSourceFile);
  }

  TOutcome Run();

 private:
  bool Has(TOption option) const { return (FJob.options & option) != 0; }
  TOutcome OpenSource();
  TOr<TStretch> Fragment(const TFragmentInHand& fragment);
  TOr<TAnswer> Ask(const TFragmentInHand& fragment);

  TPlatform& FPlatform;
  TConsoleText& FConsole;
  const TSplitJob& FJob;
  const TFragmentNames FNames;
  TOperator FOperator;
  TFragmentDirectories FDirectories;
  std::optional<TFileTimes> FTimes;
  TFileHandle FSourceFile = 0;
  TFileInfo FSourceInfo;
  std::optional<TSourceStream> FSource;
  std::optional<TFragmentGuard> FGuard;
  std::optional<TFragmentStep> FStep;
};

TOutcome TSplitRun::Run() {
  // Before the source is opened, so that reading it does not change the
  // access time that is copied.
  if (TFileTimes times; Has(optKeepTime) && FPlatform.GetFileTimes(FJob.source, times) == 0)
    FTimes = times;
  if (TOutcome opened = OpenSource(); opened.Stops()) return opened;
  for (TSerial n = FJob.firstSerial;; ++n) {
    const TFragmentInHand fragment{n, FNames.NameOf(n)};
    // A default size of 0 takes no bytes, for any number of serials.
    if (!Has(optAuto) && FJob.sizes.DefaultsToZero(n)) {
      TOr<bool> atEnd = SourceAtEnd(*FSource, FJob.source);
      if (atEnd.Stops()) return atEnd.Stop();
      if (!*atEnd) return Refusal("fragment size 0 never gets through " + FJob.source);
    }
    TOr<TStretch> done = Fragment(fragment);
    if (done.Stops()) return done.Stop();
    FOperator.Done();
    if (done->got != done->size) return {};
    TOr<bool> atEnd = SourceAtEnd(*FSource, FJob.source);
    if (atEnd.Stops()) return atEnd.Stop();
    if (*atEnd) return {};
  }
}

TOutcome TSplitRun::OpenSource() {
  if (TErrorCode code = FPlatform.OpenSource(FJob.source, FSourceFile, FSourceInfo))
    return Failure(code, "cannot open file " + FJob.source + ErrorText(code));
  FSource.emplace(FPlatform, FSourceFile, FSourceInfo);
  FGuard.emplace(FPlatform, FJob.source, FSourceFile, FSourceInfo, FJob.firstSerial, FNames);
  FStep.emplace(FPlatform, FConsole, FJob, FOperator, FDirectories, *FSource, *FGuard,
                FSourceInfo.permissions, FTimes);
  return {};
}

// A file that turns up after the question, on a medium inserted while it
// waited, is asked about in turn: only the operator's "o" overwrites. So is
// every fragment that its medium could not take.
TOr<TStretch> TSplitRun::Fragment(const TFragmentInHand& fragment) {
  for (;;) {
    TOr<TAnswer> answer = Has(optInteractive) ? Ask(fragment) : TAnswer::Overwrite;
    if (answer.Stops()) return answer.Stop();
    TStep step = *answer == TAnswer::Skip ? FStep->Skip(fragment)
                                          : FStep->Write(fragment, *answer == TAnswer::Overwrite);
    if (step.Stops()) return step.Stop();
    if (step.IsDone()) return *step;
  }
}

TOr<TAnswer> TSplitRun::Ask(const TFragmentInHand& fragment) {
  // Nothing of the run holds the medium while the question waits: it can be
  // taken out.
  FDirectories.NewMedium();
  TOr<TEntry> found = LookAtFragmentName(FPlatform, fragment.name);
  if (found.Stops()) return found.Stop();
  TOr<TAnswer> answer = TAnswer::Continue;
  if (found->kind == TEntryKind::File) {
    if (TOutcome checked = FGuard->Check(fragment.name, found->info, found->link); checked.Stops())
      return checked.Stop();
    // An "o" removes the file once the fragment is written, before a byte
    // of it: the look then guards it once more.
    answer = FOperator.AskExisting(fragment.name);
  } else {
    answer = FOperator.AskNew(fragment.serial);
  }
  if (answer.Stops()) return answer;
  // The operator may have changed the medium.
  FSource->NewMedium();
  FGuard->NewMedium();
  return answer;
}

}  // namespace

TOutcome SplitFile(TPlatform& platform, TConsoleText& console, const TSplitJob& job) {
  TSplitRun run(platform, console, job);
  return run.Run();
}

TOutcome SplitFile(TPlatform& platform, const TSplitJob& job) {
  TConsoleText console(platform, platform.Style());
  TOutcome split = SplitFile(platform, console, job);
  if (split.Stops() || console.Lost() == 0) return split;
  return TStop{console.ExitStatus(kExitDone)};
}

}  // namespace fendo
