// vamor restore: a set back into one file, or with --dir into a folder whose
// files it replaces. The volumes are read into a temporary file first; what
// they hold is checked (a folder's files, or one file) before anything of
// the target changes; the files are written beside it and move into place
// only when all are whole, so a failure or an interrupt leaves the old files
// or the new ones, never a mixture or a cut file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/backup.h"
#include "inspect/bundle_scan.h"
#include "inspect/set_inspection.h"
#include "terminal/encoding.h"
#include "terminal/progress_bar.h"
#include "tools/block_road.h"
#include "tools/command.h"
#include "tools/core_messages.h"
#include "tools/leftovers.h"
#include "tools/paths.h"
#include "inspect/manifest_writer.h"
#include "tools/manifest_cli.h"
#include "tools/set_messages.h"

namespace vamor::cli {
namespace {

struct RestoreArgs {
  bool directory = false;
  bool stream = false;
  bool quiet = false;
  AnswerFlags answers;
  std::string nameEncoding = "gbk";
  int threads = 1;
  std::string base;
  std::string target;
};

std::string Errno() { return std::strerror(errno); }

// Reads the set into the file stream; false after the one line that says why.
// shown: what the user knows the file as (the target, or the temporary
// folder for a folder's stream).
bool ReadSet(const RestoreArgs& a, const std::string& stream, const std::string& shown) {
  SealCheck seal = CheckVolumesAgainstManifest(a.base);
  if (!SealAllows("restore", seal, false)) return false;
  // A sealed set's digests are taken as it is expanded, on a thread of
  // their own.
  std::optional<StreamDigester> digester;
  if (seal.Sealed()) digester.emplace(seal.manifest);
  CoreMessages core("restore");
  int result = 0;
  {
    ArchiveProgress progress(a.quiet);
    auto storage = std::make_unique<ArchiveStorage>();
    ArchiveContext context = RoadContext(*storage, core, progress, a.threads);
    if (digester) context.streamObserver = &*digester;
    result = VamorUnZip(context, a.base.c_str(), stream.c_str(), "正在进行恢复...", 2);
  }
  if (result == 0) return !digester || StreamAllowed("restore", &seal, digester->Finish());
  std::string why;
  if (result == -1 || result == -2) {
    // The set's own first problem says which volume and what.
    const SetInspection set = InspectSet(a.base, true);
    why = set.problems.empty() ? "a volume cannot be read" : ProblemLine(set.problems.front(), set.entries);
  } else if (result == -3) {
    why = "'" + shown + "': a write fell short (is the disk full?)";
  } else if (result == -5) {
    why = "'" + shown + "': cannot be created";
  } else {
    why = "failed";
  }
  std::fprintf(stderr, "vamor restore: %s (result %d)%s; nothing changed\n", why.c_str(), result,
               core.Original().c_str());
  return false;
}

// Walks the stream as a bundle: entries from FileSize to FileSize that land
// exactly on its end. kBundle or what else it is.
StreamKind ScanStream(const std::string& stream, std::vector<BundleEntryInfo>* entries, int64_t* size) {
  BundleScanner scanner;
  std::FILE* f = std::fopen(stream.c_str(), "rb");
  std::vector<uint8_t> buffer(1 << 16);
  size_t got = 0;
  while (f && (got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) scanner.Feed(buffer.data(), got);
  if (f) std::fclose(f);
  const StreamKind kind = scanner.Finish();
  *entries = scanner.entries();
  *size = scanner.streamSize();
  return kind;
}

struct NewFile {
  std::string name;  // on disk
  int64_t offset = 0;
  int32_t size = 0;
};

// The names the entries get in the target; problems for those that cannot.
std::vector<NewFile> NamesOnDisk(const std::vector<BundleEntryInfo>& entries, bool raw,
                                 std::vector<std::string>* problems) {
  std::vector<NewFile> files;
  std::map<std::string, std::string> seen;
  for (const BundleEntryInfo& e : entries) {
    bool ok = true;
    const std::string name = raw ? e.name : GbkToUtf8(e.name, &ok);
    const std::string shown = QuotedName(e.name);
    if (!ok) {
      problems->push_back(shown + ": the stored name is not GBK (--name-encoding raw keeps its bytes)");
    } else if (!IsPlainFileName(e.name.c_str()) || name.find('/') != std::string::npos) {
      problems->push_back(shown + ": the name is no plain file name (empty, '.', '..', or holding '\\', '/' or ':')");
    } else if (!seen.emplace(name, e.name).second) {
      problems->push_back(shown + ": two entries have this name");
    } else {
      files.push_back({name, e.DataOffset(), e.size});
    }
  }
  return files;
}

// Copies size bytes at offset of the stream into the new file path.
bool WriteFile(std::FILE* stream, const NewFile& f, const std::string& path, std::string* error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0 || fseeko(stream, f.offset, SEEK_SET) != 0) {
    *error = Errno();
    if (fd >= 0) close(fd);
    return false;
  }
  std::vector<char> buffer(1 << 16);
  int64_t left = f.size;
  bool ok = true;
  while (ok && left > 0) {
    const size_t want = left < static_cast<int64_t>(buffer.size()) ? static_cast<size_t>(left) : buffer.size();
    const size_t got = std::fread(buffer.data(), 1, want, stream);
    if (got != want) {
      *error = "the temporary stream cannot be read";
      ok = false;
    }
    for (size_t put = 0; ok && put < got;) {
      const ssize_t n = write(fd, buffer.data() + put, got - put);
      if (n <= 0) {
        *error = n < 0 ? Errno() : "a write fell short";
        ok = false;
      }
      put += n > 0 ? static_cast<size_t>(n) : 0;
    }
    left -= static_cast<int64_t>(got);
  }
  if (close(fd) != 0 && ok) {
    *error = Errno();
    ok = false;
  }
  return ok;
}

// The entries of a folder that are not folders (they are replaced or
// deleted), and its subfolders.
bool ListTarget(const std::string& dir, std::vector<std::string>* files, std::set<std::string>* folders) {
  DIR* listing = opendir(dir.c_str());
  if (!listing) return false;
  while (const dirent* e = readdir(listing)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (fstatat(dirfd(listing), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      folders->insert(name);
    } else {
      files->push_back(name);
    }
  }
  closedir(listing);
  return true;
}

// Moves names from one folder to another; on a failure moves back what
// moved and returns false.
bool MoveAll(const std::vector<std::string>& names, const std::string& from, const std::string& to, std::string* error) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (std::rename((from + "/" + names[i]).c_str(), (to + "/" + names[i]).c_str()) == 0) continue;
    *error = "'" + from + "/" + names[i] + "' cannot be moved: " + Errno();
    while (i-- > 0) std::rename((to + "/" + names[i]).c_str(), (from + "/" + names[i]).c_str());
    return false;
  }
  return true;
}

int RestoreFolder(const RestoreArgs& a) {
  std::string target = a.target;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  struct stat st;
  const bool exists = stat(target.c_str(), &st) == 0;
  if (exists && !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "vamor restore: '%s' is not a folder; nothing changed\n", target.c_str());
    return kExitFailure;
  }

  std::string error;
  ScratchFolder temp;
  if (!temp.Create(TempParent(), "vamor-", &error)) {
    std::fprintf(stderr, "vamor restore: cannot make a temporary folder in '%s': %s\n", TempParent().c_str(), error.c_str());
    return kExitFailure;
  }
  const std::string stream = temp.path() + "/stream";
  if (!ReadSet(a, stream, stream)) return kExitFailure;

  std::vector<BundleEntryInfo> entries;
  int64_t size = 0;
  if (ScanStream(stream, &entries, &size) != StreamKind::kBundle) {
    std::fprintf(stderr,
                 "vamor restore: '%s' holds one file of %lld bytes, not a folder's files; nothing changed "
                 "(vamor restore without --dir writes it)\n",
                 a.base.c_str(), static_cast<long long>(size));
    return kExitFailure;
  }
  std::vector<std::string> problems;
  const std::vector<NewFile> files = NamesOnDisk(entries, a.nameEncoding == "raw", &problems);

  std::vector<std::string> old;
  std::set<std::string> folders;
  if (exists && !ListTarget(target, &old, &folders)) {
    std::fprintf(stderr, "vamor restore: '%s' cannot be listed: %s; nothing changed\n", target.c_str(), Errno().c_str());
    return kExitFailure;
  }
  std::set<std::string> incoming;
  for (const NewFile& f : files) {
    incoming.insert(f.name);
    if (folders.count(f.name)) problems.push_back("'" + target + "/" + f.name + "' is a folder; the set holds a file of this name");
  }
  for (const std::string& p : problems) std::fprintf(stderr, "vamor restore: %s\n", p.c_str());
  if (!problems.empty()) {
    std::fprintf(stderr, "vamor restore: nothing changed: %zu problem%s (vamor extract writes the other files and names these)\n",
                 problems.size(), problems.size() == 1 ? "" : "s");
    return kExitFailure;
  }
  // Staging beside a new target, inside an existing one: a rename into it
  // then never crosses a mount point, a bind mount included.
  const std::string stagingParent = exists ? target : DirName(target);
  if (const int e = MakeFolders(stagingParent); e != 0) {
    std::fprintf(stderr, "vamor restore: cannot create '%s': %s\n", stagingParent.c_str(), std::strerror(e));
    return kExitFailure;
  }
  ScratchFolder staging;
  if (!staging.Create(stagingParent, ".vamor-restore-", &error)) {
    std::fprintf(stderr, "vamor restore: cannot write into '%s': %s; nothing changed\n", stagingParent.c_str(), error.c_str());
    return kExitFailure;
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

  std::FILE* in = std::fopen(stream.c_str(), "rb");
  for (const NewFile& f : files) {
    if (!in || !WriteFile(in, f, staging.path() + "/" + f.name, &error)) {
      if (in) std::fclose(in);
      std::fprintf(stderr, "vamor restore: '%s/%s' cannot be written: %s; nothing changed\n", target.c_str(),
                   f.name.c_str(), in ? error.c_str() : Errno().c_str());
      return kExitFailure;
    }
  }
  if (in) std::fclose(in);

  SignalsHeld held;
  if (!exists) {
    if (std::rename(staging.path().c_str(), target.c_str()) != 0) {
      std::fprintf(stderr, "vamor restore: cannot create '%s': %s; nothing changed\n", target.c_str(), Errno().c_str());
      return kExitFailure;
    }
    staging.Keep();
    return kExitOk;
  }
  ScratchFolder aside;
  std::vector<std::string> fresh;
  for (const NewFile& f : files) fresh.push_back(f.name);
  if (!aside.Create(stagingParent, ".vamor-old-", &error) || !MoveAll(old, target, aside.path(), &error)) {
    std::fprintf(stderr, "vamor restore: %s; nothing changed\n", error.c_str());
    return kExitFailure;
  }
  if (!MoveAll(fresh, staging.path(), target, &error)) {
    MoveAll(old, aside.path(), target, &error);
    std::fprintf(stderr, "vamor restore: %s; the old files are back\n", error.c_str());
    return kExitFailure;
  }
  return kExitOk;
}

int RestoreFile(const RestoreArgs& a) {
  struct stat st;
  const bool exists = stat(a.target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "vamor restore: '%s' is a folder (vamor restore --dir restores a folder's files into it)\n",
                 a.target.c_str());
    return kExitFailure;
  }
  if (exists && !Confirm("restore", "replace '" + a.target + "'?", a.answers, a.quiet)) {
    std::fprintf(stderr, "vamor restore: '%s' is kept\n", a.target.c_str());
    return kExitFailure;
  }
  // A regular file is written beside its place; a device or a pipe only
  // after the set was read in full into the temporary folder.
  const bool direct = exists && !S_ISREG(st.st_mode);
  std::string error;
  ScratchFolder temp;
  ScratchFile beside;
  const bool made = direct ? temp.Create(TempParent(), "vamor-", &error)
                           : beside.Create(DirName(a.target), BaseName(a.target), &error);
  if (!made) {
    std::fprintf(stderr, "vamor restore: cannot write into '%s': %s; nothing changed\n",
                 direct ? TempParent().c_str() : DirName(a.target).c_str(), error.c_str());
    return kExitFailure;
  }
  const std::string stream = direct ? temp.path() + "/stream" : beside.path();
  if (!ReadSet(a, stream, direct ? stream : a.target)) return kExitFailure;
  std::vector<BundleEntryInfo> entries;
  int64_t size = 0;
  if (ScanStream(stream, &entries, &size) == StreamKind::kBundle && !a.stream) {
    std::fprintf(stderr,
                 "vamor restore: '%s' holds the files of a folder (%zu, first %s); nothing changed (vamor restore "
                 "--dir restores them into a folder, --stream writes the stream as one file)\n",
                 a.base.c_str(), entries.size(), QuotedName(entries.front().name).c_str());
    return kExitFailure;
  }
  if (direct) {
    std::FILE* in = std::fopen(stream.c_str(), "rb");
    std::FILE* out = std::fopen(a.target.c_str(), "wb");
    bool ok = in && out;
    std::vector<char> buffer(1 << 16);
    for (size_t got; ok && (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;) {
      ok = std::fwrite(buffer.data(), 1, got, out) == got;
    }
    if (in) std::fclose(in);
    if (out && std::fclose(out) != 0) ok = false;
    if (!ok) {
      std::fprintf(stderr, "vamor restore: '%s' cannot be written: %s\n", a.target.c_str(), Errno().c_str());
      return kExitFailure;
    }
    return kExitOk;
  }
  if (exists) chmod(stream.c_str(), st.st_mode & 07777);
  if (std::rename(stream.c_str(), a.target.c_str()) != 0) {
    std::fprintf(stderr, "vamor restore: cannot move the restored file to '%s': %s; nothing changed\n",
                 a.target.c_str(), Errno().c_str());
    return kExitFailure;
  }
  beside.Keep();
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
  AddArchiveArgument(c, &a->base);
  AddArgument(c, "TARGET", &a->target, "the file, or with --dir the folder, to restore into");
  commands.push_back({c, [a] {
                        if (a->directory && a->stream) {
                          std::fprintf(stderr, "vamor restore: --stream goes without --dir (see vamor restore --help)\n");
                          return static_cast<int>(kExitUsage);
                        }
                        return a->directory ? RestoreFolder(*a) : RestoreFile(*a);
                      }});
}

}  // namespace vamor::cli
