// One step of the split run at the fragment in hand: its stretch passed
// over, or written into its fragment file. Writing sizes the stretch (by
// the size list, or under -a by the room on the fragment's volume), makes
// the file, fills it and names it. A failure that a new medium may mend is
// shown and leaves the question to be asked again: the one way a fragment
// is tried again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console_text.h"
#include "fragment_directories.h"
#include "fragment_guard.h"
#include "fragment_names.h"
#include "operator_dialog.h"
#include "outcome.h"
#include "platform/platform.h"
#include "progress_display.h"
#include "source_stream.h"
#include "split_job.h"
#include "volume_measure.h"

namespace fendo {

class TFragmentFile;

// The fragment the run is at.
struct TFragmentInHand {
  TSerial serial;
  std::string name;
};

// What one fragment came to: the bytes it was to take and took.
struct TStretch {
  std::int64_t size;
  std::int64_t got;
  bool skipped = false;  // read, and its fragment given up at the operator's word
};

using TStep = TTry<TStretch>;

// The stop that a failed read of the source gives, with what a failed
// removal left behind.
TStop ReadFailed(const std::string& source, TErrorCode code, const std::string& leftBehind = "");
// Whether the source has no more bytes; a failed read stops the run.
TOr<bool> SourceAtEnd(TSourceStream& stream, const std::string& source);

class TFragmentStep {
 public:
  // The run's parts that a step uses; times are the stamps that -k copies.
  TFragmentStep(TPlatform& platform, TConsoleText& console, const TSplitJob& job, TOperator& person,
                TFragmentDirectories& directories, TSourceStream& source, TFragmentGuard& guard,
                std::uint32_t permissions, std::optional<TFileTimes> times)
      : FPlatform(platform),
        FConsole(console),
        FJob(job),
        FOperator(person),
        FDirectories(directories),
        FSource(source),
        FGuard(guard),
        FPermissions(permissions),
        FTimes(times),
        FVolumes(platform, platform.Style(), Has(optInteractive)),
        FDisplay(console, platform, platform, Has(optVerbose)) {}

  // The operator's "s": the stretch passed over, as long as the fragment
  // would have been.
  TStep Skip(const TFragmentInHand& fragment);
  // The fragment written; a file that holds bytes at its name is replaced
  // only where overwrite (the operator's "o") or where nobody is asked.
  TStep Write(const TFragmentInHand& fragment, bool overwrite);

 private:
  struct TPlanned;

  bool Has(TOption option) const { return (FJob.options & option) != 0; }
  TOr<TPlanned> FixedStretch(const TFragmentInHand& fragment);
  TTry<std::int64_t> RoomOnVolume(const TFragmentInHand& fragment, const std::string& directory,
                                  std::int64_t keep, bool writing);
  TOr<TPlanned> Plan(std::int64_t size);
  TStep WriteFragment(TFragmentFile& file, const TFragmentInHand& fragment, TPlanned plan,
                      const TDirectoryHold* hold);
  TStep Commit(TFragmentFile& file, const TFragmentInHand& fragment, TStretch stretch,
               std::optional<std::int64_t> expected, std::int64_t start,
               const TDirectoryHold* hold);
  TOr<TOperator::TAnswer> TakeName(TFragmentFile& file, const TFragmentInHand& fragment,
                                   TErrorCode& error);
  TNotDone Trouble(TErrorCode code, const std::string& message, std::optional<std::int64_t> start,
                   const std::string& leftBehind = "");
  void Progress(std::int64_t count, const std::string& name);

  TPlatform& FPlatform;
  TConsoleText& FConsole;
  const TSplitJob& FJob;
  TOperator& FOperator;
  TFragmentDirectories& FDirectories;
  TSourceStream& FSource;
  TFragmentGuard& FGuard;
  const std::uint32_t FPermissions;
  const std::optional<TFileTimes> FTimes;
  TVolumeLook FVolumes;
  TProgressDisplay FDisplay;
};

}  // namespace fendo
