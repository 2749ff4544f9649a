// The directories a run writes fragments to. Each is held while the run
// writes there, so that another run takes none of its temporary files for
// left-overs; where no other run holds it, the temporary files that a run
// which was killed left there are taken away first (under -v with a line
// each), so that -a measures the volume's real room. That happens when the
// run first comes to a directory, and again after each medium change.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console_text.h"
#include "fragment_guard.h"
#include "fragment_names.h"
#include "platform/files.h"

namespace fendo {

class TFragmentDirectories {
 public:
  TFragmentDirectories(TFiles& files, TConsoleText& console, const TFragmentNames& names,
                       bool verbose)
      : FFiles(files), FConsole(console), FNames(names), FVerbose(verbose) {}
  TFragmentDirectories(const TFragmentDirectories&) = delete;
  TFragmentDirectories& operator=(const TFragmentDirectories&) = delete;
  ~TFragmentDirectories() { NewMedium(); }

  // The directory as the run holds it; nothing where it cannot be held (it
  // is not there, say: creating the fragment then tells why). The guard
  // keeps the source and standard output from being taken for left-overs.
  const TDirectoryHold* Enter(const std::string& directory, TFragmentGuard& guard);
  // A name of the temporary form in directory for the next try: a number
  // taken by a file there moves on to the next one. No serial number's name
  // is one of them.
  std::string Temporary(const std::string& directory, int& tries) const;
  // The operator may have changed the medium: each directory is let go of,
  // and held (and cleaned) anew when the run comes to it again.
  void NewMedium();

 private:
  void RemoveLeftOvers(const std::string& directory, const TDirectoryHold& hold,
                       TFragmentGuard& guard);
  std::optional<std::string> TwinOf(const std::string& directory,
                                    const std::vector<std::string>& names,
                                    const std::string& leftOver, const TFileInfo& info);

  TFiles& FFiles;
  TConsoleText& FConsole;
  const TFragmentNames& FNames;
  const bool FVerbose;
  std::map<std::string, std::optional<TDirectoryHold>> FHeld;
};

}  // namespace fendo
