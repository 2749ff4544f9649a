// What can be learned of one file to tell it from another, learned only as
// far as it is needed: the system's record of it, the name the system
// resolved it to within its volume, and samples of its bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace fendo {

class TFileEvidence {
 public:
  // A file reached by a name. It is opened to look only where that is
  // needed, read only and leaving its access time as it is; written is the
  // run's own handle of it, where it has one, which can tell its name.
  static TFileEvidence Named(TPlatform& platform, std::string name, const TFileInfo& info,
                             std::optional<TFileHandle> written = std::nullopt);
  // A file the run holds open (the source, standard output); samples come
  // from its handle where it is readable.
  static TFileEvidence Held(TPlatform& platform, TFileHandle file, const TFileInfo& info,
                            bool readable);

  const TFileInfo& Info() const { return FInfo; }
  // Learns the record of a held file anew, since a file being split may
  // grow.
  TErrorCode Refresh();
  // Its name within its volume as the system resolved it; nothing where the
  // system cannot tell.
  const std::optional<std::string>& ResolvedName();
  // The bytes at its start, middle and end; nothing where they cannot be read.
  const std::optional<std::string>& Samples();

 private:
  TFileEvidence(TPlatform& platform, std::string name, std::optional<TFileHandle> file,
                bool readable, const TFileInfo& info)
      : FPlatform(&platform),
        FName(std::move(name)),
        FFile(file),
        FReadable(readable),
        FInfo(info) {}

  // Runs look on a handle that reads the file: the run's own, or one opened
  // for it by name and closed after; false where there is none.
  template <typename TLook>
  bool Reading(TLook look);

  TPlatform* FPlatform;
  std::string FName;  // empty where the file is known by its handle alone
  std::optional<TFileHandle> FFile;
  bool FReadable;
  TFileInfo FInfo;
  bool FResolved = false;
  std::optional<std::string> FResolvedName;
  bool FSampled = false;
  std::optional<std::string> FSamples;
};

// Whether two files may be one: what the evidence cannot rule out.
bool MayBeSameFile(TFileEvidence& a, TFileEvidence& b);
// The last step of it, for files that neither numbers nor names tell apart:
// size, modification time and samples.
bool ContentMayBeSame(TFileEvidence& a, TFileEvidence& b);
// A resolved name as a volume with these rules compares it.
std::string ComparedName(const std::string& resolved, const TVolumeRules& rules);

}  // namespace fendo
