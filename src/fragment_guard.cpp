#include "fragment_guard.h"

#include "FendoLib.h"

namespace fendo {

namespace {

bool SameLettersIgnoringCase(const std::string& a, const std::string& b) {
  return UpperStr(a) == UpperStr(b);
}

}  // namespace

void RefuseOutputIntoSource(TPlatform& platform, const std::string& fileName) {
  TFileId output;
  TEntry source;
  if (!platform.StandardOutputFile(output) || platform.LookUp(fileName, source) != 0 ||
      source.kind != TEntryKind::File || source.info.id != output)
    return;
  FatalOnStandardError(platform, 255, "standard output is the source file " + fileName);
}

TFragmentGuard::TFragmentGuard(TPlatform& platform, std::string sourceName, TFileHandle source,
                               const TFileInfo& sourceInfo, std::int64_t firstSerial,
                               TNameOf nameOf)
    : FPlatform(platform),
      FSourceName(std::move(sourceName)),
      FSource(source),
      FSourceId(sourceInfo.id),
      FNameOf(std::move(nameOf)),
      FDecided(firstSerial),
      FLearned(firstSerial) {
  FHaveOutput = platform.StandardOutputFile(FOutput);
}

void TFragmentGuard::Check(const std::string& name, const TFileInfo& found) {
  if (found.id == FSourceId || IsSourceByName(name, found))
    Fatal(FPlatform, 255, "fragment " + name + " is the source file " + FSourceName);
  if (FHaveOutput && found.id == FOutput)
    Fatal(FPlatform, 255, "fragment " + name + " is standard output");
  // Only a file changed since the run began, or one with other names, can
  // be a fragment of this run: older fragments cost no look at the others.
  if (!found.recent && found.links <= 1) return;
  LearnWritten(name);
  auto written = FWritten.find(found.id);
  if (written != FWritten.end())
    Fatal(FPlatform, 255,
          "fragment " + name + " is the same file as fragment " + FNameOf(written->second));
}

void TFragmentGuard::Written(std::int64_t serial) { FDecided = serial + 1; }

void TFragmentGuard::Skipped(std::int64_t serial) {
  FSkipped.insert(serial);
  FDecided = serial + 1;
}

// On a medium that ignores letter case, file numbers need not tell two names
// of one file apart (exFAT and FAT through FUSE): a name that is the
// source's but for case, on its volume, with its size and time, is taken
// for it.
bool TFragmentGuard::IsSourceByName(const std::string& name, const TFileInfo& found) {
  TStyle style = FPlatform.Style();
  if (found.id.volume != FSourceId.volume ||
      !SameLettersIgnoringCase(name.substr(PathOf(name, style).size()),
                               FSourceName.substr(PathOf(FSourceName, style).size())))
    return false;
  TFileInfo source;
  if (TErrorCode code = FPlatform.Describe(FSource, source))
    Fatal(FPlatform, code, "cannot read file " + FSourceName + ErrorText(code));
  return found.size == source.size && found.lastWrite == source.lastWrite;
}

// Looks up the files of the fragments written since the last look, each name
// once in the run.
void TFragmentGuard::LearnWritten(const std::string& name) {
  for (; FLearned < FDecided; ++FLearned) {
    if (FSkipped.count(FLearned) > 0) continue;
    TEntry entry;
    if (TErrorCode code = FPlatform.LookUp(FNameOf(FLearned), entry))
      Fatal(FPlatform, code, "cannot create file " + name + ErrorText(code));
    if (entry.kind == TEntryKind::File) FWritten.emplace(entry.info.id, FLearned);
  }
}

}  // namespace fendo
