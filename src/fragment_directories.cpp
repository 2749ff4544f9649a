#include "fragment_directories.h"

#include <vector>

#include "file_evidence.h"
#include "rules/temporary_names.h"

namespace fendo {

const TDirectoryHold* TFragmentDirectories::Enter(const std::string& directory,
                                                  TFragmentGuard& guard) {
  auto known = FHeld.find(directory);
  if (known == FHeld.end()) {
    TDirectoryHold hold;
    std::optional<TDirectoryHold> held;
    if (FFiles.HoldDirectory(directory, hold) == 0) {
      if (hold.alone) RemoveLeftOvers(directory, hold, guard);
      FFiles.ShareDirectory(hold);
      held = hold;
    }
    known = FHeld.emplace(directory, held).first;
  }
  return known->second ? &*known->second : nullptr;
}

std::string TFragmentDirectories::Temporary(const std::string& directory, int& tries) const {
  for (; tries < kTemporaryNames; ++tries) {
    std::string name = directory + TemporaryName(tries);
    if (!FNames.Makes(name)) return name;
  }
  return "";
}

void TFragmentDirectories::NewMedium() {
  for (auto& [directory, hold] : FHeld)
    if (hold) FFiles.Close(hold->handle);
  FHeld.clear();
}

// A power cut in a rename may have left the temporary name beside the
// fragment's, both leading to the fragment's clusters: a file of the same
// size and bytes. Samples tell enough; a copy kept by mistake harms nothing.
std::optional<std::string> TFragmentDirectories::TwinOf(const std::string& directory,
                                                        const std::vector<std::string>& names,
                                                        const std::string& leftOver,
                                                        const TFileInfo& info) {
  if (info.size == 0) return {};
  TNameResolver resolver(FFiles);
  TFileEvidence left = TFileEvidence::Named(FFiles, resolver, leftOver, info, false);
  for (const std::string& name : names) {
    std::string path = directory + name;
    TEntry entry;
    if (path == leftOver || FFiles.LookUp(path, TFiles::TLook::File, entry) != 0 ||
        entry.kind != TEntryKind::File || entry.link || entry.info.size != info.size)
      continue;
    TFileEvidence other = TFileEvidence::Named(FFiles, resolver, path, entry.info, false);
    if (left.Samples() && left.Samples() == other.Samples()) return path;
  }
  return {};
}

// Only files of the temporary form, none a name of this run's fragments,
// neither the source nor standard output; a removal that fails stops
// nothing.
void TFragmentDirectories::RemoveLeftOvers(const std::string& directory, const TDirectoryHold& hold,
                                           TFragmentGuard& guard) {
  std::vector<std::string> names;
  if (FFiles.ListDirectory(directory, names) != 0) return;
  for (const std::string& name : names) {
    std::string path = directory + name;
    if (!IsTemporaryName(name, hold.volume.foldsCase) || FNames.Makes(path)) continue;
    TEntry entry;
    if (FFiles.LookUp(path, TFiles::TLook::File, entry) != 0 || entry.kind != TEntryKind::File ||
        entry.link || !entry.info.regular)
      continue;
    if (guard.Check(path, entry.info, false).Stops()) continue;
    if (hold.volume.sharedChains) {
      std::optional<std::string> twin = TwinOf(directory, names, path, entry.info);
      if (twin) {
        if (FVerbose)
          FConsole.WriteLine("kept left-over file " + path + ": it holds what " + *twin +
                             " holds and may share its clusters (check the volume)");
        continue;
      }
    }
    if (FFiles.RemoveLeftOver(path) == 0 && FVerbose)
      FConsole.WriteLine("removed left-over file " + path);
  }
}

}  // namespace fendo
