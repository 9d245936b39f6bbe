// vamor backup: a file, or the files of a folder, into a set of volumes in
// the format the DLL reads. Everything the format cannot hold is found and
// named before anything is written; the new volumes are written beside the
// set into a staging folder and move into place only when all are whole, so
// a failure or an interrupt leaves the old set as it was.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/backup_writer.h"
#include "archive/backup_stream.h"
#include "fileio/files.h"
#include "fileio/paths.h"
#include "fileio/staging.h"
#include "terminal/encoding.h"
#include "terminal/progress_bar.h"
#include "tools/backup_source.h"
#include "tools/road_settings.h"
#include "tools/command.h"
#include "tools/core_messages.h"
#include "manifest/manifest_writer.h"
#include "tools/manifest_cli.h"

namespace vamor::cli {
namespace {

constexpr int kDefaultVolumeSize = 1440;
// The capacity is the volume size times 1000 and must fit in 32 bits.
constexpr long kMaxVolumeSize = 2147483;

struct BackupArgs {
  bool directory = false;
  SourceOptions source;
  std::string nameEncoding = "gbk";
  bool quiet = false;
  bool noManifest = false;
  AnswerFlags answers;
  long volumeSize = kDefaultVolumeSize;
  int threads = 0;  // 0: the default
  std::string label;
  std::string from;
  std::string base;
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

// "-" as SOURCE: standard input, read to its end into a temporary file
// first, since every volume's header carries the stream's size. The spool
// goes on every exit, an interrupt included. False after the line that
// says why.
bool SpoolInput(fileio::ScratchFile* spool) {
  if (fileio::IsTerminal(fileio::kStandardInput)) {
    std::fprintf(stderr, "vamor backup: standard input is a terminal; nothing written (give it a file: "
                         "vamor backup - ARCHIVE < FILE)\n");
    return false;
  }
  if (!spool->Create(fileio::TempParent(), "vamor-stdin")) {
    std::fprintf(stderr, "vamor backup: cannot write into '%s': %s; nothing written\n", fileio::TempParent().c_str(),
                 spool->error().reason().c_str());
    return false;
  }
  // The spool lies in a shared folder: only its owner may read it.
  fileio::SetMode(spool->path(), 0600);
  if (const fileio::FileError copied = fileio::CopyInto(fileio::kStandardInput, "-", spool->path()); copied.failed()) {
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

int RunBackup(const BackupArgs& a, bool haveLabel) {
  SourceOptions options = a.source;
  options.rawNames = a.nameEncoding == "raw";
  if (!a.directory && (options.flat || options.dereference || options.skipSpecial)) {
    std::fprintf(stderr, "vamor backup: --flat, --dereference and --skip-special go with --dir (see vamor backup --help)\n");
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
  // One writer per set, for the whole run.
  fileio::SetLock lock;
  if (!LockSet("backup", a.base, fileio::LockMode::kExclusive, false, &lock)) return kExitFailure;
  fileio::ScratchFile spool;
  if (a.from == "-" && !SpoolInput(&spool)) return kExitFailure;
  const std::string from = a.from == "-" ? spool.path() : a.from;
  const SourceCheck check = a.directory ? CheckSourceFolder(a.from, options) : CheckSourceFile(from, a.from);
  for (const std::string& w : check.warnings) std::fprintf(stderr, "vamor backup: warning: %s\n", w.c_str());
  for (const std::string& p : check.problems) std::fprintf(stderr, "vamor backup: %s\n", p.c_str());
  if (!check.problems.empty()) {
    std::fprintf(stderr, "vamor backup: nothing written: %zu problem%s\n", check.problems.size(),
                 check.problems.size() == 1 ? "" : "s");
    return kExitFailure;
  }

  // 2. An existing set is replaced only when the user says so; one whose
  // first volume is named in lower case is replaced under that name, as
  // Windows would write it.
  const std::string first = IsFile(FirstVolume(a.base)) || !IsFile(a.base + ".vxc") ? FirstVolume(a.base) : a.base + ".vxc";
  const std::vector<std::string> old = ExistingVolumes(first);
  if (Exists(first) && old.empty()) {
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
  if (a.directory) bundle.emplace(check.files);

  // 4. The volumes, into a staging folder beside the set.
  fileio::ScratchFolder staging;
  if (!staging.Create(fileio::DirName(a.base), ".vamor-backup-")) {
    std::fprintf(stderr, "vamor backup: cannot write into '%s': %s; nothing written\n", fileio::DirName(a.base).c_str(),
                 staging.error().reason().c_str());
    return kExitFailure;
  }
  const std::string stagedBase = fileio::JoinPath(staging.path(), fileio::BaseName(a.base));
  CoreEvents core("backup");
  // The manifest's digests are taken as the stream is read, on a thread of
  // their own.
  std::optional<StreamDigester> digester;
  if (!a.noManifest) digester.emplace(check.streamSize);
  int result = 0;
  {
    ArchiveProgress progress(a.quiet);
    auto storage = std::make_unique<ArchiveStorage>();
    ArchiveContext context = RoadContext(*storage, core, progress, BackupThreads(a.threads, !a.noManifest));
    if (digester) {
      context.streamObserver = &*digester;
      context.volumeObserver = &*digester;
    }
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
  if (digester && !SealStagedSet(stagedBase, *digester)) {
    std::fprintf(stderr, "vamor backup: nothing written, the set at '%s' is as it was\n", a.base.c_str());
    return kExitFailure;
  }

  // 5. Every new file on the disk before the first moves (a failure here
  // leaves the old set as it was), then into place, then the old set's
  // volumes beyond the new last one go, then the folder is synced.
  std::vector<std::string> staged = made;
  if (!a.noManifest) staged.push_back(ManifestPathFor(stagedBase));
  for (const std::string& file : staged) {
    if (const fileio::FileError synced = fileio::SyncFile(file); synced.failed()) {
      std::fprintf(stderr, "vamor backup: the new set cannot be synced: %s; nothing written, the set at '%s' is as it was\n",
                   synced.reason().c_str(), a.base.c_str());
      return kExitFailure;
    }
  }
  std::vector<std::string> removed;
  {
    fileio::SignalsHeld held;
    std::string target = first;
    for (size_t i = 0; i < made.size(); ++i) {
      if (const fileio::FileError moved = fileio::Move(made[i], target); moved.failed()) {
        std::fprintf(stderr, "vamor backup: cannot move the new volume into '%s': %s\n", target.c_str(),
                     moved.reason().c_str());
        return kExitFailure;
      }
      target = NextVolume(target, static_cast<int>(i + 1));
    }
    fileio::NoteInPlace("the new set at '" + a.base + "'");
    for (size_t n = made.size(); !old.empty() && IsFile(target); ++n) {
      if (!fileio::RemoveFile(target).failed()) removed.push_back(target);
      target = NextVolume(target, static_cast<int>(n + 1));
    }
    if (!PlaceManifest(stagedBase, a.base, a.noManifest)) return kExitFailure;
    staging.Remove();
    if (const fileio::FileError synced = fileio::SyncFolder(fileio::DirName(a.base)); synced.failed()) {
      std::fprintf(stderr, "vamor backup: the new set is in place, but its folder '%s' cannot be synced: %s\n",
                   synced.path.c_str(), synced.reason().c_str());
      return kExitFailure;
    }
  }
  if (!removed.empty()) {
    std::fprintf(stderr, "vamor backup: removed %zu volume%s of the old set beyond the new last one: '%s'%s\n",
                 removed.size(), removed.size() == 1 ? "" : "s", removed.front().c_str(),
                 removed.size() > 1 ? (" to '" + removed.back() + "'").c_str() : "");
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
      "hold '\\' or ':', an empty source, and a stream of 2 GiB or more. An existing set is replaced only "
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
  c->add_option("--volume-size", a->volumeSize,
                "capacity of a volume in thousands of bytes, 0 to " + std::to_string(kMaxVolumeSize) +
                    " (default 1440, a floppy disk; 0: one block per volume)")
      ->option_text("KB")
      ->check(kWholeNumber)
      ->check(CLI::Range(0L, kMaxVolumeSize));
  AddBackupThreadsOption(c, &a->threads);
  CLI::Option* label =
      c->add_option("--label", a->label, "the text shown beside the progress (UTF-8)")->option_text("TEXT");
  c->add_flag("--no-manifest", a->noManifest,
              "write no checksum manifest ARCHIVE.SHA256 beside the volumes (readers can then check only the "
              "structure; a manifest of the set replaced is removed)");
  AddAnswerFlags(c, &a->answers, "the question whether an existing set is replaced");
  AddQuietFlag(c, &a->quiet, "draw no progress line; ask nothing (the answer is no unless --yes)");
  AddArgument(c, "SOURCE", &a->from,
              "the file, or with --dir the folder, to back up; - reads the file from standard input");
  AddArchiveArgument(c, &a->base);
  commands.push_back({c, [a, label] { return RunBackup(*a, label->count() > 0); }});
}

}  // namespace vamor::cli
