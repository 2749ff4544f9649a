// The guards of fragment creation: no fragment is written over the source
// (under any of its names), over standard output, or over a fragment that
// this run wrote before.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "platform/platform.h"

namespace fendo {

// Ends the program before anything is split where standard output is the
// source: the run would feed on its own output. The message goes to
// standard error, since standard output must not take it.
void RefuseOutputIntoSource(TPlatform& platform, const std::string& fileName);

class TFragmentGuard {
 public:
  using TNameOf = std::function<std::string(std::int64_t serial)>;

  TFragmentGuard(TPlatform& platform, std::string sourceName, TFileHandle source,
                 const TFileInfo& sourceInfo, std::int64_t firstSerial, TNameOf nameOf);

  // Ends the run before the file found at a fragment's name is touched,
  // where it is one of those files.
  void Check(const std::string& name, const TFileInfo& found);
  // What became of a serial number: a fragment written, or one skipped.
  // Serial numbers come in rising order.
  void Written(std::int64_t serial);
  void Skipped(std::int64_t serial);

 private:
  struct TIdOrder {
    bool operator()(const TFileId& a, const TFileId& b) const {
      return a.volume != b.volume ? a.volume < b.volume : a.index < b.index;
    }
  };

  bool IsSourceByName(const std::string& name, const TFileInfo& found);
  void LearnWritten(const std::string& name);

  TPlatform& FPlatform;
  const std::string FSourceName;
  const TFileHandle FSource;
  const TFileId FSourceId;
  const TNameOf FNameOf;
  bool FHaveOutput = false;
  TFileId FOutput;
  // The serial numbers decided so far run up to the one before FDecided;
  // the operator skipped some of them.
  std::int64_t FDecided;
  std::set<std::int64_t> FSkipped;
  // The files of the fragments written, learned only once a file turns up
  // that may be one of them: up to the serial before FLearned.
  std::map<TFileId, std::int64_t, TIdOrder> FWritten;
  std::int64_t FLearned;
};

}  // namespace fendo
