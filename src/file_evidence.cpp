#include "file_evidence.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "FendoLib.h"
#include "rules/name_rules.h"

namespace fendo {

namespace {

// One page each at the start, the middle and the end: three reads even on a
// slow stick, and two files of one size and time that are not one file
// differ there as a rule (headers, trailers, the stretch of a fragment). A
// copy that matches there is refused, which costs a rerun.
constexpr std::size_t kSample = 4096;
// FAT keeps modification times to 2 s: a file shown through another volume
// may carry its time rounded so.
constexpr std::int64_t kTimeSlack = 2'000'000'000;

}  // namespace

std::optional<std::string> TNameResolver::Resolve(const std::string& name) {
  TStyle style = FFiles.Style();
  std::string directory = PathOf(name, style);
  std::string last = name.substr(directory.size());
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  auto known = FDirectories.find(directory);
  if (known == FDirectories.end()) {
    std::string resolved;
    std::optional<std::string> found;
    if (FFiles.ResolveDirectory(directory, resolved) == 0) found = std::move(resolved);
    known = FDirectories.emplace(directory, std::move(found)).first;
  }
  if (!known->second) return std::nullopt;
  std::string resolved = *known->second;
  if (resolved.empty() || !IsDirectorySeparator(resolved.back(), style))
    resolved += DirectorySeparator(style);
  return resolved + last;
}

TFileEvidence TFileEvidence::Named(TFiles& files, TNameResolver& names, std::string name,
                                   const TFileInfo& info, bool link) {
  return TFileEvidence(files, &names, std::move(name), std::nullopt, false, info, link);
}

TFileEvidence TFileEvidence::Held(TFiles& files, TFileHandle file, const TFileInfo& info,
                                  bool readable) {
  return TFileEvidence(files, nullptr, "", file, readable, info, false);
}

TErrorCode TFileEvidence::Refresh() {
  TFileInfo now;
  if (TErrorCode code = FFiles->Describe(*FFile, now)) return code;
  if (now.size != FInfo.size || !(now.lastWrite == FInfo.lastWrite)) FSampled = false;
  now.id = FInfo.id;
  FInfo = now;
  FResolved = false;
  return 0;
}

template <typename TLook>
bool TFileEvidence::Reading(TLook look) {
  if (FFile && FReadable) return look(*FFile);
  if (FName.empty()) return false;
  TFileHandle file = 0;
  TFileInfo opened;
  if (FFiles->OpenToLook(FName, file, opened) != 0) return false;
  // A name that leads to another file now tells nothing of this one.
  bool done = opened.id == FInfo.id && look(file);
  FFiles->Close(file);
  return done;
}

const std::optional<std::string>& TFileEvidence::ResolvedName() {
  if (FResolved) return FResolvedName;
  FResolved = true;
  std::string path;
  auto resolve = [&](TFileHandle file) { return FFiles->Resolve(file, path) == 0; };
  if (FFile) {
    if (resolve(*FFile)) FResolvedName = std::move(path);
    return FResolvedName;
  }
  // A link's own name tells nothing of the file it leads to, nor a name
  // that a file is bound over: the system says where it leads.
  if (FLink || FInfo.mountRoot) {
    if (Reading(resolve)) FResolvedName = std::move(path);
  } else {
    FResolvedName = FNames->Resolve(FName);
  }
  return FResolvedName;
}

const std::optional<std::string>& TFileEvidence::Samples() {
  if (FSampled) return FSamples;
  FSampled = true;
  FSamples = SamplesOf(FInfo.size);
  return FSamples;
}

std::optional<std::string> TFileEvidence::SamplesOf(std::int64_t size) {
  constexpr auto kPage = static_cast<std::int64_t>(kSample);
  // A small file is read whole.
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges{{0, std::min(size, 3 * kPage)}};
  if (size > 3 * kPage) {
    ranges[0].second = kPage;
    ranges.push_back({size / 2 / kPage * kPage, kPage});
    ranges.push_back({size - kPage, kPage});
  }
  std::string bytes;
  auto read = [&](TFileHandle file) {
    for (auto [start, count] : ranges) {
      std::size_t at = bytes.size();
      const auto wanted = static_cast<std::size_t>(count);
      bytes.resize(at + wanted);
      // Short reads are whole reads' parts: a sample is compared in full.
      std::size_t done = 0;
      for (std::size_t got = 1; done < wanted && got > 0; done += got)
        if (FFiles->ReadAt(file, start + static_cast<std::int64_t>(done), bytes.data() + at + done,
                           wanted - done, got) != 0)
          return false;
      bytes.resize(at + done);
    }
    return true;
  };
  if (!Reading(read)) return std::nullopt;
  return bytes;
}

std::string ComparedName(const std::string& resolved, const TVolumeRules& rules) {
  return rules.foldsCase ? FoldName(resolved) : resolved;
}

bool ContentMayBeSame(TFileEvidence& a, TFileEvidence& b) {
  const TFileInfo& x = a.Info();
  const TFileInfo& y = b.Info();
  if (!x.regular || !y.regular || x.size != y.size) return false;
  std::int64_t apart = x.lastWrite - y.lastWrite;
  if (apart > kTimeSlack || apart < -kTimeSlack) return false;
  // Bytes that cannot be read rule nothing out.
  const std::optional<std::string>& first = a.Samples();
  const std::optional<std::string>& second = b.Samples();
  return !first || !second || *first == *second;
}

namespace {

// Whether a's volume shows only its layers' files (an overlay's) and b's
// file, of one name on a volume of files of its own, lies in none of them.
bool OnNoLayerOf(TFileEvidence& a, TFileEvidence& b) {
  const std::shared_ptr<const std::vector<std::string>>& layers = a.Info().volume.layers;
  const TVolumeRules& own = b.Info().volume;
  if (!layers || !own.ownFiles || b.Info().links > 1) return false;
  const std::optional<std::string>& name = b.ResolvedName();
  if (!name) return false;
  return std::none_of(layers->begin(), layers->end(), [&](const std::string& layer) {
    return IsWithin(ComparedName(*name, own), ComparedName(layer, own));
  });
}

}  // namespace

TVerdict Decide(TFileEvidence& a, TFileEvidence& b) {
  const TFileInfo& x = a.Info();
  const TFileInfo& y = b.Info();
  if (x.id == y.id) return TVerdict::Same;
  if (x.volume.stableIds && y.volume.stableIds) return TVerdict::Different;
  if (x.id.volume == y.id.volume) {
    const std::optional<std::string>& first = a.ResolvedName();
    const std::optional<std::string>& second = b.ResolvedName();
    if (first && second) {
      if (ComparedName(*first, x.volume) == ComparedName(*second, x.volume)) return TVerdict::Same;
      // Other names are other files where neither has a second name.
      if (x.links <= 1 && y.links <= 1) return TVerdict::Different;
    }
  } else if ((x.volume.ownFiles && y.volume.ownFiles) || OnNoLayerOf(a, b) || OnNoLayerOf(b, a)) {
    // Volumes that keep their own files never show each other's, nor an
    // overlay a file outside its layers.
    return TVerdict::Different;
  }
  return TVerdict::ByContent;
}

bool MayBeSameFile(TFileEvidence& a, TFileEvidence& b) {
  TVerdict verdict = Decide(a, b);
  return verdict == TVerdict::Same || (verdict == TVerdict::ByContent && ContentMayBeSame(a, b));
}

bool MayBeEarlierView(TFileEvidence& found, TFileEvidence& source) {
  const TFileInfo& x = found.Info();
  const TFileInfo& y = source.Info();
  // An empty file holds nothing of the source's to compare.
  if (!x.regular || !y.regular || x.size == 0 || x.size > y.size) return false;
  if (x.lastWrite > y.lastWrite + kTimeSlack) return false;
  const std::optional<std::string>& seen = found.Samples();
  std::optional<std::string> then = source.SamplesOf(x.size);
  return !seen || !then || *seen == *then;
}

}  // namespace fendo
