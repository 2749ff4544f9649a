// The guards of fragment creation: no fragment is written over the source
// (under any of its names), over standard output, or over a fragment that
// this run wrote before.
//
// Two names are one file where the volumes' own records say so, and where
// those records may lie (FUSE drivers, overlay layers) where the evidence
// cannot rule it out: a file number decides alone only between volumes that
// keep one number per file; elsewhere the names as the system resolved them
// decide, compared as the volume compares names, and where names cannot
// decide, size, modification time and samples of the content. Equal evidence
// refuses: a false alarm costs a rerun, a wrong guess the data.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "file_evidence.h"
#include "fragment_names.h"
#include "outcome.h"
#include "platform/files.h"

namespace fendo {

// Stops the program before anything is split where standard output is the
// source: the run would feed on its own output. The message goes to
// standard error, since standard output must not take it.
TOutcome RefuseOutputIntoSource(TFiles& files, const std::string& fileName);

class TFragmentGuard {
 public:
  TFragmentGuard(TFiles& files, std::string sourceName, TFileHandle source,
                 const TFileInfo& sourceInfo, TSerial firstSerial, const TFragmentNames& names);

  // Stops the run before the file found at a fragment's name is touched,
  // where it may be one of those files; link tells whether the name is a
  // symbolic link.
  TOutcome Check(const std::string& name, const TFileInfo& found, bool link);
  // The operator may have changed the medium: directories are resolved anew.
  void NewMedium() { FNames.Forget(); }
  // What became of a serial number: a fragment written, or one skipped.
  // Serial numbers come in rising order.
  void Written(TSerial serial);
  void Skipped(TSerial serial);

 private:
  struct TIdOrder {
    bool operator()(const TFileId& a, const TFileId& b) const {
      return a.volume != b.volume ? a.volume < b.volume : a.index < b.index;
    }
  };
  using TBySize = std::multimap<std::int64_t, TSerial>;  // size -> serial
  // The fragments written on one volume, as the evidence looks them up.
  struct TVolumeFragments {
    TVolumeRules rules;
    // Where numbers may lie: by the name the system resolved, compared as
    // the volume compares names.
    std::map<std::string, TSerial> byName;
    TBySize all;
    // Those that their names cannot tell from others: a second name, or
    // none the system could tell.
    TBySize unnamed;
  };

  // What a found file may be of the source's.
  enum class TSourceLike { No, Same, EarlierView };
  TOr<TSourceLike> IsSource(TFileEvidence& found);
  std::optional<TSerial> WrittenBefore(TFileEvidence& found);
  std::optional<TSerial> SameContent(TFileEvidence& found, const TBySize& serials);
  TOutcome LearnWritten(const std::string& name);
  std::string Unresolved(const TFileEvidence& found, const TFileEvidence& other);

  TFiles& FFiles;
  const std::string FSourceName;
  TNameResolver FNames;
  TFileEvidence FSource;
  std::optional<TFileEvidence> FOutput;
  const TFragmentNames& FNamesOf;
  // The serial numbers decided so far run up to the one before FDecided;
  // the operator skipped some of them.
  TSerial FDecided;
  std::set<TSerial> FSkipped;
  // The files of the fragments written, learned only once a file turns up
  // that may be one of them: up to the serial before FLearned.
  TSerial FLearned;
  std::map<TFileId, TSerial, TIdOrder> FWrittenById;
  std::map<TSerial, TFileEvidence> FWritten;
  std::map<std::uint64_t, TVolumeFragments> FWrittenByVolume;
};

}  // namespace fendo
