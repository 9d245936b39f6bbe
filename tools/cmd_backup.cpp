// vamor backup: a file, or the files of a folder, into a set of volumes in
// the format the DLL reads. Everything the format cannot hold is found and
// named before anything is written; the new volumes are written beside the
// set into a staging folder and move into place only when all are whole, so
// a failure or an interrupt leaves the old set as it was.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/backup_writer.h"
#include "archive/backup_stream.h"
#include "common/path_text.h"
#include "fileio/files.h"
#include "fileio/journal.h"
#include "fileio/paths.h"
#include "fileio/staging.h"
#include "terminal/encoding.h"
#include "terminal/progress_bar.h"
#include "tools/backup_source.h"
#include "tools/road_settings.h"
#include "tools/command.h"
#include "tools/core_messages.h"
#include "tools/place_recovery.h"
#include "manifest/manifest_writer.h"
#include "recovery/set_files.h"
#include "tools/manifest_cli.h"
#include "tools/span.h"
#include "tools/backup_recovery.h"
#include "recovery/gf16.h"

namespace vamor::cli {
namespace {

constexpr int kDefaultVolumeSize = 1440;
// The capacity is the volume size times 1000 and must fit in 32 bits.
constexpr long kMaxVolumeSize = 2147483;

struct BackupArgs {
  bool directory = false;
  SourceOptions source;
  std::string nameEncoding = "gbk";
  std::string names = "windows";
  bool quiet = false;
  bool noManifest = false;
  AnswerFlags answers;
  long volumeSize = kDefaultVolumeSize;
  int threads = 0;  // 0: the default
  RecoveryRequest recovery{"", 0, 0};  // its share empty: none
  std::string label;
  std::string from;
  std::string base;
  std::string span;  // the mount point of the removable-disk road
};

// Digits only: no sign, no base prefix.
const CLI::Validator kWholeNumber(
    [](const std::string& text) {
      return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos
                 ? std::string()
                 : "wants a whole number of kilobytes from 0 to " + std::to_string(kMaxVolumeSize);
    },
    "");

bool IsFile(const std::string& path) { return fileio::StatusOf(path, false).regular(); }

bool Exists(const std::string& path) { return fileio::StatusOf(path, false).exists(); }

std::string SpoolFile(const fileio::ScratchFolder& spool) { return fileio::JoinPath(spool.path(), "stdin"); }

// "-" as SOURCE: standard input, read to its end into a temporary file
// first, since every volume's header carries the stream's size. The spool
// goes on every exit, an interrupt included. False after the line that
// says why.
bool SpoolInput(fileio::ScratchFolder* spool) {
  if (fileio::IsTerminal(fileio::kStandardInput)) {
    std::fprintf(stderr, "vamor backup: standard input is a terminal; nothing written (give it a file: "
                         "vamor backup - ARCHIVE < FILE)\n");
    return false;
  }
  // A folder of the run's (only its owner may look into it) that a later
  // run removes if this one dies.
  if (!spool->Create(fileio::TempParent(), "vamor-stdin-")) {
    std::fprintf(stderr, "vamor backup: cannot write into '%s': %s; nothing written\n", fileio::TempParent().c_str(),
                 spool->error().reason().c_str());
    return false;
  }
  if (const fileio::FileError copied = fileio::CopyInto(fileio::kStandardInput, "-", SpoolFile(*spool)); copied.failed()) {
    std::fprintf(stderr, "vamor backup: %s: %s; nothing written\n",
                 copied.doing == "read" ? "standard input cannot be read" : ("'" + copied.path + "' cannot be written").c_str(),
                 copied.reason().c_str());
    return false;
  }
  return true;
}

// The volumes of the set at base that exist, from the first on.
std::vector<std::string> ExistingVolumes(const std::string& firstVolume) {
  std::vector<std::string> volumes;
  for (std::string v = firstVolume; IsFile(v); v = NextVolume(v, static_cast<int>(volumes.size()))) {
    volumes.push_back(v);
  }
  return volumes;
}

// The one line for a failed VamorZip, from the failure the core told: a
// volume is named as it would be in place, not in the staging folder.
std::string DescribeFailure(const Failure& failure, const std::string& base, const std::string& source,
                            const CoreEvents& core) {
  std::string shown = source;
  if (failure.volume > 0) {
    shown = FirstVolume(base);
    for (int i = 1; i < failure.volume; ++i) shown = NextVolume(shown, i);
  }
  return FailureLine(failure, shown) + core.Original() + "; nothing written, the set at '" + base + "' is as it was";
}

// What the manifest keeps of each file stored besides its bytes and name.
std::vector<FileAttributes> StoredAttributes(const std::vector<SourceFile>& files) {
  std::vector<FileAttributes> kept;
  kept.reserve(files.size());
  for (const SourceFile& f : files) kept.push_back({f.mode, f.mtime});
  return kept;
}

int RunBackup(const BackupArgs& given, bool haveLabel) {
  BackupArgs a = given;  // the disk road names the set on its disks
  if (!NameEncodingHeld("backup", a.nameEncoding)) return kExitFailure;
  SourceOptions options = a.source;
  options.rawNames = a.nameEncoding == "raw";
  options.posixNames = a.names == "posix";
  if (!a.directory && (options.flat || options.dereference || options.skipSpecial || options.skipUnreadable ||
                       !options.exclude.empty())) {
    std::fprintf(stderr, "vamor backup: --flat, --dereference, --skip-special, --skip-unreadable and --exclude go "
                         "with --dir (see vamor backup --help)\n");
    return kExitUsage;
  }
  const bool protect = !a.recovery.share.empty();
  double share = 0;
  if (protect && !CheckRecoveryRequest("backup", a.recovery, &share)) return kExitUsage;
  if (!protect && (a.recovery.fileSize || a.recovery.sliceSize)) {
    std::fprintf(stderr, "vamor backup: --recovery-size and --slice-size go with --recovery (see vamor backup --help)\n");
    return kExitUsage;
  }
  if (protect && a.noManifest) {
    std::fprintf(stderr, "vamor backup: --recovery protects the volumes and the manifest: it cannot go with "
                         "--no-manifest\n");
    return kExitUsage;
  }
  // The core takes the label in GBK; the default is ASCII, the same in GBK,
  // and only the terminal's text is converted.
  std::string label = "backing up";
  try {
    if (haveLabel) label = ToGbk(a.label);
  } catch (const std::exception&) {
    std::fprintf(stderr, "vamor backup: --label has characters that GBK cannot hold (see vamor backup --help)\n");
    return kExitUsage;
  }

  // 1. What will be stored; nothing is written when anything cannot be.
  if (a.directory && a.from == "-") {
    std::fprintf(stderr, "vamor backup: --dir backs up a folder, not standard input (see vamor backup --help)\n");
    return kExitUsage;
  }
  // One writer per set, for the whole run (a set on removable disks is
  // never in one place to lock).
  if (const int road = ChooseDiskRoad("backup", &a.span, &a.base); road != 0) return road;
  const bool spanned = !a.span.empty();
  if (spanned && a.from == "-") {
    std::fprintf(stderr, "vamor backup: with --span, standard input answers the disk prompts; SOURCE cannot be - "
                         "(see vamor backup --help)\n");
    return kExitUsage;
  }
  fileio::SetLock lock;
  if (!spanned && !LockSet("backup", a.base, fileio::LockMode::kExclusive, false, &lock)) return kExitFailure;
  // A folder that an interrupted restore or extraction left half replaced
  // is finished first: it is backed up as the user has it.
  if (a.directory && (!TidyFolder("backup", a.from) || !TidyFolder("backup", fileio::DirName(a.from)))) {
    return kExitFailure;
  }
  fileio::ScratchFolder spool;
  if (a.from == "-" && !SpoolInput(&spool)) return kExitFailure;
  const std::string from = a.from == "-" ? SpoolFile(spool) : a.from;
  SourceCheck check = a.directory ? CheckSourceFolder(a.from, options) : CheckSourceFile(from, a.from);
  if (check.excluded > 0) {
    std::fprintf(stderr, "vamor backup: %zu entr%s left out (--exclude)\n", check.excluded,
                 check.excluded == 1 ? "y" : "ies");
  }
  for (const std::string& w : check.warnings) std::fprintf(stderr, "vamor backup: warning: %s\n", w.c_str());
  for (const std::string& u : check.unreadable) std::fprintf(stderr, "vamor backup: warning: %s\n", u.c_str());
  for (const std::string& p : check.problems) std::fprintf(stderr, "vamor backup: %s\n", p.c_str());
  if (!check.problems.empty()) {
    std::fprintf(stderr, "vamor backup: nothing written: %zu problem%s\n", check.problems.size(),
                 check.problems.size() == 1 ? "" : "s");
    return kExitFailure;
  }
  // Said once, as what is refused is: what a folder's set does not hold.
  if (a.directory) {
    std::fprintf(stderr, "vamor backup: note: %s\n",
                 a.noManifest ? "the set keeps each file's name and bytes; its permission bits and modification "
                                "time (kept in the manifest, which --no-manifest leaves out), its owner, and "
                                "subfolders and links are not kept"
                              : "the set keeps each file's name, bytes, permission bits and modification time (the "
                                "last two in its manifest); owners, subfolders and links are not kept");
  }

  // 2. An existing set is replaced only when the user says so; one whose
  // first volume is named in lower case is replaced under that name, as
  // Windows would write it. On removable disks the user is told instead,
  // before disk 1, that the set is replaced disk by disk.
  const std::string first = fileio::AsOnDisk(
      IsFile(FirstVolume(a.base)) || !IsFile(a.base + ".vxc") ? FirstVolume(a.base) : a.base + ".vxc");
  const std::vector<std::string> old = spanned ? std::vector<std::string>() : ExistingVolumes(first);
  if (!spanned && Exists(first) && old.empty()) {
    std::fprintf(stderr, "vamor backup: '%s' exists and is not a file; nothing written\n", first.c_str());
    return kExitFailure;
  }
  if (!old.empty() &&
      !Confirm("backup", "replace the set '" + a.base + "' (" + std::to_string(old.size()) + " volume" +
                             (old.size() == 1 ? "" : "s") + ")?",
               a.answers, a.quiet)) {
    std::fprintf(stderr, "vamor backup: nothing written, the set '%s' is kept\n", a.base.c_str());
    return kExitFailure;
  }

  // 3. The stream: the one file, or the bundle read straight from the
  // folder's files as the road takes it.
  std::optional<BundleStream> bundle;
  if (a.directory) bundle.emplace(check);

  // 4. The volumes, into a staging folder beside the set (for removable
  // disks, in the temporary folder: disk 1 leaves the drive).
  fileio::ScratchFolder staging;
  const std::string stagingParent = spanned ? fileio::TempParent() : fileio::DirName(a.base);
  if (!staging.Create(stagingParent, spanned ? "vamor-span-" : ".vamor-backup-")) {
    std::fprintf(stderr, "vamor backup: cannot write into '%s': %s; nothing written\n", stagingParent.c_str(),
                 staging.error().reason().c_str());
    return kExitFailure;
  }
  const std::string stagedBase = fileio::JoinPath(staging.path(), fileio::BaseName(a.base));
  CoreEvents core("backup");
  // The manifest's digests are taken as the stream is read, on a thread of
  // their own.
  std::optional<StreamDigester> digester;
  if (!a.noManifest) digester.emplace(check.streamSize, a.directory);
  // The recovery's digests as the volumes are written, on every CPU; its
  // slice, unless given, from the volume size and the stream's size.
  std::optional<recovery::StreamProtector> protector;
  std::optional<RecoveryVolumes> recoveryVolumes;
  const int recoveryThreads = a.threads > 0 ? a.threads : OnlineCpus();
  if (protect) {
    const uint64_t slice = a.recovery.sliceSize
                               ? a.recovery.sliceSize
                               : BackupSliceSize(static_cast<uint64_t>(std::max<int64_t>(check.streamSize, 0)), a.volumeSize,
                                                 a.recovery.fileSize);
    protector.emplace(slice, RecoveryHeldBudget(), recoveryThreads);
    recoveryVolumes.emplace(*protector);
  }
  VolumeObservers observers;
  int result = 0;
  {
    ArchiveProgress progress(a.quiet);
    auto storage = std::make_unique<ArchiveStorage>();
    ArchiveContext context = RoadContext(*storage, core, progress, BackupThreads(a.threads, !a.noManifest));
    if (digester) {
      context.streamObserver = &*digester;
      observers.Add(&*digester);
    }
    if (recoveryVolumes) observers.Add(&*recoveryVolumes);
    if (!observers.empty()) context.volumeObserver = &observers;
    result = bundle ? VamorZipStream(context, *bundle, static_cast<int32_t>(check.streamSize), stagedBase.c_str(),
                                     static_cast<int>(a.volumeSize), label.c_str(), true)
                    : VamorZip(context, from.c_str(), stagedBase.c_str(), static_cast<int>(a.volumeSize),
                               label.c_str(), 0);
  }
  if (bundle && bundle->Failed()) {
    std::fprintf(stderr, "vamor backup: %s; nothing written\n", bundle->error().c_str());
    return kExitFailure;
  }
  const std::vector<std::string> made = ExistingVolumes(FirstVolume(stagedBase));
  if (result != 0) {
    Failure failure = core.failure();
    failure.result = result;
    std::fprintf(stderr, "vamor backup: %s\n", DescribeFailure(failure, a.base, a.from, core).c_str());
    return kExitFailure;
  }
  // The files' entries are let go once the manifest has what it keeps of
  // them: with many files they would otherwise be held beside its members.
  bundle.reset();
  const std::vector<FileAttributes> kept = digester ? StoredAttributes(check.files) : std::vector<FileAttributes>();
  check.files = std::vector<SourceFile>();
  ReturnFreeMemory();
  if (digester && !SealStagedSet(stagedBase, *digester, kept, a.directory)) {
    std::fprintf(stderr, "vamor backup: nothing written, the set at '%s' is as it was\n", a.base.c_str());
    return kExitFailure;
  }
  std::vector<std::string> recoveryFiles;  // staged
  if (protector) {
    std::string why;
    recovery::ProtectReport report;
    if (!protector->AddFile(FileNameOf(ManifestPathFor(stagedBase)), PathFromText(ManifestPathFor(stagedBase)), &why)) {
      report.error = why;
    } else {
      int64_t largest = 0;
      for (const std::string& v : made) largest = std::max(largest, fileio::StatusOf(v, false).size);
      const recovery::GfArithmetic gf;
      report = protector->Finish(recovery::RecoveryIndexFor(stagedBase),
                                 RecoveryOptions(a.recovery, share, static_cast<uint64_t>(largest), recoveryThreads),
                                 *gf.field, gf.tables);
    }
    if (!report.ok) {
      std::fprintf(stderr, "vamor backup: the recovery files: %s; nothing written, the set at '%s' is as it was\n",
                   report.error.c_str(), a.base.c_str());
      return kExitFailure;
    }
    for (const auto& p : report.written) recoveryFiles.push_back(TextOfPath(p));
    std::printf("%s\n", RecoveryWritten(a.base, report, made.size()).c_str());
  }
  if (spanned) {
    SpanFiles files;
    files.volumes = made;
    if (!a.noManifest) files.manifest = ManifestPathFor(stagedBase);
    for (const auto& r : recovery::RecoveryFilesOf(stagedBase)) files.recovery.push_back(TextOfPath(r));
    return WriteSpan(a.base, files, DiskDrive("backup", a.span)) == 0 ? kExitOk : kExitFailure;
  }

  // 5. Every new file on the disk before the first moves (a failure here
  // leaves the old set as it was); then an intent record beside the set
  // names every move (the old volumes and manifest aside, the new ones in
  // place, the old volumes beyond the new last one aside), so that a run
  // killed among them is finished by the next vamor on the set; the old
  // files go once all is in place.
  std::vector<std::string> staged = made;
  if (!a.noManifest) staged.push_back(ManifestPathFor(stagedBase));
  staged.insert(staged.end(), recoveryFiles.begin(), recoveryFiles.end());
  for (const std::string& file : staged) {
    if (const fileio::FileError synced = fileio::SyncFile(file); synced.failed()) {
      std::fprintf(stderr, "vamor backup: the new set cannot be synced: %s; nothing written, the set at '%s' is as it was\n",
                   synced.reason().c_str(), a.base.c_str());
      return kExitFailure;
    }
  }
  // The first volume takes the name of the old one (in lower case, say).
  if (!made.empty() && fileio::BaseName(made.front()) != fileio::BaseName(first)) {
    const std::string renamed = fileio::JoinPath(staging.path(), fileio::BaseName(first));
    if (const fileio::FileError moved = fileio::Move(made.front(), renamed); moved.failed()) {
      std::fprintf(stderr, "vamor backup: %s: %s; nothing written, the set at '%s' is as it was\n", moved.path.c_str(),
                   moved.reason().c_str(), a.base.c_str());
      return kExitFailure;
    }
  }
  fileio::TestKillPoint("staged");
  fileio::Journal journal;
  journal.run = fileio::ThisRun();
  journal.what = "backup";
  journal.staging = fileio::BaseName(staging.path());
  std::vector<std::string> removed;
  std::string target = first;
  for (size_t i = 0; i < made.size(); ++i) {
    journal.entries.push_back({fileio::BaseName(target), true, IsFile(target)});
    target = NextVolume(target, static_cast<int>(i + 1));
  }
  for (size_t n = made.size(); !old.empty() && IsFile(target); ++n) {
    journal.entries.push_back({fileio::BaseName(target), false, true});
    removed.push_back(target);
    target = NextVolume(target, static_cast<int>(n + 1));
  }
  const std::string manifest = ManifestPathFor(a.base);
  const bool oldManifest = IsFile(manifest);
  if (!a.noManifest || oldManifest) journal.entries.push_back({fileio::BaseName(manifest), !a.noManifest, oldManifest});
  // The new recovery files in place (each over one of the same name); the
  // old set's others go, since they describe the set replaced.
  std::vector<std::string> newRecovery;
  for (const std::string& r : recoveryFiles) {
    const std::string name = fileio::BaseName(r);
    newRecovery.push_back(name);
    journal.entries.push_back({name, true, IsFile(fileio::JoinPath(fileio::DirName(a.base), name))});
  }
  size_t oldRecoveryRemoved = 0;
  for (const auto& r : recovery::RecoveryFilesOf(a.base)) {
    const std::string name = TextOfPath(r.filename());
    if (std::find(newRecovery.begin(), newRecovery.end(), name) != newRecovery.end()) continue;
    journal.entries.push_back({name, false, true});
    ++oldRecoveryRemoved;
  }
  {
    fileio::SignalsHeld held;
    fileio::Replacement replacement;
    const std::string folder = fileio::DirName(a.base);
    if (const fileio::FileError begun = replacement.Begin(folder, fileio::SetJournalName(a.base), journal);
        begun.failed()) {
      std::fprintf(stderr, "vamor backup: the intent record '%s' cannot be written: %s; nothing written, the set at '%s' is as it was\n",
                   begun.path.c_str(), begun.reason().c_str(), a.base.c_str());
      return kExitFailure;
    }
    if (const fileio::FileError moved = replacement.Apply(); moved.failed()) {
      std::fprintf(stderr, "vamor backup: the new set cannot move into place: '%s' cannot be %s: %s; the set at '%s' is as it was\n",
                   moved.path.c_str(), moved.doing == "move" ? "moved" : "synced", moved.reason().c_str(),
                   a.base.c_str());
      return kExitFailure;
    }
    fileio::NoteInPlace("the new set at '" + a.base + "'");
    replacement.Finish();
  }
  if (a.noManifest && oldManifest) {
    std::fprintf(stderr, "vamor backup: removed '%s', which described the set this one replaced\n", manifest.c_str());
  }
  if (oldRecoveryRemoved > 0) {
    std::fprintf(stderr, "vamor backup: removed %zu recovery file%s, which described the set this one replaced\n",
                 oldRecoveryRemoved, oldRecoveryRemoved == 1 ? "" : "s");
  }
  if (!removed.empty()) {
    std::fprintf(stderr, "vamor backup: removed %zu volume%s of the old set beyond the new last one: '%s'%s\n",
                 removed.size(), removed.size() == 1 ? "" : "s", removed.front().c_str(),
                 removed.size() > 1 ? (" to '" + removed.back() + "'").c_str() : "");
  }
  if (!check.unreadable.empty()) {
    // As tar does: the set is written and whole, but not everything asked
    // for is in it.
    std::fprintf(stderr, "vamor backup: done, but %zu entr%s could not be read and %s not in the set\n",
                 check.unreadable.size(), check.unreadable.size() == 1 ? "y" : "ies",
                 check.unreadable.size() == 1 ? "is" : "are");
    return kExitFailure;
  }
  if (!check.warnings.empty()) {
    std::fprintf(stderr, "vamor backup: done, %zu warning%s\n", check.warnings.size(),
                 check.warnings.size() == 1 ? "" : "s");
  }
  return kExitOk;
}

}  // namespace

void AddBackupCommand(CLI::App& vamor, CommandList& commands) {
  auto a = std::make_shared<BackupArgs>();
  CLI::App* c = AddCommand(
      vamor, "backup",
      "Back up a file (with --dir, the files of a folder) into the volumes ARCHIVE.VXC, ARCHIVE.001, ... "
      "of KB thousand bytes each, in the format VamorPub.dll restores. Before anything is written, every "
      "entry the format cannot hold is named: subfolders, links and other special files, unreadable files, "
      "names that GBK cannot express or that are longer than 80 bytes, begin or end with white space or "
      "hold '\\' or ':', names a Windows disk cannot hold (unless --names posix), an empty source, and a stream of 2 GiB or more. An existing set is replaced only "
      "after a question; its volumes beyond the new last one are then removed.",
      {"vamor backup --dir ledger /mnt/floppy/LEDGER", "vamor backup --volume-size 700 books.dat BAK"});
  c->add_flag("--dir", a->directory, "SOURCE is a folder: back up its files");
  c->add_flag("--flat", a->source.flat, "with --dir: leave the folder's subfolders out (as the DLL does)");
  c->add_flag("--dereference", a->source.dereference,
              "with --dir: store what symbolic links point to, not refuse them");
  c->add_flag("--skip-special", a->source.skipSpecial,
              "with --dir: leave out symbolic links, FIFOs, sockets and devices, each named in a warning");
  c->add_option("--name-encoding", a->nameEncoding,
                "gbk (the default): names from the locale's encoding to GBK; raw: their bytes as they are "
                "(names that are GBK already)")
      ->option_text("gbk|raw")
      ->check(CLI::IsMember({"gbk", "raw"}));
  c->add_option("--names", a->names,
                "windows (the default): refuse names that a Windows disk cannot hold (differing only in case, "
                "device names such as CON or nul.txt, the characters < > : \" / \\ | ? * and control characters, "
                "a trailing dot or space), since the DLL restores sets on Windows; posix: store them")
      ->option_text("windows|posix")
      ->check(CLI::IsMember({"windows", "posix"}));
  c->add_option("--exclude", a->source.exclude,
                "with --dir: leave out the entries whose names match the shell pattern (* ? [...]); repeatable")
      ->option_text("PATTERN")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  c->add_flag("--skip-unreadable", a->source.skipUnreadable,
              "with --dir: leave out entries that cannot be read, each named, and end with status 1 once the set "
              "is written");
  c->add_option("--volume-size", a->volumeSize,
                "capacity of a volume in thousands of bytes, 0 to " + std::to_string(kMaxVolumeSize) +
                    " (default 1440, a floppy disk; 0: one block per volume)")
      ->option_text("KB")
      ->check(kWholeNumber)
      ->check(CLI::Range(0L, kMaxVolumeSize));
  AddBackupThreadsOption(c, &a->threads);
  c->add_option("--recovery", a->recovery.share,
                "write PAR2 recovery files ARCHIVE.par2 and ARCHIVE.volXX+YY.par2 beside the set, made in the same "
                "pass, with recovery slices as this share of the slices of the volumes and the manifest (vamor "
                "repair, restore and extract give back damage up to that many slices)")
      ->option_text("N%");
  c->add_option("--recovery-size", a->recovery.fileSize,
                "with --recovery: the largest recovery file in bytes (default: the largest volume, so that each "
                "fits a medium)")
      ->option_text("BYTES");
  c->add_option("--slice-size", a->recovery.sliceSize,
                "with --recovery: the slice in bytes, a multiple of 512, at most 32,768 slices (default: the most "
                "a volume can hold, or a whole part of it so that a small set has 100 slices, at least 4096)")
      ->option_text("BYTES");
  CLI::Option* label =
      c->add_option("--label", a->label, "the text shown beside the progress (UTF-8)")->option_text("TEXT");
  c->add_flag("--no-manifest", a->noManifest,
              "write no checksum manifest ARCHIVE.SHA256 beside the volumes (readers can then check only the "
              "structure; a manifest of the set replaced is removed)");
  AddSpanOption(c, &a->span,
                "write each volume onto a removable disk of its own, inserted at MOUNTPOINT when asked for");
  AddAnswerFlags(c, &a->answers, "the question whether an existing set is replaced");
  AddQuietFlag(c, &a->quiet, "draw no progress line; ask nothing (the answer is no unless --yes)");
  AddArgument(c, "SOURCE", &a->from,
              "the file, or with --dir the folder, to back up; - reads the file from standard input");
  AddArchiveArgument(c, &a->base);
  commands.push_back({c, [a, label] { return RunBackup(*a, label->count() > 0); }});
}

}  // namespace vamor::cli
