/*
 * Keeps a small file system in memory and answers the program's platform calls from it. Names lead
 * to shared nodes, so links and aliases are several names of one node, and an open handle keeps
 * its node after the name is gone. Calls that can fail go through Enter, which counts them, runs
 * the test's actions and hands back a scripted failure. Changes to a file move a common tick on,
 * and InfoOf compares it with the start of the run. A test sets the scene first, then runs the
 * program and looks at the names, contents and calls left behind.
 */
#include "fake_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "rules/volume_rules.h"

namespace fendo::test {

namespace {
constexpr TErrorCode kBadHandle = 9;
// Both systems use 2 for a file that is not found, so this one is returned without asking for the
// style.
constexpr TErrorCode kNotFound = 2;
constexpr TErrorCode kCrossDevice = 18;
constexpr TErrorCode kIsDirectory = 21;
constexpr TErrorCode kNotSeekable = 29;
constexpr TErrorCode kExists = 17;
// Windows tells two collisions apart, creating a file at a taken name (80) and renaming onto one
// (183), where Posix has EEXIST for both.
constexpr TErrorCode kWindowsExists = 80;
constexpr TErrorCode kWindowsRenameExists = 183;
constexpr TErrorCode kDenied = 13;
constexpr TErrorCode kWindowsDenied = 5;
constexpr TErrorCode kSharing = 32;
// A file created in a directory that is not there: ENOENT, and Windows'
// ERROR_PATH_NOT_FOUND.
constexpr TErrorCode kNoDirectory = 2;
constexpr TErrorCode kNoWindowsDirectory = 3;
}  // namespace

// Since 131 is odd, i * 131 alone would run through all 256 byte values and then start again.
// Adding i / 251 shifts the pattern every 251 bytes and so breaks that period: byte 0 is 0, but
// byte 256 is 1.
std::string Bytes(std::size_t count) {
  std::string data(count, '\0');
  for (std::size_t i = 0; i < count; ++i) data[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return data;
}

void ExpectStretches(const TFakePlatform& fake, const std::string& source,
                     const TFragments& fragments, std::vector<std::string> names) {
  std::size_t offset = 0;
  for (const auto& [name, length] : fragments) {
    // Contents throws for a missing name, so this comes first. A failed ASSERT leaves only this
    // function; the calling test goes on.
    ASSERT_TRUE(fake.Exists(name)) << name;
    EXPECT_EQ(fake.Contents(name), source.substr(offset, length)) << name;
    offset += length;
  }
  // Without this, fragments that leave out the end of the source would pass, as each stretch is
  // compared only on its own.
  EXPECT_EQ(offset, source.size());
  names.push_back("src");
  for (const auto& fragment : fragments) names.push_back(fragment.first);
  // Names() lists a map's keys and is therefore sorted; the expected names must be in the same
  // order to compare equal. A file left behind by mistake then shows as a difference.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(fake.Names(), names);
}

// Puts a new node at the name. A node that was there before lives on only through its other names
// and open handles. The file starts on volume 1 with the next free index and counts as changed
// now, so files added before StartRun are older than the run.
TFakePlatform::TNode& TFakePlatform::AddFile(const std::string& name, std::string data) {
  auto node = std::make_shared<TNode>();
  node->data = std::move(data);
  node->id = {1, FNextIndex++};
  node->home = name;
  Changed(*node);
  FNames[name] = node;
  Relink(name);
  return *node;
}

// A symbolic link leads to whatever file has the name it names.
void TFakePlatform::Relink(const std::string& name) {
  // Links hold the node, not the name, so each one must be moved to the new node by hand. A link
  // whose target was removed leads somewhere again once a file of that name is made.
  for (const auto& [link, target] : FLinkTargets)
    if (target == name) {
      FNames[link] = FNames.at(name);
      FDangling.erase(link);
    }
}

// The bytes are there to be read, but InfoOf gives the size as 0, Seek refuses the node and
// CopyRange will not take it as a source.
TFakePlatform::TNode& TFakePlatform::AddPipe(const std::string& name, std::string data) {
  TNode& node = AddFile(name, std::move(data));
  node.pipe = true;
  return node;
}

void TFakePlatform::AddDirectory(const std::string& name) { AddFile(name).directory = true; }

void TFakePlatform::AddLink(const std::string& link, const std::string& target, bool symbolic) {
  // Both names share one node, so a write through one shows under the other. The target must exist
  // already: at throws otherwise.
  FNames[link] = FNames.at(target);
  if (symbolic) {
    FSymbolic.insert(link);
    FLinkTargets[link] = target;
  }
  Changed(*FNames[link]);  // a new link changes the file's change time
}

void TFakePlatform::AddAlias(const std::string& alias, const std::string& target) {
  FNames[alias] = FNames.at(target);
  // The node is shared but the index is new, so a comparison of ids sees two files where there is
  // one.
  FAliasIds[alias] = {FNames[alias]->id.volume, FNextIndex++};
}

void TFakePlatform::AddView(const std::string& view, const std::string& target,
                            std::uint64_t volume) {
  FNames[view] = FNames.at(target);
  // The index stays and the volume differs, the other way round from an alias; InfoOf then also
  // takes the rules of the volume given here.
  FAliasIds[view] = {volume, FNames[view]->id.index};
}

void TFakePlatform::Rename(const std::string& from, const std::string& to, bool ownNumber) {
  FNames[to] = FNames.at(from);
  FNames.erase(from);
  FNames[to]->home = to;
  // An open handle carries its name beside the node. Left unchanged, Describe and Resolve would go
  // on telling the old name, and NameFragment would refuse the handle.
  for (auto& [handle, open] : FOpen)
    if (open.name == from) open.name = to;
  if (ownNumber) FAliasIds[to] = {FNames[to]->id.volume, FNextIndex++};
}

void TFakePlatform::AddSymlink(const std::string& link, const std::string& target, bool ownNumber) {
  FNames[link] = FNames.at(target);
  FSymbolic.insert(link);
  // LinkTarget answers from this map, RemoveFile finds through it the links that now lead nowhere,
  // and Relink those to restore.
  FLinkTargets[link] = target;
  if (ownNumber) FAliasIds[link] = {FNames[link]->id.volume, FNextIndex++};
}

void TFakePlatform::AddDevice(const std::string& name, TDevice device) {
  AddFile(name).device = device;
}

void TFakePlatform::SetDirectory(const std::string& directory, const TVolumeRules& rules,
                                 std::int64_t renameRoom, bool otherRun) {
  FDirectories[directory] = {rules, renameRoom, otherRun};
}

void TFakePlatform::SetInput(std::string bytes, std::size_t chunk, bool typed) {
  FInput = std::move(bytes);
  FInputPos = 0;
  FInputChunk = chunk;
  FTyped = typed;
}

void TFakePlatform::Fail(TCall call, TErrorCode code, int nth) {
  // Kept as an absolute call number: after 4 reads, nth 1 is stored as read 5. The multimap lets
  // several failures of one kind wait side by side.
  FFailures.insert({call, {FCalls[call] + nth, code}});
}

void TFakePlatform::OnCall(TCall call, int nth, std::function<void()> action) {
  FActions.insert({call, {FCalls[call] + nth, std::move(action)}});
}

TErrorCode TFakePlatform::Enter(TCall call) {
  // The number is held in a local because an action may call the platform itself and move the
  // count on; this call must still be matched by its own number.
  int number = ++FCalls[call];
  FCallLog.push_back(call);
  if (FEveryCall) FEveryCall(call);
  auto actions = FActions.equal_range(call);
  // Actions run before the failure is looked up, so the scene changes even if the call then fails.
  // An action may add further actions, as inserting into a multimap leaves its iterators valid.
  for (auto it = actions.first; it != actions.second; ++it)
    if (it->second.first == number) it->second.second();
  auto failures = FFailures.equal_range(call);
  for (auto it = failures.first; it != failures.second; ++it)
    if (it->second.first == number) return it->second.second;
  return 0;
}

const std::string& TFakePlatform::Contents(const std::string& name) const {
  return Node(name).data;
}

const TFakePlatform::TNode& TFakePlatform::Node(const std::string& name) const {
  auto it = FNames.find(name);
  // Throwing names the missing file in the test's failure, where an empty result could pass for an
  // empty file.
  if (it == FNames.end()) throw std::runtime_error("no file " + name);
  return *it->second;
}

int TFakePlatform::Calls(TCall call) const {
  auto it = FCalls.find(call);
  return it == FCalls.end() ? 0 : it->second;
}

std::vector<std::string> TFakePlatform::Names() const {
  std::vector<std::string> names;
  // Links and aliases are listed as names of their own; directories are left out, so a scene may
  // add them without changing the expected list.
  for (const auto& entry : FNames)
    if (!entry.second->directory) names.push_back(entry.first);
  return names;
}

TErrorCode TFakePlatform::WriteOut(std::string_view text) {
  if (TErrorCode code = Enter(TCall::WriteOut)) return code;
  FOutput += text;
  if (!FOutputFile.empty()) {
    // With standard output sent to a file, the program's own text makes that file grow, and it
    // counts as changed. A failed write has returned above and leaves both the output and the file
    // as they were.
    TNode& file = *FNames.at(FOutputFile);
    file.data += text;
    Changed(file);
  }
  return 0;
}

std::int64_t TFakePlatform::Now() {
  Enter(TCall::Now);
  // The step comes before the answer: with a step of 5, a clock at 0 tells 5, then 10. Enter's
  // code is dropped, as this call has no way to fail.
  FClock += FClockStep;
  return FClock;
}

TErrorCode TFakePlatform::ReadIn(char* buffer, std::size_t capacity, std::size_t& got) {
  if (TErrorCode code = Enter(TCall::ReadIn)) return code;
  // The smallest of the three limits decides: 10 bytes in chunks of 4, read into a large buffer,
  // come as 4, 4 and 2. After that got is 0, the end of the input.
  got = std::min({capacity, FInputChunk, FInput.size() - FInputPos});
  std::memcpy(buffer, FInput.data() + FInputPos, got);
  FInputPos += got;
  return 0;
}

bool TFakePlatform::StandardOutputFile(TFileHandle& file, TFileInfo& info) {
  if (FOutputFile.empty()) return false;
  // Opened for writing only, as a shell opens it.
  constexpr TFileHandle kStandardOutput = 1;
  // The final false makes ReadAt refuse this handle. It is number 1, below the 3 where other
  // handles start, and OpenHandles leaves it out of its count.
  FOpen[kStandardOutput] = {FNames.at(FOutputFile), 0, FOutputFile, false};
  file = kStandardOutput;
  info = InfoOf(FOutputFile, *FNames.at(FOutputFile));
  return true;
}

TErrorCode TFakePlatform::LookUp(const std::string& name, TLook look, TEntry& entry) {
  entry = {};
  // Looks at the kind alone are counted apart, so a test can fail one sort of look without the
  // other.
  if (TErrorCode code = Enter(look == TLook::Kind ? TCall::KindOf : TCall::LookUp)) return code;
  auto it = FNames.find(name);
  entry.link = FSymbolic.count(name) > 0;
  // A missing name is no error: the code is 0 and kind stays as it was made. A dangling link keeps
  // its entry in FNames, with the old node, so FDangling has to be asked as well; such a link
  // still reports link as true.
  if (it == FNames.end() || FDangling.count(name) > 0) return 0;
  entry.kind = it->second->directory ? TEntryKind::Directory : TEntryKind::File;
  if (look == TLook::File) entry.info = InfoOf(name, *it->second);
  return 0;
}

// Takes away the name only. The node stays for its other names and for open handles, which can go
// on reading it.
TErrorCode TFakePlatform::RemoveFile(const std::string& name) {
  if (TErrorCode code = Enter(TCall::RemoveFile)) return code;
  if (FNames.erase(name) == 0) return kNotFound;
  FLinkTargets.erase(name);
  FSymbolic.erase(name);
  FDangling.erase(name);
  // A symbolic link to it leads nowhere now.
  for (const auto& [link, target] : FLinkTargets)
    if (target == name) FDangling.insert(link);
  return 0;
}

TErrorCode TFakePlatform::FreeSpace(const std::string& directory, std::int64_t& bytes) {
  // Noted before Enter, so a query that is made to fail appears in the list too.
  volumesAsked.push_back(directory);
  if (TErrorCode code = Enter(TCall::FreeSpace)) return code;
  // Answers {100, 50} give 100, 50, 50 and so on, as the index stops at the last one. The list
  // must hold at least one answer.
  bytes = FFree[std::min(FFreeAsked++, FFree.size() - 1)];
  return 0;
}

TErrorCode TFakePlatform::LargestFile(const std::string& directory, std::int64_t& bytes) {
  if (TErrorCode code = Enter(TCall::LargestFile)) return code;
  auto it = FLargest.find(directory);
  bytes = it == FLargest.end() ? INT64_MAX : it->second;
  return 0;
}

TErrorCode TFakePlatform::GetFileTimes(const std::string& name, TFileTimes& times) {
  if (TErrorCode code = Enter(TCall::GetFileTimes)) return code;
  auto it = FNames.find(name);
  if (it == FNames.end()) return kNotFound;
  times = it->second->times;
  return 0;
}

TFileInfo TFakePlatform::InfoOf(const std::string& name, const TNode& node) const {
  TFileInfo info;
  auto alias = FAliasIds.find(name);
  // The number belongs to the name and not to the node, so one node can show different ids
  // depending on the name it was reached by.
  info.id = alias == FAliasIds.end() ? node.id : alias->second;
  info.regular = !node.pipe && node.device == TDevice::None;
  info.device = node.device;
  // A pipe has no size, a claimed size comes before the real one, and otherwise the content's
  // length counts.
  info.size =
      node.pipe ? 0 : node.claimedSize.value_or(static_cast<std::int64_t>(node.data.size()));
  if (!node.pipe) info.permissions = node.permissions;
  // Other spellings, other layers' views and symbolic links are no names
  // of the file's own.
  info.links = static_cast<std::uint32_t>(
      std::count_if(FNames.begin(), FNames.end(), [&](const auto& entry) {
        // A file with one hard link and one symbolic link has 2 links: its first name and the hard
        // one.
        return entry.second.get() == &node && FAliasIds.count(entry.first) == 0 &&
               FSymbolic.count(entry.first) == 0;
      }));
  const TFileTime& written = node.times.lastWrite;
  // Both styles are brought to nanoseconds. Windows counts steps of 100, so 3 becomes 300; Posix
  // counts seconds with a fraction, so 2 and 5 become 2000000005.
  info.lastWrite = FStyle == TStyle::Windows ? written.count * 100
                                             : written.count * 1'000'000'000 + written.fraction;
  auto rules = FRules.find(info.id.volume);
  if (rules != FRules.end()) {
    info.volume = rules->second;
  } else {
    info.volume = {true, true, false, true};
  }
  // Ticks for nanoseconds, and no slack: the fake's clock is exact.
  info.recent = MayBeWrittenSince(info.volume, node.changed, FRunStart + 2'000'000'000);
  return info;
}

TErrorCode TFakePlatform::OpenSource(const std::string& name, TFileHandle& file, TFileInfo& info) {
  if (TErrorCode code = Enter(TCall::OpenSource)) return code;
  auto it = FNames.find(name);
  if (it == FNames.end()) return kNotFound;
  if (it->second->directory) return kIsDirectory;
  file = FNextHandle++;
  // The handle has a position of its own and shares the node, so two handles of one file read
  // independently but see the same bytes.
  FOpen[file] = {it->second, 0, name};
  info = InfoOf(name, *it->second);
  return 0;
}

TErrorCode TFakePlatform::CreateFragment(const std::string& name, std::uint32_t permissions, bool,
                                         TFileHandle& file, bool& taken) {
  taken = false;
  if (TErrorCode code = Enter(TCall::CreateFragment)) return code;
  // Any entry counts as taken, even a symbolic link that leads nowhere, and nothing is
  // overwritten. This is asked before the directory is, so taken is set only for a name in use.
  if (Exists(name)) {
    taken = true;
    return FStyle == TStyle::Windows ? kWindowsExists : kExists;
  }
  if (!ParentExists(name)) return FStyle == TStyle::Windows ? kNoWindowsDirectory : kNoDirectory;
  TNode& node = AddFile(name);
  node.permissions = permissions;
  auto volume = FDirectoryVolumes.find(DirectoryOf(name));
  // AddFile has put the node on volume 1; only the volume is replaced here, and the index stays
  // unique.
  if (volume != FDirectoryVolumes.end()) node.id.volume = volume->second;
  file = FFragment = FNextHandle++;
  FOpen[file] = {FNames.at(name), 0, name};
  // From here until NameFragment or Discard clears it, this is the file an interruption would
  // remove.
  FUnfinished = name;
  return 0;
}

TErrorCode TFakePlatform::NameFragment(TFileHandle file, const std::string& from,
                                       const std::string& to, bool& taken) {
  taken = false;
  if (TErrorCode code = Enter(TCall::NameFragment)) return code;
  TOpen* open = Find(file);
  // The handle must be open under exactly the name to be changed, so a caller that mixes up two
  // fragments gets an error and no rename.
  if (!open || open->name != from || !Exists(from)) return kBadHandle;
  // The new name is never replaced, even by a fragment that is finished.
  if (Exists(to)) {
    taken = true;
    return FStyle == TStyle::Windows ? kWindowsRenameExists : kExists;
  }
  FNames[to] = FNames.at(from);
  FNames.erase(from);
  FNames[to]->home = to;
  Relink(to);
  open->name = to;
  // The fragment has its final name now, and an interruption must leave it. Naming an older
  // fragment does not clear the record of a newer one.
  if (file == FFragment) FUnfinished.clear();
  return 0;
}

TErrorCode TFakePlatform::OpenDevice(const std::string& name, TFileHandle& file) {
  if (TErrorCode code = Enter(TCall::OpenDevice)) return code;
  auto it = FNames.find(name);
  if (it == FNames.end()) return kNotFound;
  file = FNextHandle++;
  FOpen[file] = {it->second, 0, name};
  return 0;
}

TErrorCode TFakePlatform::MayWrite(const std::string& name, const TEntry& found) {
  if (TErrorCode code = Enter(TCall::MayWrite)) return code;
  if (found.kind == TEntryKind::Directory)
    return FStyle == TStyle::Windows ? kWindowsDenied : kIsDirectory;
  auto it = FNames.find(name);
  // 0200 is the owner's write permission. A name that does not exist passes, as there is no file
  // to forbid it.
  if (it != FNames.end() && (it->second->permissions & 0200) == 0)
    return FStyle == TStyle::Windows ? kWindowsDenied : kDenied;
  return 0;
}

TErrorCode TFakePlatform::LinkTarget(const std::string& name, std::string& target) {
  if (TErrorCode code = Enter(TCall::LinkTarget)) return code;
  auto link = FLinkTargets.find(name);
  // A name that is no symbolic link is its own target.
  target = link == FLinkTargets.end() ? name : link->second;
  return 0;
}

TErrorCode TFakePlatform::HoldDirectory(const std::string& directory, TDirectoryHold& hold) {
  if (TErrorCode code = Enter(TCall::HoldDirectory)) return code;
  hold = {};
  auto scene = FDirectories.find(directory);
  auto volume = FDirectoryVolumes.find(directory);
  // A scene given by SetDirectory comes first. Without one, the rules are those of the directory's
  // volume, or of volume 1, and no other run is in the way.
  if (scene != FDirectories.end()) {
    hold.volume = scene->second.rules;
    hold.renameRoom = scene->second.renameRoom;
    hold.alone = !scene->second.otherRun;
  } else {
    auto rules = FRules.find(volume != FDirectoryVolumes.end() ? volume->second : 1);
    hold.volume = rules != FRules.end() ? rules->second : TVolumeRules{true, true, false, true};
    hold.alone = true;
  }
  hold.handle = FNextHandle++;
  // An empty node under no name stands for the directory, so that FlushName can find the handle
  // and OpenHandles counts it until it is closed.
  FOpen[hold.handle] = {std::make_shared<TNode>(), 0, directory, false};
  return 0;
}

void TFakePlatform::ShareDirectory(const TDirectoryHold&) { Enter(TCall::ShareDirectory); }

TErrorCode TFakePlatform::ListDirectory(const std::string& directory,
                                        std::vector<std::string>& names) {
  if (TErrorCode code = Enter(TCall::ListDirectory)) return code;
  for (const auto& entry : FNames) {
    const std::string& name = entry.first;
    std::string in = DirectoryOf(name);
    // Only files directly in the directory match: with "d/", the name "d/x" gives "x", while
    // "d/e/x" lies in "d/e/". The names are added to what the list already holds.
    if (in == directory) names.push_back(name.substr(in.size()));
  }
  return 0;
}

TErrorCode TFakePlatform::RemoveLeftOver(const std::string& name) {
  if (TErrorCode code = Enter(TCall::RemoveLeftOver)) return code;
  if (FHeldElsewhere.count(name) > 0) return kSharing;
  // Counts as a RemoveFile call as well, so a failure set for RemoveFile also strikes here.
  return RemoveFile(name);
}

TErrorCode TFakePlatform::FlushName(TFileHandle file, const TDirectoryHold& hold) {
  if (TErrorCode code = Enter(TCall::FlushName)) return code;
  return Find(file) && Find(hold.handle) ? 0 : kBadHandle;
}

TErrorCode TFakePlatform::FlushVolumes() { return Enter(TCall::FlushVolumes); }

// Each removal is a RemoveFile call of its own, which a test can make fail.
TErrorCode TFakePlatform::Discard(TFileHandle fragment, std::string& left) {
  // The code is kept and not returned at once, because the handle is closed even when the call is
  // made to fail.
  TErrorCode failed = Enter(TCall::Discard);
  FOpen.erase(fragment);
  // Only the latest fragment, and only while it is not yet named, has a file to remove. For
  // another handle this just closes it and gives no name in left.
  const bool unfinished = fragment == FFragment && !FUnfinished.empty();
  std::string name = unfinished ? FUnfinished : "";
  if (failed != 0 || !unfinished) {
    // Closed, but nothing removed: the fragment stays where it is.
    FUnfinished.clear();
    left = name;
    return failed;
  }
  // Unfinished until it is gone, as signals wait meanwhile.
  TErrorCode error = RemoveFile(name);
  if (error != 0) left = name;
  FUnfinished.clear();
  return error;
}

TErrorCode TFakePlatform::Describe(TFileHandle file, TFileInfo& info) {
  if (TErrorCode code = Enter(TCall::Describe)) return code;
  TOpen* open = Find(file);
  if (!open) return kBadHandle;
  info = InfoOf(open->name, *open->node);
  return 0;
}

// A directory is there where the scene added it or put a file into it;
// the current directory and a root always are.
bool TFakePlatform::ParentExists(const std::string& name) const {
  std::size_t end = name.size();
  while (end > 0 && !IsPathSeparator(name[end - 1], FStyle)) --end;
  // A drive's colon stays: "C:" is the drive's current directory.
  while (end > 0 && name[end - 1] != ':' && IsPathSeparator(name[end - 1], FStyle)) --end;
  // For "a/b//c" the first loop stops at "a/b//" and the second at "a/b". For "/c" nothing
  // remains, which stands for the root.
  std::string parent = name.substr(0, end);
  if (parent.empty() || parent == "." ||
      (FStyle == TStyle::Windows && parent.size() == 2 && parent[1] == ':'))
    return true;
  for (const auto& [other, node] : FNames) {
    if (other == parent && node->directory) return true;
    // The separator after the prefix matters: with the parent "a/b", a file "a/b/x" shows that it
    // is there, but "a/bc" does not.
    if (other.size() > parent.size() && other.starts_with(parent) &&
        IsPathSeparator(other[parent.size()], FStyle))
      return true;
  }
  return false;
}

std::string TFakePlatform::DirectoryOf(const std::string& name) const {
  return DirectoryPartOf(name, FStyle);
}

TFakePlatform::TOpen* TFakePlatform::Find(TFileHandle file) {
  auto it = FOpen.find(file);
  return it == FOpen.end() ? nullptr : &it->second;
}

std::int64_t TFakePlatform::Used() const {
  std::int64_t used = 0;
  for (const auto& entry : FNames) used += static_cast<std::int64_t>(entry.second->data.size());
  return used;
}

TRoom TFakePlatform::Reserve(TFileHandle fragment, std::int64_t bytes, std::int64_t keep) {
  if (TErrorCode code = Enter(TCall::Reserve)) return {code};
  if (!Find(fragment)) return {kBadHandle};
  const std::int64_t free = FCapacity - Used() - FReserveOverhead;
  // Where nothing is set aside, the room rules leave keep bytes free.
  if (!FReserveWorks) return {0, false, bytes, TFreeRoom{free}};
  // With a capacity of 1000, 300 used, an overhead of 50 and 100 to keep, free is 650 and up to
  // 550 bytes fit. Asking for 0 bytes fits even on a full volume. The fragment itself is not made
  // longer.
  if (bytes == 0 || bytes <= std::max<std::int64_t>(free - keep, 0)) return {0, false, bytes};
  return {0, true};
}

TErrorCode TFakePlatform::Truncate(TFileHandle file, std::int64_t size) {
  if (TErrorCode code = Enter(TCall::Truncate)) return code;
  TOpen* open = Find(file);
  if (!open) return kBadHandle;
  // Shortens the data or extends it with zero bytes. Positions of open handles stay, so one may
  // lie past the new end.
  open->node->data.resize(static_cast<std::size_t>(size));
  Changed(*open->node);
  return 0;
}

TErrorCode TFakePlatform::Read(TFileHandle file, void* buffer, std::size_t count,
                               std::size_t& got) {
  if (TErrorCode code = Enter(TCall::Read)) return code;
  TOpen* open = Find(file);
  if (!open) return kBadHandle;
  const std::string& data = open->node->data;
  // The position may lie past the end after a Seek or Truncate. Without the min the unsigned
  // subtraction would wrap; with it, 10 bytes and position 12 leave 0 to read.
  std::size_t left = data.size() - std::min(open->position, data.size());
  got = std::min({count, FReadLimit, left});
  std::memcpy(buffer, data.data() + open->position, got);
  open->position += got;
  return 0;
}

TErrorCode TFakePlatform::Write(TFileHandle file, const void* data, std::size_t count,
                                std::size_t& written) {
  if (TErrorCode code = Enter(TCall::Write)) return code;
  TOpen* open = Find(file);
  if (!open) return kBadHandle;
  std::int64_t room = std::max<std::int64_t>(FCapacity - Used(), 0);
  written = std::min(count, FWriteLimit);
  // A full volume is no error but a short write: with a capacity of 100 and 95 used, 10 bytes give
  // written 5, and the next call gives 0 with code 0.
  if (static_cast<std::uint64_t>(room) < written) written = static_cast<std::size_t>(room);
  std::string& target = open->node->data;
  // Fills the gap with zero bytes when the position lies past the end; replace would throw there.
  if (target.size() < open->position) target.resize(open->position);
  // Overwrites what is there and extends past the end: "XY" at position 3 of "abcd" gives "abcXY".
  target.replace(open->position, written, static_cast<const char*>(data), written);
  open->position += written;
  Changed(*open->node);
  return 0;
}

TErrorCode TFakePlatform::CopyRange(TFileHandle source, TFileHandle fragment, std::size_t count,
                                    std::size_t& copied) {
  if (TErrorCode code = Enter(TCall::CopyRange)) return code;
  TOpen* from = Find(source);
  TOpen* to = Find(fragment);
  if (!from || !to) return kBadHandle;
  // The answer of a system that cannot copy between these two files itself. It comes before any
  // position moves, so the caller can still read and write the same stretch.
  if (!FCopyWorks || from->node->pipe) return kCrossDevice;
  const std::string& data = from->node->data;
  // At the end of the source take is 0 and the code is still 0. Unlike in Read and Write, the
  // transfer limits and the capacity have no say here.
  std::size_t take = std::min(count, data.size() - std::min(from->position, data.size()));
  std::string& target = to->node->data;
  if (target.size() < to->position) target.resize(to->position);
  target.replace(to->position, take, data, from->position, take);
  from->position += take;
  to->position += take;
  copied = take;
  Changed(*to->node);
  return 0;
}

TErrorCode TFakePlatform::Seek(TFileHandle file, std::int64_t position) {
  if (TErrorCode code = Enter(TCall::Seek)) return code;
  TOpen* open = Find(file);
  if (!open) return kBadHandle;
  if (open->node->pipe) return kNotSeekable;
  open->position = static_cast<std::size_t>(position);
  return 0;
}

TErrorCode TFakePlatform::SetFileTimes(TFileHandle file, const TFileTimes& times) {
  if (TErrorCode code = Enter(TCall::SetFileTimes)) return code;
  TOpen* open = Find(file);
  if (!open) return kBadHandle;
  open->node->times = times;
  // Setting the times is itself a change, so a file given an old last write still counts as
  // changed during the run.
  Changed(*open->node);
  return 0;
}

TErrorCode TFakePlatform::Flush(TFileHandle file) {
  if (TErrorCode code = Enter(TCall::Flush)) return code;
  return Find(file) ? 0 : kBadHandle;
}

TErrorCode TFakePlatform::Close(TFileHandle file) {
  // The handle goes even if the call is made to fail, so it must not be closed again. For a handle
  // that is not open, kBadHandle takes the place of the scripted code.
  TErrorCode code = Enter(TCall::Close);
  if (FOpen.erase(file) == 0) return kBadHandle;
  return code;
}

// Opens directories too, which OpenSource refuses.
TErrorCode TFakePlatform::OpenToLook(const std::string& name, TFileHandle& file, TFileInfo& info) {
  if (TErrorCode code = Enter(TCall::OpenToLook)) return code;
  auto it = FNames.find(name);
  if (it == FNames.end()) return kNotFound;
  file = FNextHandle++;
  FOpen[file] = {it->second, 0, name};
  info = InfoOf(name, *it->second);
  return 0;
}

TErrorCode TFakePlatform::ReadAt(TFileHandle file, std::int64_t offset, void* buffer,
                                 std::size_t count, std::size_t& got) {
  if (TErrorCode code = Enter(TCall::ReadAt)) return code;
  TOpen* open = Find(file);
  if (!open || !open->readable) return kBadHandle;
  const std::string& data = open->node->data;
  // An offset past the end is brought back to it and reads 0 bytes. The handle's own position is
  // neither used nor moved, so looks do not disturb a Read in progress.
  auto at = std::min(static_cast<std::size_t>(offset), data.size());
  got = std::min({count, FReadLimit, data.size() - at});
  std::memcpy(buffer, data.data() + at, got);
  return 0;
}

// As a FUSE driver does, an alias keeps the letters it was reached by; a
// symbolic link leads to the name its file was made under.
TErrorCode TFakePlatform::Resolve(TFileHandle file, std::string& path) {
  if (TErrorCode code = Enter(TCall::Resolve)) return code;
  if (!FResolvesNames) return kNotFound;
  TOpen* open = Find(file);
  if (!open) return kBadHandle;
  // A symbolic link opened as "l" to a file made as "src" gives "/src"; a hard link or an alias
  // gives the name it was opened by.
  path = "/" + (FSymbolic.count(open->name) > 0 ? open->node->home : open->name);
  return 0;
}

// Directories are what their names say: the scenes link files, not them.
// Every name lies in the volume's root.
TErrorCode TFakePlatform::ResolveDirectory(const std::string& directory, std::string& path) {
  if (TErrorCode code = Enter(TCall::ResolveDirectory)) return code;
  // Asked after Enter, so the attempt is counted, and a scripted code comes before this one.
  if (!FResolvesNames) return kNotFound;
  path = "/" + directory;
  return 0;
}

}  // namespace fendo::test
