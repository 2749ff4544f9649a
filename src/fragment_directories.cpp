#include "fragment_directories.h"

#include <vector>

#include "console_text.h"
#include "rules/temporary_names.h"

namespace fendo {

const TDirectoryHold* TFragmentDirectories::Enter(const std::string& directory,
                                                  TFragmentGuard& guard) {
  auto known = FHeld.find(directory);
  if (known == FHeld.end()) {
    TDirectoryHold hold;
    std::optional<TDirectoryHold> held;
    if (FPlatform.HoldDirectory(directory, hold) == 0) {
      if (hold.alone) RemoveLeftOvers(directory, hold, guard);
      FPlatform.ShareDirectory(hold);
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
    if (hold) FPlatform.Close(hold->handle);
  FHeld.clear();
}

// Only files of the temporary form, none a name of this run's fragments,
// neither the source nor standard output; a removal that fails stops
// nothing.
void TFragmentDirectories::RemoveLeftOvers(const std::string& directory, const TDirectoryHold& hold,
                                           TFragmentGuard& guard) {
  std::vector<std::string> names;
  if (FPlatform.ListDirectory(directory, names) != 0) return;
  for (const std::string& name : names) {
    std::string path = directory + name;
    if (!IsTemporaryName(name, hold.volume.foldsCase) || FNames.Makes(path)) continue;
    TEntry entry;
    if (FPlatform.LookUp(path, TPlatform::TLook::File, entry) != 0 ||
        entry.kind != TEntryKind::File || entry.link || !entry.info.regular)
      continue;
    if (guard.Check(path, entry.info, false).Stops()) continue;
    if (FPlatform.RemoveLeftOver(path) == 0 && FVerbose)
      WriteLine(FPlatform, "removed left-over file " + path);
  }
}

}  // namespace fendo
