#include "fragment_file.h"

#include "FendoLib.h"

namespace fendo {

namespace {

// What a name leads to that no fragment may be written to, as the refusal
// says it; nothing where a fragment may go there.
const char* Refused(TDevice device) {
  switch (device) {
    case TDevice::Fifo:
      return " is a FIFO";
    case TDevice::Block:
      return " is a block device";
    case TDevice::Windows:
      return " is a device";
    default:
      return nullptr;
  }
}

}  // namespace

TOr<TEntry> LookAtFragmentName(TFiles& files, const std::string& name) {
  TEntry entry;
  if (TErrorCode code = files.LookUp(name, TFiles::TLook::File, entry))
    return Failure(code, "cannot create file " + name + ErrorText(code));
  return entry;
}

TOr<TFragmentFile::TLooked> TFragmentFile::Look(TFragmentGuard& guard, TOverwrite overwrite) {
  TOr<TEntry> found = LookAtFragmentName(FPlatform, FName);
  if (found.Stops()) return found.Stop();
  FPlace = FName;
  FDevice = FOld = false;
  FOldPermissions.reset();
  // A link leads the fragment to the file it names, which may not be there.
  if (found->link)
    if (TErrorCode code = FPlatform.LinkTarget(FName, FPlace)) return TLooked{code};
  if (found->kind == TEntryKind::Missing) return TLooked{found->refused};
  // Opened for writing, a directory gives the system's own refusal.
  if (found->kind == TEntryKind::Directory) return TLooked{FPlatform.MayWrite(FPlace, *found)};
  const TFileInfo& info = found->info;
  if (const char* refused = Refused(info.device)) return Refusal("fragment " + FName + refused);
  if (TOutcome checked = guard.Check(FName, info, found->link); checked.Stops())
    return checked.Stop();
  if (info.device == TDevice::Character) {
    // One that turned up while the fragment was written takes it no more.
    if (FState == TState::Unfinished) return TLooked{FTaken};
    FDevice = true;
    return TLooked{};
  }
  // An empty file holds nothing to lose.
  if (overwrite == TOverwrite::No && info.size > 0) return TLooked{0, true};
  FOld = true;
  if (info.regular) FOldPermissions = info.permissions;
  if (overwrite == TOverwrite::Yes) return TLooked{};
  return TLooked{FPlatform.MayWrite(FPlace, *found)};
}

TErrorCode TFragmentFile::ClearWay() {
  if (!FOld) return 0;
  if (TErrorCode code = FPlatform.RemoveFile(FPlace)) return code;
  FOld = false;
  return 0;
}

std::string TFragmentFile::Directory() const { return PathOf(FPlace, FPlatform.Style()); }

TErrorCode TFragmentFile::Create(const TFragmentDirectories& directories,
                                 std::uint32_t permissions) {
  if (FDevice) {
    if (TErrorCode code = FPlatform.OpenDevice(FPlace, FHandle)) return code;
    FOpen = true;
    return 0;
  }
  const bool exact = FOldPermissions.has_value();
  TErrorCode code = 0;
  for (int tries = 0;; ++tries) {
    std::string temporary = directories.Temporary(Directory(), tries);
    // Every name of the form is taken: the last refusal tells why.
    if (temporary.empty()) return code;
    bool taken = false;
    code = FPlatform.CreateFragment(temporary, FOldPermissions.value_or(permissions), exact,
                                    FHandle, taken);
    if (code == 0) {
      FTemporary = std::move(temporary);
      FOpen = true;
      FState = TState::Unfinished;
      return 0;
    }
    if (!taken) return code;
  }
}

TFragmentFile::TNamed TFragmentFile::Commit(std::int64_t held, const TFileTimes* stamps, bool flush,
                                            const TDirectoryHold* hold) {
  if (!FSealed) {
    if (FReserved && held < *FReserved)
      if (TErrorCode code = FPlatform.Truncate(FHandle, held)) return {code};
    // The data first: a name must never stand for bytes not on the medium.
    if (flush && !FDevice)
      if (TErrorCode code = Flush(false, hold)) return {code};
    FSealed = true;
  }
  if (!FDevice) {
    bool taken = false;
    TErrorCode code = FPlatform.NameFragment(FHandle, FTemporary, FPlace, taken);
    if (taken) {
      FTaken = code;
      return {code, true};
    }
    if (code != 0) return {code};
    FState = TState::Named;
  }
  // Once named: a rename may set the time of the rename (fusefat), and
  // Windows gives the file the creation time of the file that had the name
  // a moment before (name tunneling).
  if (stamps != nullptr) static_cast<void>(FPlatform.SetFileTimes(FHandle, *stamps));
  if (flush && !FDevice)
    if (TErrorCode code = Flush(true, hold)) return {code};
  FOpen = false;
  if (TErrorCode code = FPlatform.Close(FHandle)) return {code};
  FState = TState::None;
  return {};
}

// The file and, once it has its name, that name in its directory.
TErrorCode TFragmentFile::Flush(bool named, const TDirectoryHold* hold) {
  TErrorCode code =
      named && hold != nullptr ? FPlatform.FlushName(FHandle, *hold) : FPlatform.Flush(FHandle);
  if (code != 0) return code;
  if (hold != nullptr && !hold->volume.fileFlushes) return FPlatform.FlushVolumes();
  return 0;
}

TSourceStream::TResult TFragmentFile::Fill(TSourceStream& source, std::int64_t count,
                                           TProgressDisplay& display,
                                           std::optional<std::int64_t> total) {
  FDisplay = &display;
  return display.Copy(source, FHandle, count, total);
}

void TFragmentFile::EndDisplay() {
  if (FDisplay != nullptr) FDisplay->Erase();
  FDisplay = nullptr;
}

// The display goes first: an error line may follow.
std::string TFragmentFile::Abandon() {
  EndDisplay();
  std::string left;
  TErrorCode code = 0;
  if (FOpen && FState == TState::Unfinished) {
    code = FPlatform.Discard(FHandle, left);
  } else {
    if (FOpen) FPlatform.Close(FHandle);
    // Under its name, but not known to be whole on the medium.
    if (FState == TState::Named && (code = FPlatform.RemoveFile(FPlace)) != 0) left = FPlace;
  }
  FOpen = false;
  FState = TState::None;
  return code == 0 ? std::string() : "cannot remove file " + left + ErrorText(code);
}

}  // namespace fendo
