// vamor restore: a set back into one file, or with --dir into a folder whose
// files it replaces. A folder's files are unpacked into a staging folder as
// the volumes are expanded; one file is written beside its target. What the
// set holds is checked (a folder's files, or one file) before anything of
// the target changes; the files move into place only when all are whole, so
// a failure or an interrupt leaves the old files or the new ones, never a
// mixture or a cut file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/restore_reader.h"
#include "archive/stream_buffer.h"
#include "fileio/files.h"
#include "fileio/journal.h"
#include "fileio/name_encoding.h"
#include "fileio/paths.h"
#include "fileio/staging.h"
#include "tools/reordered_copy.h"
#include "tools/staged_repair.h"
#include "inspect/bundle_scan.h"
#include "unpack/bundle_unpacker.h"
#include "unpack/directory_target.h"
#include "unpack/name_gate.h"
#include "terminal/encoding.h"
#include "terminal/progress_bar.h"
#include "tools/road_settings.h"
#include "tools/command.h"
#include "tools/span.h"
#include "tools/core_messages.h"
#include "tools/place_recovery.h"
#include "manifest/manifest_writer.h"
#include "tools/manifest_cli.h"
#include "tools/set_messages.h"

namespace vamor::cli {
namespace {

struct RestoreArgs {
  bool directory = false;
  bool stream = false;
  bool quiet = false;
  bool noWait = false;
  AnswerFlags answers;
  std::string nameEncoding = "gbk";
  int threads = 1;
  std::string base;
  std::string span;  // the disks' mount point, with --span
  std::string target;
  // Given: a refusal for a volume whose header names another place looks
  // at the headers of the set, and the set is read again in their order
  // when that is certain (the copy is then made, and nothing is said of
  // the refusal).
  ReorderedCopy* reorder = nullptr;
  bool again = false;  // the second reading, from that copy: what the first said is not said again
};

// Reads the set into sink; false after the one line that says why. shown:
// what the user knows the sink's file as (the target, or the temporary
// file of a device's stream). *sealed: the set's manifest when the set
// read back as it records.
// found: told the manifest beside the set, when there is one to use, before
// the set is read.
bool ReadSet(const RestoreArgs& a, RestoreSink& sink, const std::string& shown, std::optional<Manifest>* sealed,
             const std::function<void(const Manifest&)>& found = {}) {
  // With a manifest the volume files are hashed while the set is read, and
  // the stream's digests taken as it is expanded, each on threads of their
  // own; whether the set may be restored is decided when both are done,
  // before anything moves. Without one that is known at once.
  VolumeCheckBeside volumes(a.base);
  SealCheck seal;
  std::optional<StreamDigester> digester;
  if (volumes.manifest()) {
    digester.emplace(*volumes.manifest());
    if (found) found(*volumes.manifest());
  } else {
    seal = volumes.Result();
    // The second reading of a set without a manifest: already said.
    if (!(a.again && seal.state == SealState::kUnsealed) && !SealAllows("restore", seal, false)) return false;
  }
  CoreEvents core("restore");
  int result = 0;
  {
    ArchiveProgress progress(a.quiet);
    auto storage = std::make_unique<ArchiveStorage>();
    ArchiveContext context = RoadContext(*storage, core, progress, a.threads);
    if (digester) context.streamObserver = &*digester;
    result = VamorUnZipStream(context, a.base.c_str(), sink, "restoring");
  }
  if (result != 0 && core.failure().stage == FailureStage::kWrongVolumeNumber && a.reorder &&
      a.reorder->Prepare("restore", a.base, core.failure().found)) {
    return false;
  }
  if (digester) {
    seal = volumes.Result();
    // Volumes that differ from the manifest say more than what the road
    // made of them.
    if (!SealAllows("restore", seal, false)) return false;
    if (!seal.Sealed()) digester.reset();  // the manifest describes an earlier set
  }
  if (result == 0) {
    if (digester && !StreamAllowed("restore", &seal, digester->Finish())) return false;
    if (seal.Sealed()) *sealed = std::move(seal.manifest);
    return true;
  }
  // The failure the core told says which volume and why; a failure of the
  // target is named as the user knows it.
  Failure failure = core.failure();
  failure.result = result;
  const bool ofVolume = failure.volume > 0;
  std::fprintf(stderr, "vamor restore: %s%s; nothing changed\n", FailureLine(failure, ofVolume ? "" : shown).c_str(),
               core.Original().c_str());
  return false;
}

// The stream written into one file as it is expanded, through a buffer of
// the road's size, and walked as a bundle on the way.
class StreamFile final : public RestoreSink {
 public:
  explicit StreamFile(std::string path) : m_path(std::move(path)) {}
  bool StreamBegins(uint32_t) override {
    m_file.reset(platform::OpenWrite(m_path.c_str()));
    m_buffer.Attach(m_file.get());
    return m_file != nullptr;
  }
  bool Write(const uint8_t* data, size_t size) override {
    scanner.Feed(data, size);
    return std::fwrite(data, 1, size, m_file.get()) == size;
  }
  // The file's last bytes reach the disk only on closing.
  bool StreamEnds() override { return platform::CloseFile(m_file); }

  BundleScanner scanner;

 private:
  std::string m_path;
  StreamBuffer m_buffer{kStreamBufferSize};  // outlives the file
  platform::File m_file;
};

// The line for an entry that gets no name in the target.
std::string RefusalLine(const NameGate::Refused& r) {
  const std::string shown = QuotedName(r.name);
  switch (r.refusal) {
    case NameRefusal::kNotConvertible: return shown + ": the stored name is not GBK (--name-encoding raw keeps its bytes)";
    case NameRefusal::kDuplicate: return shown + ": two entries have this name";
    default: return shown + ": the name is no plain file name (empty, '.', '..', or holding '\\', '/' or ':')";
  }
}

// The words for a failed move of the folder's files.
std::string MoveFailure(const fileio::FileError& e) {
  return "'" + e.path + "' cannot be " + (e.doing.compare(0, 4, "sync") == 0 ? "synced" : "moved") + ": " + e.reason();
}

// The first entry the staging folder failed on, named as the target will
// know it, with what the system said.
bool ReportUnwritten(const ExtractionReport& report, const DirectoryTarget& staged, const std::string& target) {
  for (const ExtractedEntry& e : report.entries) {
    if (e.outcome != EntryOutcome::kRefused) continue;
    const std::string& error = staged.systemError().empty() ? e.why : staged.systemError();
    std::fprintf(stderr, "vamor restore: '%s/%s' cannot be written: %s; nothing changed\n", target.c_str(),
                 staged.currentName().c_str(), error.c_str());
    return true;
  }
  return false;
}

// What a restored file is to have once in place: the mode (never setuid,
// setgid or sticky) and time its manifest records; else the mode of the
// file it replaces. A new file without either keeps the umask's mode it was
// made with.
struct Destined {
  std::optional<unsigned> mode;
  std::optional<int64_t> mtime;
};

Destined DestinedFor(const FileAttributes& recorded, const fileio::FileStatus& replaced) {
  Destined d{recorded.mode, recorded.mtime};
  if (!d.mode && replaced.regular()) d.mode = replaced.mode;
  if (d.mode) *d.mode &= 0777;
  return d;
}

// The words for a file that cannot be given them; "" when it was.
std::string GiveDestined(const std::string& path, const Destined& d) {
  fileio::FileError failed;
  if (d.mode) failed = fileio::SetMode(path, *d.mode);
  if (!failed.failed() && d.mtime) failed = fileio::SetModifiedTime(path, *d.mtime);
  return failed.failed() ? "'" + path + "' cannot be given its mode and time: " + failed.reason() : "";
}

// A folder's files given, as they are written, the modes and times their
// manifest records (the members in stream order), before the set is known
// to match it: what the restore gives them once it is known is then mostly
// given already. What each file begun was given is kept.
class KeepRecorded final : public ExtractTarget {
 public:
  explicit KeepRecorded(DirectoryTarget& target) : m_target(target) {}
  void Use(const Manifest& manifest) {
    if (!manifest.bundle) return;
    m_recorded.clear();
    for (const ManifestMember& m : manifest.members) m_recorded.push_back(m.kept);
  }
  bool Begin(const std::string& gbkName, std::string* why) override {
    const size_t i = m_begun++;
    if (!m_target.Begin(gbkName, why)) return false;
    if (i < m_recorded.size()) m_target.Keep(m_recorded[i]);
    return true;
  }
  bool Write(const uint8_t* data, size_t size, std::string* why) override { return m_target.Write(data, size, why); }
  bool Commit(std::string* why) override { return m_target.Commit(why); }
  void Abandon() override { m_target.Abandon(); }
  std::vector<LateFailure> Settle() override { return m_target.Settle(); }
  // What the file of the i-th Begin was given (nothing: the mode it was made with).
  FileAttributes given(size_t i) const { return i < m_begun && i < m_recorded.size() ? m_recorded[i] : FileAttributes(); }

 private:
  DirectoryTarget& m_target;
  std::vector<FileAttributes> m_recorded;
  size_t m_begun = 0;
};

// What a file given `given` as it was written still needs to have what it
// is destined to: nothing when it has it. made: the mode of a new file.
Destined StillToGive(const Destined& destined, const FileAttributes& given, unsigned made) {
  const unsigned has = given.mode ? *given.mode & 0777 : made;
  const unsigned wants = destined.mode ? *destined.mode : made;
  Destined rest;
  if (has != wants) rest.mode = wants;
  if (destined.mtime != given.mtime) {
    // No recorded time: the time it was written, as near as it can be had.
    rest.mtime = destined.mtime ? *destined.mtime : static_cast<int64_t>(std::time(nullptr));
  }
  return rest;
}

// Threads at most that write a folder's small files: creating files in one
// folder is one at a time in the kernel, so more than a few only wait.
constexpr int kFileWriterThreads = 4;

int RestoreFolder(const RestoreArgs& a) {
  std::string target = a.target;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  // A restore or extraction into it that an interrupted vamor left, and
  // its leftovers, first; and those beside it.
  if (!TidyFolder("restore", target) || !TidyFolder("restore", fileio::DirName(target))) return kExitFailure;
  const fileio::FileStatus st = fileio::StatusOf(target, true);
  const bool exists = st.exists();
  if (exists && !st.directory()) {
    std::fprintf(stderr, "vamor restore: '%s' is not a folder; nothing changed\n", target.c_str());
    return kExitFailure;
  }

  // The files are unpacked into staging as the volumes are expanded:
  // beside a new target, inside an existing one, so that a rename into it
  // never crosses a mount point, a bind mount included. An existing folder
  // of files alone, the user's own, on the file system of its parent (no
  // mount point) is swapped whole with a staging folder beside it, in one
  // step; any other goes under an intent record in it.
  std::string error;
  bool swap = false;
  if (exists) {
    std::vector<std::string> files;
    std::set<std::string> subfolders;
    swap = !fileio::ListTarget(target, &files, &subfolders).failed() && subfolders.empty() && st.mine &&
           fileio::SameMount(target, fileio::DirName(target));
  }
  fileio::MadeFolders parents;
  fileio::ScratchFolder staging;
  if (swap && !staging.Create(fileio::DirName(target), ".vamor-restore-")) swap = false;
  const std::string stagingParent = exists && !swap ? target : fileio::DirName(target);
  if (const std::error_code e = parents.Make(stagingParent)) {
    std::fprintf(stderr, "vamor restore: cannot create '%s': %s\n", stagingParent.c_str(), e.message().c_str());
    return kExitFailure;
  }
  if (staging.path().empty() && !staging.Create(stagingParent, ".vamor-restore-")) {
    std::fprintf(stderr, "vamor restore: cannot write into '%s': %s; nothing changed\n", stagingParent.c_str(),
                 staging.error().reason().c_str());
    return kExitFailure;
  }
  const bool raw = a.nameEncoding == "raw";
  DirectoryTarget staged(raw ? NameEncoding::kRaw : NameEncoding::kGbk, false);
  if (!staged.OpenStagingOnly(staging.path(), &error)) {
    std::fprintf(stderr, "vamor restore: %s; nothing changed\n", error.c_str());
    return kExitFailure;
  }
  // Small files are written on threads of their own while the stream is
  // expanded; each is synced there before anything is moved into place.
  staged.WriteOnThreads(std::min(a.threads, kFileWriterThreads));
  // Every name is held to the rules as it will be on disk; once one is
  // refused nothing more is written, since the restore will not go on.
  const NameEncoding encoding = raw ? NameEncoding::kRaw : NameEncoding::kGbk;
  NameRules rules;
  rules.diskNameOf = [encoding](const std::string& stored, std::string* name) {
    return fileio::DiskName(stored, encoding, name);
  };
  rules.refuseNulInField = false;
  rules.stopAtRefusal = true;
  NameGate gate(rules);
  KeepRecorded keeping(staged);
  BundleUnpacker unpacker(keeping, gate, true);
  std::optional<Manifest> sealed;
  if (!ReadSet(a, unpacker, target, &sealed, [&](const Manifest& m) { keeping.Use(m); })) return kExitFailure;

  if (unpacker.Finish() != StreamKind::kBundle) {
    std::fprintf(stderr,
                 "vamor restore: '%s' holds one file of %lld bytes, not a folder's files; nothing changed "
                 "(vamor restore without --dir writes it)\n",
                 a.base.c_str(), static_cast<long long>(unpacker.scanner().streamSize()));
    return kExitFailure;
  }
  std::vector<std::string> problems;
  for (const NameGate::Refused& r : gate.refused()) problems.push_back(RefusalLine(r));
  std::vector<std::string> old;
  std::set<std::string> folders;
  if (const fileio::FileError listed = exists ? fileio::ListTarget(target, &old, &folders) : fileio::FileError();
      listed.failed()) {
    std::fprintf(stderr, "vamor restore: '%s' cannot be listed: %s; nothing changed\n", target.c_str(),
                 listed.reason().c_str());
    return kExitFailure;
  }
  const std::vector<std::string>& names = gate.names();
  const std::set<std::string> incoming(names.begin(), names.end());
  for (const std::string& name : names) {
    if (folders.count(name)) problems.push_back("'" + fileio::JoinPath(target, name) + "' is a folder; the set holds a file of this name");
  }
  for (const std::string& p : problems) std::fprintf(stderr, "vamor restore: %s\n", p.c_str());
  if (!problems.empty()) {
    std::fprintf(stderr, "vamor restore: nothing changed: %zu problem%s (vamor extract writes the other files and names these)\n",
                 problems.size(), problems.size() == 1 ? "" : "s");
    return kExitFailure;
  }
  if (ReportUnwritten(unpacker.report(), staged, target)) return kExitFailure;
  // The entries reached staging in stream order, each under its name, as
  // the manifest the stream was held to lists them.
  const bool recorded = sealed && sealed->bundle && sealed->members.size() == names.size();
  const unsigned made = 0666 & ~fileio::CreationMask();
  for (size_t i = 0; i < names.size(); ++i) {
    const fileio::FileStatus replaced =
        old.empty() ? fileio::FileStatus() : fileio::StatusOf(fileio::JoinPath(target, names[i]), false);
    const Destined destined = DestinedFor(recorded ? sealed->members[i].kept : FileAttributes(), replaced);
    const std::string failed =
        GiveDestined(fileio::JoinPath(staging.path(), names[i]), StillToGive(destined, keeping.given(i), made));
    if (!failed.empty()) {
      std::fprintf(stderr, "vamor restore: %s; nothing changed\n", failed.c_str());
      return kExitFailure;
    }
  }

  size_t replaced = 0;
  for (const std::string& name : old) replaced += incoming.count(name);
  if (!old.empty() &&
      !Confirm("restore",
               "'" + target + "' holds " + std::to_string(old.size()) + " file" + (old.size() == 1 ? "" : "s") + ": " +
                   std::to_string(replaced) + " will be replaced, " + std::to_string(old.size() - replaced) +
                   " not in the set deleted (subfolders stay). Go on?",
               a.answers, a.quiet)) {
    std::fprintf(stderr, "vamor restore: nothing changed in '%s'\n", target.c_str());
    return kExitFailure;
  }

  fileio::SignalsHeld held;
  if (!exists) {
    // The staging folder becomes the new folder: made as the user makes
    // folders, not for this run's eyes only.
    if (const fileio::FileError made = fileio::SetMode(staging.path(), 0777 & ~fileio::CreationMask()); made.failed()) {
      std::fprintf(stderr, "vamor restore: cannot create '%s': %s; nothing changed\n", target.c_str(),
                   made.reason().c_str());
      return kExitFailure;
    }
    // The staging folder's files were synced as they were written.
    const fileio::FileError moved = fileio::PlaceSynced(staging.path(), target);
    if (moved.failed() && moved.doing != "sync the folder") {
      std::fprintf(stderr, "vamor restore: cannot create '%s': %s; nothing changed\n", target.c_str(),
                   moved.reason().c_str());
      return kExitFailure;
    }
    staging.Keep();
    parents.Keep();
    fileio::NoteInPlace("the restored files in '" + target + "'");
    if (moved.failed()) {
      std::fprintf(stderr, "vamor restore: '%s' is restored, but '%s' cannot be synced: %s\n", target.c_str(),
                   moved.path.c_str(), moved.reason().c_str());
      return kExitFailure;
    }
    return kExitOk;
  }
  if (swap && folders.empty()) {
    // The staging folder takes the folder's mode, reaches the disk, and the
    // two are swapped; what the staging name then holds is the old files.
    fileio::SetMode(staging.path(), st.mode);
    fileio::FileError swapped = fileio::SyncFolder(staging.path());
    fileio::TestKillPoint("staged");
    if (!swapped.failed()) swapped = fileio::Exchange(staging.path(), target);
    if (!swapped.failed()) {
      fileio::NoteInPlace("the restored files in '" + target + "'");
      const fileio::FileError synced = fileio::SyncFolder(fileio::DirName(target));
      fileio::TestKillPoint("exchanged");
      staging.Remove();
      if (synced.failed()) {
        std::fprintf(stderr, "vamor restore: '%s' is restored, but '%s' cannot be synced: %s\n", target.c_str(),
                     synced.path.c_str(), synced.reason().c_str());
        return kExitFailure;
      }
      return kExitOk;
    }
    if (swapped.code != std::errc::not_supported) {
      std::fprintf(stderr, "vamor restore: %s; nothing changed\n", MoveFailure(swapped).c_str());
      return kExitFailure;
    }
  }
  if (swap) {
    // No swap after all (a file system without it, a subfolder made
    // meanwhile): the staging folder moves into the folder.
    if (const fileio::FileError moved = staging.MoveInto(target); moved.failed()) {
      std::fprintf(stderr, "vamor restore: %s; nothing changed\n", MoveFailure(moved).c_str());
      return kExitFailure;
    }
  }
  // More than one rename: an intent record in the folder names them (the
  // old files aside, the new ones in place), so that a run killed among
  // them is finished by the next vamor on the folder; the old files go
  // once all is in place.
  fileio::Journal journal;
  journal.run = fileio::ThisRun();
  journal.what = "restore";
  journal.staging = fileio::BaseName(staging.path());
  const std::set<std::string> present(old.begin(), old.end());
  for (const std::string& name : names) journal.entries.push_back({name, true, present.count(name) > 0});
  for (const std::string& name : old) {
    fileio::RunId owner;
    if (!incoming.count(name) && !fileio::OwnerOfName(name, &owner)) journal.entries.push_back({name, false, true});
  }
  fileio::TestKillPoint("staged");
  fileio::Replacement replacement;
  if (const fileio::FileError begun = replacement.Begin(target, fileio::kFolderJournalName, journal); begun.failed()) {
    std::fprintf(stderr, "vamor restore: the intent record '%s' cannot be written: %s; nothing changed\n",
                 begun.path.c_str(), begun.reason().c_str());
    return kExitFailure;
  }
  if (const fileio::FileError moved = replacement.Apply(); moved.failed()) {
    std::fprintf(stderr, "vamor restore: %s; the old files are back\n", MoveFailure(moved).c_str());
    return kExitFailure;
  }
  fileio::NoteInPlace("the restored files in '" + target + "'");
  replacement.Finish();
  return kExitOk;
}

int RestoreFile(const RestoreArgs& a) {
  // "-": standard output, written as a device is, once the set was read.
  const bool toOutput = a.target == "-";
  if (toOutput && fileio::IsTerminal(fileio::kStandardOutput)) {
    std::fprintf(stderr, "vamor restore: standard output is a terminal; nothing written (redirect it: "
                         "vamor restore ARCHIVE - > FILE)\n");
    return kExitFailure;
  }
  // What interrupted runs left beside the file (its temporary copies).
  if (!toOutput && !TidyFolder("restore", fileio::DirName(a.target))) return kExitFailure;
  const fileio::FileStatus st = toOutput ? fileio::FileStatus() : fileio::StatusOf(a.target, true);
  const bool exists = st.exists();
  if (exists && st.directory()) {
    std::fprintf(stderr, "vamor restore: '%s' is a folder (vamor restore --dir restores a folder's files into it)\n",
                 a.target.c_str());
    return kExitFailure;
  }
  if (exists && !Confirm("restore", "replace '" + a.target + "'?", a.answers, a.quiet)) {
    std::fprintf(stderr, "vamor restore: '%s' is kept\n", a.target.c_str());
    return kExitFailure;
  }
  // A regular file is written beside its place; a device, a pipe or
  // standard output only after the set was read in full into the temporary
  // folder (and held to its manifest): a damaged set must not reach it in
  // part.
  const bool direct = toOutput || (exists && !st.regular());
  fileio::ScratchFolder temp;
  fileio::ScratchFile beside;
  const bool made = direct ? temp.Create(fileio::TempParent(), "vamor-restore-")
                           : beside.Create(fileio::DirName(a.target), fileio::BaseName(a.target));
  if (!made) {
    std::fprintf(stderr, "vamor restore: cannot write into '%s': %s; nothing changed\n",
                 direct ? fileio::TempParent().c_str() : fileio::DirName(a.target).c_str(),
                 (direct ? temp.error() : beside.error()).reason().c_str());
    return kExitFailure;
  }
  const std::string stream = direct ? temp.path() + "/stream" : beside.path();
  StreamFile file(stream);
  std::optional<Manifest> sealed;
  if (!ReadSet(a, file, direct ? stream : a.target, &sealed)) return kExitFailure;
  if (file.scanner.Finish() == StreamKind::kBundle && !a.stream) {
    const std::vector<BundleEntryInfo>& entries = file.scanner.entries();
    std::fprintf(stderr,
                 "vamor restore: '%s' holds the files of a folder (%zu, first %s); nothing changed (vamor restore "
                 "--dir restores them into a folder, --stream writes the stream as one file)\n",
                 a.base.c_str(), entries.size(), QuotedName(entries.front().name).c_str());
    return kExitFailure;
  }
  fileio::TestKillPoint("staged");
  if (toOutput) {
    if (const fileio::FileError copied = fileio::CopyOut(stream, fileio::kStandardOutput, "-"); copied.failed()) {
      std::fprintf(stderr, "vamor restore: standard output cannot be written: %s\n", copied.reason().c_str());
      return kExitFailure;
    }
    return kExitOk;
  }
  if (direct) {
    if (const fileio::FileError copied = fileio::CopyFile(stream, a.target); copied.failed()) {
      std::fprintf(stderr, "vamor restore: '%s' cannot be written: %s\n", a.target.c_str(), copied.reason().c_str());
      return kExitFailure;
    }
    return kExitOk;
  }
  // Made for this run's eyes only; in place, as recorded, as the file it
  // replaces, or as the user makes files.
  Destined destined = DestinedFor(sealed && !sealed->bundle ? sealed->file : FileAttributes(), st);
  if (!destined.mode) destined.mode = 0666 & ~fileio::CreationMask();
  if (const std::string failed = GiveDestined(stream, destined); !failed.empty()) {
    std::fprintf(stderr, "vamor restore: %s; nothing changed\n", failed.c_str());
    return kExitFailure;
  }
  fileio::TestKillPoint("staged");
  // An interrupt finds the old file or the new one, and is told which.
  const fileio::SignalsHeld held;
  const fileio::FileError moved = fileio::PlaceSynced(stream, a.target);
  if (moved.failed() && moved.doing != "sync the folder") {
    std::fprintf(stderr, "vamor restore: cannot %s the restored file to '%s': %s; nothing changed\n",
                 moved.doing == "sync" ? "sync" : "move", a.target.c_str(), moved.reason().c_str());
    return kExitFailure;
  }
  beside.Keep();
  fileio::NoteInPlace("the restored file '" + a.target + "'");
  fileio::TestKillPoint("placed");
  if (moved.failed()) {
    std::fprintf(stderr, "vamor restore: '%s' is restored, but its folder cannot be synced: %s\n", a.target.c_str(),
                 moved.reason().c_str());
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

void AddRestoreCommand(CLI::App& vamor, CommandList& commands) {
  auto a = std::make_shared<RestoreArgs>();
  CLI::App* c = AddCommand(
      vamor, "restore",
      "Restore the set ARCHIVE.VXC, ARCHIVE.001, ... into the file TARGET, or with --dir into the folder "
      "TARGET, whose files are replaced by the set's (files not in the set are deleted, subfolders stay). "
      "The volumes are read first; a folder that holds files is changed only after a question, and the new "
      "files move into place only when all are whole. A set of a folder's files is refused without --dir, "
      "a set of one file with it.",
      {"vamor restore --dir /mnt/floppy/LEDGER ledger", "vamor restore BAK books.dat"});
  c->add_flag("--dir", a->directory, "the set holds a folder's files: restore them into the folder TARGET");
  c->add_flag("--stream", a->stream, "without --dir: write a set of a folder's files as the one file it is stored as");
  c->add_option("--name-encoding", a->nameEncoding,
                "with --dir: gbk (the default): names from GBK to UTF-8; raw: the stored bytes as they are")
      ->option_text("gbk|raw")
      ->check(CLI::IsMember({"gbk", "raw"}));
  AddThreadsOption(c, &a->threads);
  AddAnswerFlags(c, &a->answers, "the question whether TARGET's files are replaced");
  AddQuietFlag(c, &a->quiet, "draw no progress line; ask nothing (the answer is no unless --yes)");
  AddNoWaitFlag(c, &a->noWait);
  AddSpanOption(c, &a->span, "read the set from removable disks inserted in turn at MOUNTPOINT, each when asked for, before anything else");
  AddArchiveArgument(c, &a->base);
  AddArgument(c, "TARGET", &a->target,
              "the file, or with --dir the folder, to restore into; - writes the file to standard output");
  commands.push_back({c, [a] {
                        if (a->directory && a->target == "-") {
                          std::fprintf(stderr, "vamor restore: --dir restores into a folder, not standard output (see vamor restore --help)\n");
                          return static_cast<int>(kExitUsage);
                        }
                        if (a->directory && a->stream) {
                          std::fprintf(stderr, "vamor restore: --stream goes without --dir (see vamor restore --help)\n");
                          return static_cast<int>(kExitUsage);
                        }
                        if (!NameEncodingHeld("restore", a->nameEncoding)) return static_cast<int>(kExitFailure);
                        RestoreArgs args = *a;
                        SpanStaging staged;
                        if (const int status = ReadFromSpan("restore", a->span, &staged, &args.base); status != 0) {
                          return status;
                        }
                        fileio::SetLock lock;
                        if (!LockSet("restore", args.base, fileio::LockMode::kShared, args.noWait, &lock)) {
                          return static_cast<int>(kExitFailure);
                        }
                        // A damaged set that its recovery files can repair is
                        // read from a copy repaired in staging.
                        RepairedCopy copy;
                        copy.Prepare("restore", args.base, args.threads);
                        args.base = copy.base();
                        // Volume files swapped or renamed, whose headers say
                        // for certain where each goes: read again in that order.
                        ReorderedCopy reordered;
                        if (!copy.repaired()) args.reorder = &reordered;
                        const int status = args.directory ? RestoreFolder(args) : RestoreFile(args);
                        if (!reordered.made()) return status;
                        args.base = reordered.base();
                        args.reorder = nullptr;
                        args.again = true;
                        return args.directory ? RestoreFolder(args) : RestoreFile(args);
                      }});
}

}  // namespace vamor::cli
