// vamor restore: a set back into one file, or with --dir into a folder whose
// files it replaces. A folder's files are unpacked into a staging folder as
// the volumes are expanded; one file is written beside its target. What the
// set holds is checked (a folder's files, or one file) before anything of
// the target changes; the files move into place only when all are whole, so
// a failure or an interrupt leaves the old files or the new ones, never a
// mixture or a cut file.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/restore_reader.h"
#include "archive/stream_buffer.h"
#include "fileio/files.h"
#include "fileio/name_encoding.h"
#include "fileio/paths.h"
#include "fileio/staging.h"
#include "inspect/bundle_scan.h"
#include "unpack/bundle_unpacker.h"
#include "unpack/directory_target.h"
#include "unpack/name_gate.h"
#include "terminal/encoding.h"
#include "terminal/progress_bar.h"
#include "tools/road_settings.h"
#include "tools/command.h"
#include "tools/core_messages.h"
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
  std::string target;
};

// Reads the set into sink; false after the one line that says why. shown:
// what the user knows the sink's file as (the target, or the temporary
// file of a device's stream).
bool ReadSet(const RestoreArgs& a, RestoreSink& sink, const std::string& shown) {
  // With a manifest the volume files are hashed while the set is read, and
  // the stream's digests taken as it is expanded, each on threads of their
  // own; whether the set may be restored is decided when both are done,
  // before anything moves. Without one that is known at once.
  VolumeCheckBeside volumes(a.base);
  SealCheck seal;
  std::optional<StreamDigester> digester;
  if (volumes.manifest()) {
    digester.emplace(*volumes.manifest());
  } else {
    seal = volumes.Result();
    if (!SealAllows("restore", seal, false)) return false;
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
  if (digester) {
    seal = volumes.Result();
    // Volumes that differ from the manifest say more than what the road
    // made of them.
    if (!SealAllows("restore", seal, false)) return false;
    if (!seal.Sealed()) digester.reset();  // the manifest describes an earlier set
  }
  if (result == 0) return !digester || StreamAllowed("restore", &seal, digester->Finish());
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

int RestoreFolder(const RestoreArgs& a) {
  std::string target = a.target;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  const fileio::FileStatus st = fileio::StatusOf(target, true);
  const bool exists = st.exists();
  if (exists && !st.directory()) {
    std::fprintf(stderr, "vamor restore: '%s' is not a folder; nothing changed\n", target.c_str());
    return kExitFailure;
  }

  // The files are unpacked into staging as the volumes are expanded:
  // beside a new target, inside an existing one, so that a rename into it
  // never crosses a mount point, a bind mount included.
  std::string error;
  const std::string stagingParent = exists ? target : fileio::DirName(target);
  fileio::MadeFolders parents;
  if (const std::error_code e = parents.Make(stagingParent)) {
    std::fprintf(stderr, "vamor restore: cannot create '%s': %s\n", stagingParent.c_str(), e.message().c_str());
    return kExitFailure;
  }
  fileio::ScratchFolder staging;
  if (!staging.Create(stagingParent, ".vamor-restore-")) {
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
  BundleUnpacker unpacker(staged, gate, true);
  if (!ReadSet(a, unpacker, target)) return kExitFailure;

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
  fileio::ScratchFolder aside;
  if (!aside.Create(stagingParent, ".vamor-old-")) {
    std::fprintf(stderr, "vamor restore: %s; nothing changed\n", aside.error().reason().c_str());
    return kExitFailure;
  }
  if (const fileio::FileError moved = fileio::MoveAll(old, target, aside.path()); moved.failed()) {
    std::fprintf(stderr, "vamor restore: %s; nothing changed\n", MoveFailure(moved).c_str());
    return kExitFailure;
  }
  if (fileio::FileError moved = fileio::MoveAll(names, staging.path(), target); moved.failed()) {
    if (const fileio::FileError back = fileio::MoveAll(old, aside.path(), target); back.failed()) moved = back;
    std::fprintf(stderr, "vamor restore: %s; the old files are back\n", MoveFailure(moved).c_str());
    return kExitFailure;
  }
  fileio::NoteInPlace("the restored files in '" + target + "'");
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
  const bool made = direct ? temp.Create(fileio::TempParent(), "vamor-")
                           : beside.Create(fileio::DirName(a.target), fileio::BaseName(a.target));
  if (!made) {
    std::fprintf(stderr, "vamor restore: cannot write into '%s': %s; nothing changed\n",
                 direct ? fileio::TempParent().c_str() : fileio::DirName(a.target).c_str(),
                 (direct ? temp.error() : beside.error()).reason().c_str());
    return kExitFailure;
  }
  const std::string stream = direct ? temp.path() + "/stream" : beside.path();
  StreamFile file(stream);
  if (!ReadSet(a, file, direct ? stream : a.target)) return kExitFailure;
  if (file.scanner.Finish() == StreamKind::kBundle && !a.stream) {
    const std::vector<BundleEntryInfo>& entries = file.scanner.entries();
    std::fprintf(stderr,
                 "vamor restore: '%s' holds the files of a folder (%zu, first %s); nothing changed (vamor restore "
                 "--dir restores them into a folder, --stream writes the stream as one file)\n",
                 a.base.c_str(), entries.size(), QuotedName(entries.front().name).c_str());
    return kExitFailure;
  }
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
  if (exists) fileio::SetMode(stream, st.mode);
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
                        fileio::SetLock lock;
                        if (!LockSet("restore", a->base, fileio::LockMode::kShared, a->noWait, &lock)) {
                          return static_cast<int>(kExitFailure);
                        }
                        return a->directory ? RestoreFolder(*a) : RestoreFile(*a);
                      }});
}

}  // namespace vamor::cli
