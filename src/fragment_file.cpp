#include "fragment_file.h"

#include "volume_measure.h"

namespace fendo {

namespace {

// What a name leads to that no fragment may be written to, as the refusal
// says it; nothing where a fragment was opened.
const char* Refused(TFragmentOpen found) {
  switch (found) {
    case TFragmentOpen::Fifo:
      return " is a FIFO";
    case TFragmentOpen::BlockDevice:
      return " is a block device";
    case TFragmentOpen::Device:
      return " is a device";
    default:
      return nullptr;
  }
}

}  // namespace

TOr<TEntry> LookAtFragmentName(TPlatform& platform, const std::string& name) {
  TEntry entry;
  if (TErrorCode code = platform.LookUp(name, TPlatform::TLook::File, entry))
    return Failure(code, "cannot create file " + name + ErrorText(code));
  return entry;
}

TOr<TFragmentFile::TOpening> TFragmentFile::Open(TFragmentGuard& guard, std::uint32_t permissions,
                                                 bool overwrite) {
  TFragmentOpen found = TFragmentOpen::Created;
  TFileInfo info;
  if (TErrorCode code = FPlatform.OpenFragment(FName, permissions, FHandle, found, info)) {
    // A file the user may not write may still be the source.
    TOr<TEntry> entry = LookAtFragmentName(FPlatform, FName);
    if (entry.Stops()) return entry.Stop();
    if (entry->kind != TEntryKind::Missing)
      if (TOutcome checked = guard.Check(FName, entry->info, entry->link); checked.Stops())
        return checked.Stop();
    return TOpening{code};
  }
  if (const char* refused = Refused(found)) return Refusal("fragment " + FName + refused);
  FOpen = true;
  // A new file is unfinished from its creation on.
  if (found == TFragmentOpen::Created) return TOpening{};
  // An empty file holds nothing to lose; a link to a missing file opens as
  // one.
  if (!overwrite && info.size > 0) {
    FOpen = false;
    FPlatform.Close(FHandle);  // opened for writing only: nothing was changed
    return TOpening{0, true};
  }
  if (TOutcome checked = guard.Check(FName, info); checked.Stops()) return checked.Stop();
  // A file this run fills (not a device that a link leads to) is unfinished
  // from here on.
  if (info.regular) FPlatform.Claim(FHandle);
  // Truncating a file that is empty anyway would cost a flush on close.
  if (info.size > 0)
    if (TErrorCode code = FPlatform.Truncate(FHandle, 0)) return TOpening{code};
  return TOpening{};
}

TErrorCode TFragmentFile::Fit(std::int64_t& count) {
  std::int64_t cut = 0;
  for (;;) {
    TRoom room = FPlatform.Reserve(FHandle, count);
    if (room.error != 0) return room.error;
    if (!room.tooLittle) {
      FReserved = count = room.bytes;
      return 0;
    }
    count = LessRoom(count, cut);
  }
}

TErrorCode TFragmentFile::Commit(std::int64_t held, const TFileTimes* stamps, bool flush) {
  if (FReserved && held < *FReserved)
    if (TErrorCode code = FPlatform.Truncate(FHandle, held)) return code;
  if (stamps != nullptr) static_cast<void>(FPlatform.SetFileTimes(FHandle, *stamps));
  if (flush)
    if (TErrorCode code = FPlatform.Flush(FHandle)) return code;
  if (TErrorCode code = FPlatform.Close(FHandle)) return code;
  FOpen = false;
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
  if (!FOpen) return "";
  FOpen = false;
  std::string left;
  TErrorCode code = FPlatform.Discard(FHandle, left);
  return code == 0 ? std::string() : "cannot remove file " + left + ErrorText(code);
}

}  // namespace fendo
