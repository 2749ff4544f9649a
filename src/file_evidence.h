// What can be learned of one file to tell it from another, learned only as
// far as it is needed: the system's record of it, the name the system
// resolved it to within its volume, and samples of its bytes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/files.h"

namespace fendo {

// Names as the system resolves them within their volumes: each directory
// is resolved once (until a new medium may have come), a last component
// that is no link is the name's own.
class TNameResolver {
 public:
  explicit TNameResolver(TFiles& files) : FFiles(files) {}

  // The name within its volume; nothing where the system cannot tell.
  std::optional<std::string> Resolve(const std::string& name);
  // The operator may have changed the medium.
  void Forget() { FDirectories.clear(); }

 private:
  TFiles& FFiles;
  std::map<std::string, std::optional<std::string>> FDirectories;
};

class TFileEvidence {
 public:
  // A file reached by a name, which is a symbolic link or not. The file is
  // opened to look only where its bytes are needed, read only and leaving
  // its access time as it is.
  static TFileEvidence Named(TFiles& files, TNameResolver& names, std::string name,
                             const TFileInfo& info, bool link);
  // A file the run holds open (the source, standard output); samples come
  // from its handle where it is readable.
  static TFileEvidence Held(TFiles& files, TFileHandle file, const TFileInfo& info, bool readable);

  const TFileInfo& Info() const { return FInfo; }
  // Learns the record of a held file anew, since a file being split may
  // grow, and its name, since it may have been renamed meanwhile.
  TErrorCode Refresh();
  // Its name within its volume as the system resolved it; nothing where the
  // system cannot tell.
  const std::optional<std::string>& ResolvedName();
  // The bytes at its start, middle and end; nothing where they cannot be read.
  const std::optional<std::string>& Samples();
  // The same of its first size bytes: where a file of that size is sampled.
  std::optional<std::string> SamplesOf(std::int64_t size);

 private:
  TFileEvidence(TFiles& files, TNameResolver* names, std::string name,
                std::optional<TFileHandle> file, bool readable, const TFileInfo& info, bool link)
      : FFiles(&files),
        FNames(names),
        FName(std::move(name)),
        FFile(file),
        FReadable(readable),
        FInfo(info),
        FLink(link) {}

  // Runs look on a handle that reads the file: the run's own, or one opened
  // for it by name and closed after; false where there is none.
  template <typename TLook>
  bool Reading(TLook look);

  TFiles* FFiles;
  TNameResolver* FNames;
  std::string FName;  // empty where the file is known by its handle alone
  std::optional<TFileHandle> FFile;
  bool FReadable;
  TFileInfo FInfo;
  bool FLink;
  bool FResolved = false;
  std::optional<std::string> FResolvedName;
  bool FSampled = false;
  std::optional<std::string> FSamples;
};

// What the records and the names tell of two files: one, two, or nothing
// that their content would not have to tell.
enum class TVerdict { Same, Different, ByContent };
TVerdict Decide(TFileEvidence& a, TFileEvidence& b);
// Whether two files may be one: what the evidence cannot rule out.
bool MayBeSameFile(TFileEvidence& a, TFileEvidence& b);
// Whether found, which its content alone can tell from the source, may be
// the source as a look saw it a moment before it grew: no larger and no
// newer, and its bytes the source's bytes at the same places.
bool MayBeEarlierView(TFileEvidence& found, TFileEvidence& source);
// The last step of it, for files that neither numbers nor names tell apart:
// size, modification time and samples.
bool ContentMayBeSame(TFileEvidence& a, TFileEvidence& b);
// A resolved name as a volume with these rules compares it.
std::string ComparedName(const std::string& resolved, const TVolumeRules& rules);

}  // namespace fendo
