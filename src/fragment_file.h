// One fragment file, from the look at its name to its commit or its
// abandonment. A fragment is written under a temporary name in its own
// directory and takes its name only when it holds its whole stretch (its
// bytes written, unfilled room given back, stamps set, and where asked on
// the medium itself), so that no part of a stretch ever stands under a
// fragment's name, whatever ends the run. A fragment that is not committed
// is abandoned, its temporary file removed, by the failure's path or at the
// latest by this owner's end; the platform removes it too where an
// interruption ends the process. Nothing else closes or removes a fragment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "fragment_directories.h"
#include "fragment_guard.h"
#include "outcome.h"
#include "platform/platform.h"
#include "progress_display.h"
#include "source_stream.h"

namespace fendo {

// What is at a fragment's name. A look that fails stops the run: it could
// hide the source or a fragment written before.
TOr<TEntry> LookAtFragmentName(TFiles& files, const std::string& name);

class TFragmentFile {
 public:
  // What the look at the name came to, where no guard refused the file
  // there and the run goes on.
  struct TLooked {
    TErrorCode error = 0;  // the system's refusal: no fragment can go there
    bool kept = false;     // a file that holds bytes stays as it was
  };
  // What naming the fragment came to, where no failure did.
  struct TNamed {
    TErrorCode error = 0;
    bool taken = false;  // a file turned up at the name since the look
  };

  // What may become of a file that holds bytes at the name: kept (the
  // operator said continue, not overwrite), replaced where the user may
  // write it (no question was asked), or replaced (the operator said so).
  enum class TOverwrite { No, IfWritable, Yes };

  TFragmentFile(TPlatform& platform, std::string name)
      : FPlatform(platform), FName(std::move(name)), FPlace(FName) {}
  TFragmentFile(const TFragmentFile&) = delete;
  TFragmentFile& operator=(const TFragmentFile&) = delete;
  ~TFragmentFile() { Abandon(); }

  // Looks at the name once before anything is written: a file there is
  // shown to the guard, and kept where it holds bytes and may not be
  // overwritten; a FIFO, a disk or a Windows device there is refused. A
  // symbolic link leads the fragment to the file it names; a character
  // device takes the bytes as they come.
  TOr<TLooked> Look(TFragmentGuard& guard, TOverwrite overwrite);
  // Removes a file that the look found at the name, so that old and new
  // never take room together; the new fragment gets its permissions.
  TErrorCode ClearWay();
  // The directory the fragment goes to (a link's target's), as the volume
  // measure and the temporary name take it.
  std::string Directory() const;
  // Opens the fragment for writing, empty, under a temporary name of
  // directories' in its directory; permissions are those of a new file.
  TErrorCode Create(const TFragmentDirectories& directories, std::uint32_t permissions);
  // The room set aside for it on its volume (the volume's measure sets it
  // aside): what the fragment does not fill goes back at the commit.
  void RoomSetAside(std::int64_t bytes) { FReserved = bytes; }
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
  // it takes its name, and the source's stamps are set while it is open (a
  // failure to set them is no failure of the fragment); where flush says so
  // its data is put on the medium before it takes its name, and the rest
  // after (the operator may take the medium out at the next question; a
  // stick may be pulled), by a flush of every volume where hold says a
  // file's flush reaches no medium. A name taken meanwhile leaves the
  // fragment as it was, to be named again once the file there is gone. On
  // failure the fragment is still to be abandoned.
  TNamed Commit(std::int64_t held, const TFileTimes* stamps, bool flush,
                const TDirectoryHold* hold);
  // Removes the fragment that is not committed. What a failed removal left
  // behind, as its error line says it; empty where nothing stays.
  std::string Abandon();

 private:
  // What stands on the volume of the fragment: nothing, its temporary file,
  // or a file under its name that is not known to be whole on the medium.
  enum class TState { None, Unfinished, Named };
  TErrorCode Flush(bool named, const TDirectoryHold* hold);

  TPlatform& FPlatform;
  const std::string FName;
  // Where the file goes: the name, or the file a link there names.
  std::string FPlace;
  std::string FTemporary;
  bool FDevice = false;
  bool FOld = false;  // a file at the place, to be removed first
  std::optional<std::uint32_t> FOldPermissions;
  TFileHandle FHandle = 0;
  bool FOpen = false;
  TState FState = TState::None;
  bool FSealed = false;  // given back and stamped
  std::optional<std::int64_t> FReserved;
  TErrorCode FTaken = 0;  // what the system said of a name that turned up taken
  TProgressDisplay* FDisplay = nullptr;
};

}  // namespace fendo
