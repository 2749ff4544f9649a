// An in-memory system for running the program in-process: files and
// directories by exact name, scripted standard input, captured standard
// output, any call made to fail with a chosen code, and a file created in a
// directory that is not there refused as the system refuses it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace fendo::test {

// Source bytes in which no short stretch repeats, so that a stretch out of
// place shows.
std::string Bytes(std::size_t count);

class TFakePlatform;

using TFragments = std::vector<std::pair<std::string, std::size_t>>;  // name, length

// The fragments of a run must be the source's consecutive stretches, and
// the files of the system "src", the fragments and names.
void ExpectStretches(const TFakePlatform& fake, const std::string& source,
                     const TFragments& fragments, std::vector<std::string> names = {});

// What Exit throws, so that a test sees the status.
struct TFakeExit {
  int status;
};

enum class TCall {
  WriteOut,
  ReadIn,
  KindOf,  // a look at what kind a name is, alone
  LookUp,
  RemoveFile,
  FreeSpace,
  LargestFile,
  GetFileTimes,
  SetFileTimes,
  OpenSource,
  CreateFragment,
  NameFragment,
  OpenDevice,
  MayWrite,
  LinkTarget,
  HoldDirectory,
  ListDirectory,
  RemoveLeftOver,
  FlushName,
  FlushVolumes,
  Describe,
  Reserve,
  Truncate,
  Read,
  Write,
  CopyRange,
  Seek,
  Flush,
  Close,
  OpenToLook,
  ReadAt,
  Resolve,
  ResolveDirectory,
  Discard,
  // Calls that cannot fail.
  ShareDirectory,
  Now,
};

class TFakePlatform final : public TPlatform {
 public:
  struct TNode {
    std::string data;
    bool directory = false;
    bool pipe = false;  // no size, cannot seek or copy in the system
    // The size it claims where that is not its content's: /proc files
    // claim 0, sysfs files 4096.
    std::optional<std::int64_t> claimedSize;
    std::uint32_t permissions = 0644;
    TFileId id;
    std::string home;  // the name a link to it resolves to
    TFileTimes times;
    int changed = 0;  // the tick of the last change
    // A device at the name: a FIFO, a disk, a Windows device, or one that a
    // fragment is written through.
    TDevice device = TDevice::None;
  };

  explicit TFakePlatform(TStyle style = TStyle::Posix) : FStyle(style) {}

  // The scene.
  TNode& AddFile(const std::string& name, std::string data = "");
  TNode& AddPipe(const std::string& name, std::string data);
  void AddDirectory(const std::string& name);
  // Another name of an existing file, as a link gives: a hard one, or a
  // symbolic one, which resolves to the target's name.
  void AddLink(const std::string& link, const std::string& target, bool symbolic = false);
  // Another name of an existing file under which it has a number of its
  // own, as FUSE drivers of FAT and exFAT give a name in other letter case;
  // on another volume, the number the file has there, as an overlay layer
  // shows a file of another layer.
  void AddAlias(const std::string& alias, const std::string& target);
  void AddView(const std::string& view, const std::string& target, std::uint64_t volume);
  // What the volume of a number (a file's id.volume) can be trusted to
  // tell; volume 1, where files are made, keeps numbers, change times and
  // letter case, as ext4 does.
  void SetVolumeRules(std::uint64_t volume, const TVolumeRules& rules) { FRules[volume] = rules; }
  // Moves a file to another name, as a rename by another program does: its
  // open handles lead to the new name, which has a number of its own where
  // ownNumber (as FUSE drivers give a name they had not seen).
  void Rename(const std::string& from, const std::string& to, bool ownNumber = false);
  // A symbolic link to an existing file: removing the link leaves the file.
  // With ownNumber the link shows a number of its own, as a FUSE driver may.
  void AddSymlink(const std::string& link, const std::string& target, bool ownNumber = false);
  // A device at name.
  void AddDevice(const std::string& name, TDevice device);
  // The volume of a directory, as holding it for fragments tells, and that
  // another run holds it (so that left-overs there are no one's to take).
  void SetDirectory(const std::string& directory, const TVolumeRules& rules,
                    std::int64_t renameRoom = 0, bool otherRun = false);
  // The volume that files made in directory lie on (volume 1 where none
  // is set): a FUSE mount, an overlay.
  void SetDirectoryVolume(const std::string& directory, std::uint64_t volume) {
    FDirectoryVolumes[directory] = volume;
  }
  // A file that another program holds for itself: no removal of a
  // left-over takes it.
  void HoldElsewhere(const std::string& name) { FHeldElsewhere.insert(name); }
  // Standard output goes to this file, which must exist.
  void SetStandardOutput(const std::string& name) { FOutputFile = name; }
  // Standard input's bytes and the most one read takes; typed, they are
  // never waiting before a question, as an operator's keys are not.
  void SetInput(std::string bytes, std::size_t chunk = 4096, bool typed = false);
  // The answers of successive free-space queries; the last one repeats.
  void SetFreeSpace(std::vector<std::int64_t> answers) { FFree = std::move(answers); }
  // Whether CopyRange works, as between two files of one Linux file system.
  void SetCopyRange(bool works) { FCopyWorks = works; }
  // The most one read or write transfers; writes stop (0 bytes) at the capacity.
  void SetReadLimit(std::size_t bytes) { FReadLimit = bytes; }
  void SetWriteLimit(std::size_t bytes) { FWriteLimit = bytes; }
  void SetCapacity(std::int64_t bytes) { FCapacity = bytes; }
  // What the volume needs of its own besides the data of a file that is set
  // room aside for, or that nothing can be set aside.
  void SetReserve(std::int64_t overhead, bool works = true) {
    FReserveOverhead = overhead;
    FReserveWorks = works;
  }
  // The largest file of a directory's volume.
  void SetLargestFile(const std::string& directory, std::int64_t bytes) {
    FLargest[directory] = bytes;
  }
  // The nth call of that kind from now on fails with code.
  void Fail(TCall call, TErrorCode code, int nth = 1);
  // Runs this call when the nth call of that kind comes (before it is done).
  void OnCall(TCall call, int nth, std::function<void()> action);
  // Standard output is a terminal of that many columns (0: none).
  void SetTerminalColumns(int columns) { FColumns = columns; }
  // The clock: each look at it moves it on by step milliseconds first.
  void SetClockStep(std::int64_t step) { FClockStep = step; }
  void AdvanceClock(std::int64_t milliseconds) { FClock += milliseconds; }
  // The system resolves no name at all (Linux without /proc): every
  // Resolve and ResolveDirectory fails.
  void ResolveNoNames() { FResolvesNames = false; }
  // Runs this at every call from now on (before it is done).
  void OnEveryCall(std::function<void(TCall)> action) { FEveryCall = std::move(action); }

  // The program starts: a file changed before is older than its run.
  void StartRun() { FRunStart = ++FTick; }

  // What happened.
  const std::string& Output() const { return FOutput; }
  const std::string& ErrorOutput() const { return FErrorOutput; }
  // The fragment an interruption would remove now.
  const std::string& Unfinished() const { return FUnfinished; }
  // What an interruption would write now.
  const std::string& InterruptionText() const { return FInterruptionText; }
  bool Exists(const std::string& name) const { return FNames.count(name) > 0; }
  const std::string& Contents(const std::string& name) const;
  const TNode& Node(const std::string& name) const;
  int Calls(TCall call) const;
  // Every call so far, in order.
  const std::vector<TCall>& CallLog() const { return FCallLog; }
  // Files the program opened and has not closed (standard output is none).
  int OpenHandles() const { return static_cast<int>(FOpen.size() - FOpen.count(1)); }
  std::vector<std::string> Names() const;

  // TPlatform.
  TStyle Style() const override { return FStyle; }
  TErrorCode WriteOut(std::string_view text) override;
  void WriteError(std::string_view text) override { FErrorOutput += text; }
  TErrorCode ReadIn(char* buffer, std::size_t capacity, std::size_t& got) override;
  bool InputWaiting() override { return !FTyped && FInputPos < FInput.size(); }
  bool StandardOutputFile(TFileHandle& file, TFileInfo& info) override;
  int TerminalColumns() override { return FColumns; }
  void SetInterruptionText(std::string_view text) override { FInterruptionText = text; }
  std::int64_t Now() override;
  TErrorCode LookUp(const std::string& name, TLook look, TEntry& entry) override;
  TErrorCode RemoveFile(const std::string& name) override;
  TErrorCode FreeSpace(const std::string& directory, std::int64_t& bytes) override;
  TErrorCode LargestFile(const std::string& directory, std::int64_t& bytes) override;
  // As on Linux, where fusefat sets the lowest.
  std::int64_t LowestFileLimit() const override { return 2147483647; }
  TErrorCode GetFileTimes(const std::string& name, TFileTimes& times) override;
  TErrorCode OpenSource(const std::string& name, TFileHandle& file, TFileInfo& info) override;
  TErrorCode CreateFragment(const std::string& name, std::uint32_t permissions, bool exact,
                            TFileHandle& file, bool& taken) override;
  TErrorCode NameFragment(TFileHandle file, const std::string& from, const std::string& to,
                          bool& taken) override;
  TErrorCode Discard(TFileHandle fragment, std::string& left) override;
  TErrorCode OpenDevice(const std::string& name, TFileHandle& file) override;
  TErrorCode MayWrite(const std::string& name, const TEntry& found) override;
  TErrorCode LinkTarget(const std::string& name, std::string& target) override;
  TErrorCode HoldDirectory(const std::string& directory, TDirectoryHold& hold) override;
  void ShareDirectory(const TDirectoryHold& hold) override;
  TErrorCode ListDirectory(const std::string& directory, std::vector<std::string>& names) override;
  TErrorCode RemoveLeftOver(const std::string& name) override;
  TErrorCode FlushName(TFileHandle file, const TDirectoryHold& hold) override;
  TErrorCode FlushVolumes() override;
  TErrorCode Describe(TFileHandle file, TFileInfo& info) override;
  TRoom Reserve(TFileHandle fragment, std::int64_t bytes, std::int64_t keep) override;
  TErrorCode Truncate(TFileHandle file, std::int64_t size) override;
  TErrorCode Read(TFileHandle file, void* buffer, std::size_t count, std::size_t& got) override;
  TErrorCode Write(TFileHandle file, const void* data, std::size_t count,
                   std::size_t& written) override;
  TErrorCode CopyRange(TFileHandle source, TFileHandle fragment, std::size_t count,
                       std::size_t& copied) override;
  TErrorCode Seek(TFileHandle file, std::int64_t position) override;
  TErrorCode SetFileTimes(TFileHandle file, const TFileTimes& times) override;
  TErrorCode Flush(TFileHandle file) override;
  TErrorCode Close(TFileHandle file) override;
  TErrorCode OpenToLook(const std::string& name, TFileHandle& file, TFileInfo& info) override;
  TErrorCode ReadAt(TFileHandle file, std::int64_t offset, void* buffer, std::size_t count,
                    std::size_t& got) override;
  TErrorCode Resolve(TFileHandle file, std::string& path) override;
  TErrorCode ResolveDirectory(const std::string& directory, std::string& path) override;
  bool ResolvesNames() override { return FResolvesNames; }

  // The directories whose free space was asked for, in order.
  std::vector<std::string> volumesAsked;

 protected:
  void EndProcess(int status) override { throw TFakeExit{status}; }

 private:
  struct TOpen {
    std::shared_ptr<TNode> node;
    std::size_t position = 0;
    std::string name;
    bool readable = true;
  };
  // Counts the call and tells the code it is to fail with, if any.
  TErrorCode Enter(TCall call);
  TOpen* Find(TFileHandle file);
  bool ParentExists(const std::string& name) const;
  void Relink(const std::string& name);
  // The directory part of a name, with its separator.
  std::string DirectoryOf(const std::string& name) const;
  TFileInfo InfoOf(const std::string& name, const TNode& node) const;
  void Changed(TNode& node) { node.changed = ++FTick; }
  std::int64_t Used() const;

  TStyle FStyle;
  std::map<std::string, std::shared_ptr<TNode>> FNames;
  std::map<TFileHandle, TOpen> FOpen;
  TFileHandle FNextHandle = 3;
  std::uint64_t FNextIndex = 1;
  std::string FInput;
  std::size_t FInputPos = 0;
  std::size_t FInputChunk = 4096;
  bool FTyped = false;
  std::string FOutput;
  std::string FErrorOutput;
  std::string FOutputFile;
  std::map<std::string, TFileId> FAliasIds;
  std::map<std::uint64_t, TVolumeRules> FRules;
  std::set<std::string> FSymbolic;
  std::map<std::string, std::string> FLinkTargets;  // symbolic link -> the name it leads to
  std::set<std::string> FDangling;                  // links whose target is gone
  int FTick = 0;
  int FRunStart = 0;
  std::string FUnfinished;
  TFileHandle FFragment = 0;
  std::int64_t FReserveOverhead = 0;
  bool FReserveWorks = true;
  std::map<std::string, std::int64_t> FLargest;
  std::vector<std::int64_t> FFree{1 << 30};
  std::size_t FFreeAsked = 0;
  bool FCopyWorks = true;
  std::size_t FReadLimit = SIZE_MAX;
  std::size_t FWriteLimit = SIZE_MAX;
  std::int64_t FCapacity = INT64_MAX;
  std::map<TCall, int> FCalls;
  std::vector<TCall> FCallLog;
  struct TDirectoryScene {
    TVolumeRules rules;
    std::int64_t renameRoom = 0;
    bool otherRun = false;
  };
  std::map<std::string, TDirectoryScene> FDirectories;
  std::set<std::string> FHeldElsewhere;
  std::map<std::string, std::uint64_t> FDirectoryVolumes;
  std::multimap<TCall, std::pair<int, TErrorCode>> FFailures;  // call number -> code
  std::multimap<TCall, std::pair<int, std::function<void()>>> FActions;
  std::function<void(TCall)> FEveryCall;
  int FColumns = 0;
  bool FResolvesNames = true;
  std::int64_t FClock = 0;
  std::int64_t FClockStep = 0;
  std::string FInterruptionText;
};

}  // namespace fendo::test
