#include "fragment_guard.h"

#include "FendoLib.h"

namespace fendo {

TOutcome RefuseOutputIntoSource(TFiles& files, const std::string& fileName) {
  TFileHandle output = 0;
  TFileInfo outputInfo;
  TEntry source;
  if (!files.StandardOutputFile(output, outputInfo) ||
      files.LookUp(fileName, TFiles::TLook::File, source) != 0 || source.kind != TEntryKind::File)
    return {};
  TNameResolver names(files);
  TFileEvidence written = TFileEvidence::Held(files, output, outputInfo, false);
  TFileEvidence read = TFileEvidence::Named(files, names, fileName, source.info, source.link);
  if (!MayBeSameFile(written, read)) return {};
  TStop stop = Refusal("standard output is the source file " + fileName);
  stop.toStandardError = true;
  return stop;
}

TFragmentGuard::TFragmentGuard(TFiles& files, std::string sourceName, TFileHandle source,
                               const TFileInfo& sourceInfo, TSerial firstSerial,
                               const TFragmentNames& names)
    : FFiles(files),
      FSourceName(std::move(sourceName)),
      FNames(files),
      FSource(TFileEvidence::Held(files, source, sourceInfo, true)),
      FNamesOf(names),
      FDecided(firstSerial),
      FLearned(firstSerial) {
  TFileHandle output = 0;
  TFileInfo outputInfo;
  if (files.StandardOutputFile(output, outputInfo))
    FOutput.emplace(TFileEvidence::Held(files, output, outputInfo, false));
}

TOutcome TFragmentGuard::Check(const std::string& name, const TFileInfo& found, bool link) {
  TFileEvidence evidence = TFileEvidence::Named(FFiles, FNames, name, found, link);
  TOr<TSourceLike> source = IsSource(evidence);
  if (source.Stops()) return source.Stop();
  if (*source == TSourceLike::Same)
    return Refusal("fragment " + name + " is the source file " + FSourceName +
                   Unresolved(evidence, FSource));
  // An old first fragment stamped by -k looks so too: data before
  // convenience.
  if (*source == TSourceLike::EarlierView)
    return Refusal("fragment " + name + " may be the source file " + FSourceName +
                   " seen before it grew: it holds the source's first " + NumberToStr(found.size) +
                   " bytes, and " +
                   (FFiles.ResolvesNames()
                        ? "nothing on its volume tells the two apart (remove it to go on)"
                        : "names cannot be resolved without /proc (mount proc on /proc, or "
                          "remove it to go on)"));
  if (FOutput && MayBeSameFile(evidence, *FOutput))
    return Refusal("fragment " + name + " is standard output" + Unresolved(evidence, *FOutput));
  // Only a file changed since the run began, or one with other names, can
  // be a fragment of this run: older fragments cost no look at the others.
  // The platform takes every file for changed where the volume keeps no
  // real change times.
  if (!found.recent && found.links <= 1) return {};
  if (TOutcome learned = LearnWritten(name); learned.Stops()) return learned;
  if (std::optional<TSerial> earlier = WrittenBefore(evidence))
    return Refusal("fragment " + name + " is the same file as fragment " +
                   FNamesOf.NameOf(*earlier) + Unresolved(evidence, FWritten.at(*earlier)));
  return {};
}

// What the user can do where no number told two files apart and the
// system resolves no names, which would: nothing else is said.
std::string TFragmentGuard::Unresolved(const TFileEvidence& found, const TFileEvidence& other) {
  if (found.Info().id == other.Info().id || FFiles.ResolvesNames()) return "";
  return " by size, time and content: names cannot be resolved without /proc (mount proc on "
         "/proc)";
}

void TFragmentGuard::Written(TSerial serial) { FDecided = serial + 1; }

void TFragmentGuard::Skipped(TSerial serial) {
  FSkipped.insert(serial);
  FDecided = serial + 1;
}

// The source may have grown since it was opened, and may have another name
// than it had: it is looked at as it is now.
TOr<TFragmentGuard::TSourceLike> TFragmentGuard::IsSource(TFileEvidence& found) {
  const TFileInfo& x = found.Info();
  if (x.id == FSource.Info().id) return TSourceLike::Same;
  if (x.volume.stableIds && FSource.Info().volume.stableIds) return TSourceLike::No;
  if (TErrorCode code = FSource.Refresh())
    return Failure(code, "cannot read file " + FSourceName + ErrorText(code));
  switch (Decide(found, FSource)) {
    case TVerdict::Same:
      return TSourceLike::Same;
    case TVerdict::Different:
      return TSourceLike::No;
    default:
      if (ContentMayBeSame(found, FSource)) return TSourceLike::Same;
      return MayBeEarlierView(found, FSource) ? TSourceLike::EarlierView : TSourceLike::No;
  }
}

// The fragment written before that the found file may be: its number, its
// name, or where neither can tell, its content.
std::optional<TSerial> TFragmentGuard::WrittenBefore(TFileEvidence& found) {
  const TFileInfo& x = found.Info();
  if (auto same = FWrittenById.find(x.id); same != FWrittenById.end()) return same->second;
  for (auto& [volume, fragments] : FWrittenByVolume) {
    if (x.volume.stableIds && fragments.rules.stableIds) continue;  // the number decided
    const TBySize* suspects = &fragments.all;
    if (volume == x.id.volume) {
      if (const std::optional<std::string>& resolved = found.ResolvedName()) {
        auto named = fragments.byName.find(ComparedName(*resolved, fragments.rules));
        if (named != fragments.byName.end()) return named->second;
        if (x.links <= 1) suspects = &fragments.unnamed;
      }
    } else if (x.volume.ownFiles && fragments.rules.ownFiles) {
      continue;  // neither volume shows the other's files
    }
    if (std::optional<TSerial> same = SameContent(found, *suspects)) return same;
  }
  return std::nullopt;
}

std::optional<TSerial> TFragmentGuard::SameContent(TFileEvidence& found, const TBySize& serials) {
  auto [first, last] = serials.equal_range(found.Info().size);
  for (auto it = first; it != last; ++it)
    if (ContentMayBeSame(found, FWritten.at(it->second))) return it->second;
  return std::nullopt;
}

// Looks up the files of the fragments written since the last look, each name
// once in the run.
TOutcome TFragmentGuard::LearnWritten(const std::string& name) {
  for (; FLearned < FDecided; ++FLearned) {
    if (FSkipped.count(FLearned) > 0) continue;
    std::string written = FNamesOf.NameOf(FLearned);
    TEntry entry;
    if (TErrorCode code = FFiles.LookUp(written, TFiles::TLook::File, entry))
      return Failure(code, "cannot create file " + name + ErrorText(code));
    if (entry.kind != TEntryKind::File) continue;
    const TFileInfo& info = entry.info;
    TFileEvidence evidence = TFileEvidence::Named(FFiles, FNames, written, info, entry.link);
    FWrittenById.emplace(info.id, FLearned);
    TVolumeFragments& fragments = FWrittenByVolume[info.id.volume];
    fragments.rules = info.volume;
    fragments.all.emplace(info.size, FLearned);
    // Names count only where numbers may lie.
    if (!info.volume.stableIds) {
      const std::optional<std::string>& resolved = evidence.ResolvedName();
      if (resolved && info.links <= 1)
        fragments.byName.emplace(ComparedName(*resolved, info.volume), FLearned);
      else
        fragments.unnamed.emplace(info.size, FLearned);
    }
    FWritten.emplace(FLearned, std::move(evidence));
  }
  return {};
}

}  // namespace fendo
