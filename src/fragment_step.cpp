#include "fragment_step.h"

#include <algorithm>

#include "FendoLib.h"
#include "fragment_file.h"

namespace fendo {

namespace {

// How often a fragment's name may turn up taken before it counts as a
// failure: someone makes files there as fast as they go.
constexpr int kMostNameTries = 3;

using TAnswer = TOperator::TAnswer;

std::string CannotCreate(const std::string& name, TErrorCode code) {
  return "cannot create file " + name + ErrorText(code);
}

// What a rename into the directory may take stays free.
std::int64_t KeepFree(const TDirectoryHold* hold) { return hold != nullptr ? hold->renameRoom : 0; }

}  // namespace

// The stretch a fragment is to take: size bytes, which the source holds
// (expected) where its size tells.
struct TFragmentStep::TPlanned {
  std::int64_t size = 0;
  std::optional<std::int64_t> expected;

  std::int64_t Count() const { return expected.value_or(size); }
  // Cut shorter than the size known so far, say while a question waited:
  // the source has ended, and no fragment is made past its end.
  bool PastTheEnd() const { return expected == 0 && size > 0; }
};

TStop ReadFailed(const std::string& source, TErrorCode code, const std::string& leftBehind) {
  TStop stop = Failure(code, "cannot read file " + source + ErrorText(code));
  stop.leftBehind = leftBehind;
  return stop;
}

TOr<bool> SourceAtEnd(TSourceStream& stream, const std::string& source) {
  TErrorCode code = 0;
  bool atEnd = stream.AtEnd(code);
  if (code != 0) return ReadFailed(source, code);
  return atEnd;
}

// Under -a the file of a fragment written before tells its stretch, so that
// a run can be resumed on the media it filled: the medium in the drive
// when the operator answered, which may not be the one asked about.
TStep TFragmentStep::Skip(const TFragmentInHand& fragment) {
  TOr<TEntry> found = TEntry{};
  if (Has(optAuto)) found = LookAtFragmentName(FPlatform, fragment.name);
  if (found.Stops()) return found.Stop();
  TTry<std::int64_t> size = TTry<std::int64_t>::Done(found->info.size);
  if (found->kind != TEntryKind::File)
    size = Has(optAuto) ? RoomOnVolume(fragment, PathOf(fragment.name, FPlatform.Style()), 0, false)
                        : TTry<std::int64_t>::Done(FJob.sizes.GetSize(fragment.serial));
  if (!size.IsDone()) return size.NotDone();
  TSourceStream::TResult passed = FSource.Pass(*size);
  if (passed.readError != 0) return ReadFailed(FJob.source, passed.readError);
  FGuard.Skipped(fragment.serial);
  return TStep::Done({*size, passed.got});
}

// The name is looked at before a byte is written, and a file there
// guarded; a file there that may go is removed before the fragment's room is
// measured.
TStep TFragmentStep::Write(const TFragmentInHand& fragment, bool overwrite) {
  using TOverwrite = TFragmentFile::TOverwrite;
  TFragmentFile file(FPlatform, fragment.name);
  const std::int64_t start = FSource.Consumed();
  TOr<TFragmentFile::TLooked> looked =
      file.Look(FGuard, !Has(optInteractive) ? TOverwrite::IfWritable
                        : overwrite          ? TOverwrite::Yes
                                             : TOverwrite::No);
  if (looked.Stops()) return looked.Stop();
  if (TErrorCode code = looked->error)
    return Trouble(code, CannotCreate(fragment.name, code), start);
  if (looked->kept) return TNotDone::AskAgain();
  TOr<TPlanned> plan = Has(optAuto) ? TPlanned{} : FixedStretch(fragment);
  if (plan.Stops()) return plan.Stop();
  if (plan->PastTheEnd()) return TStep::Done({plan->size, 0});
  if (TErrorCode code = file.ClearWay())
    return Trouble(code, CannotCreate(fragment.name, code), start);
  const TDirectoryHold* hold = FDirectories.Enter(file.Directory(), FGuard);
  if (Has(optAuto)) {
    TTry<std::int64_t> room = RoomOnVolume(fragment, file.Directory(), KeepFree(hold), true);
    if (!room.IsDone()) return room.NotDone();
    plan = Plan(*room);
    if (plan.Stops()) return plan.Stop();
    if (plan->PastTheEnd()) return TStep::Done({plan->size, 0});
  }
  TStep written = WriteFragment(file, fragment, *plan, hold);
  if (written.IsDone()) {
    if (written->skipped)
      FGuard.Skipped(fragment.serial);
    else
      FGuard.Written(fragment.serial);
  }
  return written;
}

// A fixed size that no file of the fragment's volume can hold stops the run
// before a file there goes.
TOr<TFragmentStep::TPlanned> TFragmentStep::FixedStretch(const TFragmentInHand& fragment) {
  TOr<TPlanned> plan = Plan(FJob.sizes.GetSize(fragment.serial));
  if (plan.Stops() || plan->PastTheEnd()) return plan;
  if (TOutcome refused = FVolumes.RefuseOverLargest(fragment.name, plan->Count()); refused.Stops())
    return refused.Stop();
  return plan;
}

// Under -a, the size the volume of directory gives the fragment. A volume
// that gives a fragment to be written nothing is full: only an operator can
// make room, and without one the run would never end.
TTry<std::int64_t> TFragmentStep::RoomOnVolume(const TFragmentInHand& fragment,
                                               const std::string& directory, std::int64_t keep,
                                               bool writing) {
  std::int64_t size = 0;
  if (TErrorCode code = FVolumes.NextSize(directory, keep, FSource.KnownSize(), size)) {
    // A drive without its medium, say: an operator can put one in.
    const std::string where = directory.empty() ? "." : directory;
    return Trouble(code, "cannot measure free space of " + where + ErrorText(code), std::nullopt);
  }
  if (!writing || size > 0) return TTry<std::int64_t>::Done(size);
  TOr<bool> atEnd = SourceAtEnd(FSource, FJob.source);
  if (atEnd.Stops()) return atEnd.Stop();
  if (*atEnd) return TTry<std::int64_t>::Done(size);
  TErrorCode full = DiskFullCode(FPlatform.Style());
  return Trouble(full, CannotCreate(fragment.name, full), FSource.Consumed());
}

TOr<TFragmentStep::TPlanned> TFragmentStep::Plan(std::int64_t size) {
  TErrorCode readError = 0;
  TPlanned plan{size, FSource.Expected(size, readError)};
  if (readError != 0) return ReadFailed(FJob.source, readError);
  return plan;
}

TStep TFragmentStep::WriteFragment(TFragmentFile& file, const TFragmentInHand& fragment,
                                   TPlanned plan, const TDirectoryHold* hold) {
  const std::int64_t start = FSource.Consumed();
  auto failed = [&](TErrorCode code) {
    return Trouble(code, CannotCreate(fragment.name, code), start, file.Abandon());
  };
  if (TErrorCode code = file.Create(FDirectories, FPermissions)) return failed(code);
  std::int64_t count = plan.Count();
  if (Has(optAuto)) {
    if (TErrorCode code = FVolumes.SetRoomAside(file, count, KeepFree(hold))) return failed(code);
    // What the volume takes is the fragment's size now.
    plan = {std::min(plan.size, count), plan.expected ? std::optional(count) : std::nullopt};
  }
  if (plan.expected) Progress(*plan.expected, fragment.name);
  TSourceStream::TResult result = file.Fill(FSource, count, FDisplay, plan.expected);
  // No medium can mend that; the part of the stretch goes all the same.
  if (result.readError != 0) return ReadFailed(FJob.source, result.readError, file.Abandon());
  // A pipe's count is known once it is read: after a failed write, what the
  // fragment took.
  if (!plan.expected) Progress(result.got, fragment.name);
  if (result.writeError != 0) return failed(result.writeError);
  return Commit(file, fragment, {plan.size, result.got}, plan.expected, start, hold);
}

// The fragment holding its stretch takes its name; the count shown is what
// it holds, or no " ok" follows it.
TStep TFragmentStep::Commit(TFragmentFile& file, const TFragmentInHand& fragment, TStretch stretch,
                            std::optional<std::int64_t> expected, std::int64_t start,
                            const TDirectoryHold* hold) {
  auto failed = [&](TErrorCode code) {
    return Trouble(code, CannotCreate(fragment.name, code), start, file.Abandon());
  };
  const TFileTimes* stamps = FTimes ? &*FTimes : nullptr;
  // On a medium that is carried, and before every question, the fragment
  // goes onto the medium itself.
  const bool flush = Has(optInteractive) || (hold != nullptr && hold->volume.removable);
  for (int tries = 0;; ++tries) {
    TFragmentFile::TNamed named = file.Commit(stretch.got, stamps, flush, hold);
    if (!named.taken && named.error != 0) return failed(named.error);
    if (!named.taken) break;
    if (tries == kMostNameTries) return failed(named.error);
    TErrorCode error = 0;
    TOr<TAnswer> answer = TakeName(file, fragment, error);
    if (answer.Stops()) return answer.Stop();
    if (error != 0) return failed(error);
    // Skipped: the stretch is passed over.
    if (*answer == TAnswer::Skip) return TStep::Done({stretch.size, stretch.got, true});
    // The question took the line.
    if (*answer == TAnswer::Overwrite) Progress(stretch.got, fragment.name);
  }
  if (expected && Has(optVerbose) && stretch.got < *expected)
    return Refusal("file " + FJob.source + " changed while it was split");
  file.EndDisplay();
  if (Has(optVerbose)) FConsole.WriteLine(" ok");
  return TStep::Done(stretch);
}

// A file turned up at the fragment's name since the look (a second run, a
// swapped medium): without questions it is guarded and removed like any
// file found there; under -i the operator is asked about it as about any.
// Overwrite where the operator said so, Continue where nobody was asked.
TOr<TAnswer> TFragmentStep::TakeName(TFragmentFile& file, const TFragmentInHand& fragment,
                                     TErrorCode& error) {
  using TOverwrite = TFragmentFile::TOverwrite;
  file.EndDisplay();
  TOverwrite overwrite = Has(optInteractive) ? TOverwrite::No : TOverwrite::IfWritable;
  TOr<TFragmentFile::TLooked> looked = file.Look(FGuard, overwrite);
  if (looked.Stops()) return looked.Stop();
  const bool asked = looked->kept;
  if (asked) {
    // A question starts a line of its own.
    if (Has(optVerbose)) FConsole.WriteLine("");
    TOr<TAnswer> answer = FOperator.AskExisting(fragment.name);
    if (answer.Stops() || *answer == TAnswer::Skip) return answer;
    looked = file.Look(FGuard, TOverwrite::Yes);
    if (looked.Stops()) return looked.Stop();
  }
  error = looked->error != 0 ? looked->error : file.ClearWay();
  return asked ? TAnswer::Overwrite : TAnswer::Continue;
}

// The one way a failure of the fragment in hand goes. Under -i, where a new
// medium may mend it and the source can give the stretch again from start
// (nothing where no byte of it was read), it is shown and the operator asked
// again, unless it failed too often; otherwise it ends the run, with what a
// failed removal left behind.
TNotDone TFragmentStep::Trouble(TErrorCode code, const std::string& message,
                                std::optional<std::int64_t> start, const std::string& leftBehind) {
  const bool mendable = Has(optInteractive) && (!start || FSource.ReturnTo(*start));
  if (!FOperator.TriesAgain(code, mendable)) {
    TStop stop = Failure(code, message);
    stop.leftBehind = leftBehind;
    return stop;
  }
  FConsole.ShowError(message);
  if (!leftBehind.empty()) FConsole.ShowError(leftBehind);
  return TNotDone::AskAgain();
}

void TFragmentStep::Progress(std::int64_t count, const std::string& name) {
  if (Has(optVerbose))
    FConsole.WriteText("writing " + NumberToStr(count) + " bytes to " + name + "...");
}

}  // namespace fendo
