// One fragment file, from its open to its commit or its abandonment: no part
// of a stretch stays behind under any name. A fragment that is not committed
// is abandoned, removed (with the file a symbolic link at its name leads
// to), by the failure's path or at the latest by this owner's end; the
// platform removes it too where an interruption ends the process while it
// is not finished. Nothing else closes or removes a fragment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "fragment_guard.h"
#include "outcome.h"
#include "platform/platform.h"
#include "progress_display.h"
#include "source_stream.h"

namespace fendo {

// What is at a fragment's name. A look that fails stops the run: it could
// hide the source or a fragment written before.
TOr<TEntry> LookAtFragmentName(TPlatform& platform, const std::string& name);

class TFragmentFile {
 public:
  // What opening came to, where no guard refused the file at the name.
  struct TOpening {
    TErrorCode error = 0;  // the system's failure: nothing is open
    bool kept = false;     // a file that holds bytes stays as it was
  };

  TFragmentFile(TPlatform& platform, std::string name)
      : FPlatform(platform), FName(std::move(name)) {}
  TFragmentFile(const TFragmentFile&) = delete;
  TFragmentFile& operator=(const TFragmentFile&) = delete;
  ~TFragmentFile() { Abandon(); }

  // Opens the fragment for writing, empty. A file at the name is shown to
  // the guard before it is touched, and kept where it holds bytes and may not
  // be overwritten; a FIFO, a disk or a device there is refused.
  TOr<TOpening> Open(TFragmentGuard& guard, std::uint32_t permissions, bool overwrite);
  // Shrinks count to what the volume takes, and sets that much aside where
  // the system can: the file system may need blocks of its own for the file.
  TErrorCode Fit(std::int64_t& count);
  TFileHandle Handle() const { return FHandle; }
  // Copies count bytes of the source into the fragment (fewer where the
  // source ends first or a read or a write fails) through the display,
  // which shows behind the line how far it has got, of total where that is
  // known, until EndDisplay, the abandonment or this owner's end.
  TSourceStream::TResult Fill(TSourceStream& source, std::int64_t count, TProgressDisplay& display,
                              std::optional<std::int64_t> total);
  // Takes the display off the screen, before the line goes on.
  void EndDisplay();
  // The fragment holds its bytes: room set aside and not filled goes back,
  // the source's stamps are set while it is open (so that they are on the
  // medium with the data; a failure to set them is no failure of the
  // fragment), the data goes onto the medium itself where asked (the operator
  // may take it out at the next question), and it is closed. On failure the
  // fragment is still to be abandoned.
  TErrorCode Commit(std::int64_t held, const TFileTimes* stamps, bool flush);
  // Removes the fragment that is not committed. What a failed removal left
  // behind, as its error line says it; empty where nothing stays.
  std::string Abandon();

 private:
  TPlatform& FPlatform;
  const std::string FName;
  TFileHandle FHandle = 0;
  bool FOpen = false;
  std::optional<std::int64_t> FReserved;
  TProgressDisplay* FDisplay = nullptr;
};

}  // namespace fendo
