// vamor extract: the files of a set written into a directory (or the one
// file of a single-file set to a path), never deleting, never replacing
// without --force, never writing outside the directory; --salvage recovers
// the whole files of a damaged set. The files are staged and move into the
// directory at the end, all of them only when every check passed; without
// --salvage the set is read once, inspected and unpacked into staging in
// the same pass.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fileio/files.h"
#include "fileio/leftovers.h"
#include "fileio/paths.h"
#include "fileio/staging.h"
#include "tools/staged_repair.h"
#include "unpack/bundle_extract.h"
#include "tools/road_settings.h"
#include "tools/command.h"
#include "tools/span.h"
#include "terminal/encoding.h"
#include "unpack/directory_target.h"
#include "unpack/name_pattern.h"
#include "terminal/progress_bar.h"
#include "manifest/manifest_extract.h"
#include "tools/manifest_cli.h"
#include "tools/place_recovery.h"
#include "tools/set_messages.h"

namespace vamor::cli {
namespace {

bool IsDirectory(const std::string& path) { return fileio::StatusOf(path, true).directory(); }

// Where the files go: DIR for a bundle; for a single-file set FILE, or into
// FILE under the archive's own name when it is a directory.
std::string OutputFolder(const std::string& base, const std::string& out, bool bundle, DirectoryTarget* target) {
  std::string dir = out;
  if (!bundle) {
    const bool into = IsDirectory(out);
    target->SetFixedName(fileio::BaseName(into ? base : out));
    if (!into) dir = fileio::DirName(out);
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

struct ExtractArgs {
  bool force = false;
  bool salvage = false;
  bool quiet = false;
  bool verbose = false;
  bool noWait = false;
  std::string nameEncoding = "gbk";
  int threads = 1;
  std::string base;
  std::string span;  // the disks' mount point, with --span
  std::string out;
  std::vector<std::string> names;  // the files chosen: names or shell patterns; none: all
};

// A stored name as a pattern meets it: as list shows it (escaped where it
// must be) or as its characters are.
class NameForms {
 public:
  explicit NameForms(const std::string& gbkName) : m_shown(ShownName(gbkName)), m_text(FromGbk(gbkName, &m_textOk)) {}
  bool Match(const std::string& pattern) const {
    return MatchesNamePattern(pattern, m_shown) || (m_textOk && MatchesNamePattern(pattern, m_text));
  }

 private:
  std::string m_shown;
  bool m_textOk = true;
  std::string m_text;
};

bool Chosen(const std::vector<std::string>& patterns, const std::string& gbkName) {
  if (patterns.empty()) return true;
  const NameForms name(gbkName);
  return std::any_of(patterns.begin(), patterns.end(), [&name](const std::string& p) { return name.Match(p); });
}

// Why an entry that no NAME chose is passed over: the entry is declined at
// its Begin, before anything of it is written.
constexpr const char* kNotChosen = "not among the names chosen";

// The target for the files that NAME... chose; the others are declined.
class ChosenTarget final : public ExtractTarget {
 public:
  ChosenTarget(ExtractTarget& inner, const std::vector<std::string>& patterns) : m_inner(inner), m_patterns(patterns) {}
  bool Begin(const std::string& gbkName, std::string* why) override {
    if (!Chosen(m_patterns, gbkName)) {
      *why = kNotChosen;
      return false;
    }
    return m_inner.Begin(gbkName, why);
  }
  bool Write(const uint8_t* data, size_t size, std::string* why) override { return m_inner.Write(data, size, why); }
  bool Commit(std::string* why) override { return m_inner.Commit(why); }
  void Abandon() override { m_inner.Abandon(); }

 private:
  ExtractTarget& m_inner;
  const std::vector<std::string>& m_patterns;
};

// The staging folder of a run's own for the files bound for dir (beside
// dir, or inside it when it exists, so that the move never crosses a mount
// point), opened in target. "" or the line that says why it cannot be had.
std::string PrepareStaging(const std::string& dir, fileio::MadeFolders* parents, fileio::ScratchFolder* staging,
                           DirectoryTarget* target) {
  const bool exists = IsDirectory(dir);
  const std::string stagingParent = exists ? dir : fileio::DirName(dir);
  std::string error;
  if (const std::error_code e = parents->Make(stagingParent)) {
    return "vamor extract: " + stagingParent + ": " + e.message();
  }
  if (!staging->Create(stagingParent, ".vamor-extract-")) {
    return "vamor extract: cannot write into '" + stagingParent + "': " + staging->error().reason() + "; nothing written";
  }
  if (!target->OpenStaged(dir, staging->path(), &error)) return "vamor extract: " + error;
  return "";
}

// Everything one extraction writes with: the staging, made once the kind
// of the set is known (for a one-pass extraction: while the set is read),
// and the target there, held to the manifest when the set has one.
class Staging final : public TargetChooser {
 public:
  Staging(const ExtractArgs& a, const SealCheck& seal) : m_args(a), m_seal(seal) {}
  // The target closes its files before the staging folder goes.
  ~Staging() override { Reset(); }
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  ExtractTarget* TargetFor(bool bundle) override {
    Reset();
    target.emplace(m_args.nameEncoding == "raw" ? NameEncoding::kRaw : NameEncoding::kGbk, m_args.force);
    dir = OutputFolder(m_args.base, m_args.out, bundle, &*target);
    if (!bundle && !m_args.names.empty()) {
      failure = "vamor extract: '" + m_args.base + "' is a single-file set; it has no named files to choose from; "
                "nothing written";
      return nullptr;
    }
    failure = PrepareStaging(dir, &parents, &m_folder, &*target);
    if (!failure.empty()) return nullptr;
    // Held to the manifest, a file is kept only with its own checksum.
    ExtractTarget* inner = &*target;
    if (m_seal.Sealed()) inner = &m_checked.emplace(*target, m_seal.manifest);
    if (m_args.names.empty()) return inner;
    return &m_chosen.emplace(*inner, m_args.names);
  }

  // For a directory that did not exist: the staging folder becomes it, in
  // one step (all the files or none); the line that says why not, or "".
  std::string BecomeDirectory() {
    fileio::TestKillPoint("staged");
    // Made for this run's eyes only; in place, as the user makes folders.
    if (const fileio::FileError mode = fileio::SetMode(m_folder.path(), 0777 & ~fileio::CreationMask()); mode.failed()) {
      return "'" + dir + "' cannot be made: " + mode.reason() + "; nothing written";
    }
    const fileio::FileError placed = fileio::PlaceFolder(m_folder.path(), dir);
    if (placed.failed() && placed.doing != "sync the folder") {
      return "'" + dir + "' cannot be made: " + placed.reason() + "; nothing written";
    }
    m_folder.Keep();
    parents.Keep();
    fileio::TestKillPoint("placed");
    if (placed.failed()) return "the files moved into '" + dir + "', but " + placed.path + " cannot be synced: " + placed.reason();
    return "";
  }

  fileio::MadeFolders parents;
  std::optional<DirectoryTarget> target;
  std::string dir;
  std::string failure;  // the line that says why the staging cannot be had

 private:
  // What an earlier choice made, removed.
  void Reset() {
    m_chosen.reset();
    m_checked.reset();
    target.reset();
    m_folder.Remove();
    failure.clear();
  }

  const ExtractArgs& m_args;
  const SealCheck& m_seal;
  fileio::ScratchFolder m_folder;
  std::optional<ManifestCheckedTarget> m_checked;
  std::optional<ChosenTarget> m_chosen;
};

bool NotChosen(const ExtractedEntry& e) { return e.outcome == EntryOutcome::kRefused && e.why == kNotChosen; }

// After the files were written into staging: into DIR with them, or not,
// and the words for what happened.
int Conclude(const ExtractArgs& a, const ExtractionPlan& plan, ExtractionReport& report, Staging& staging,
             const SealCheck& seal) {
  DirectoryTarget& target = *staging.target;
  const std::string& dir = staging.dir;
  const bool salvage = a.salvage;
  std::string error;
  const size_t unfound = NameUnfoundMembers("extract", seal, report);
  const auto notChosen = static_cast<size_t>(std::count_if(report.entries.begin(), report.entries.end(), NotChosen));

  // Without --salvage the files move only when every one was read whole
  // (with its checksum, and the volumes still as the manifest records them);
  // with it, every file that was.
  // Fewer files asked for than the plan hands on: the set changed while it
  // was read.
  bool whole = target.notWhole() == 0 && target.asked() + notChosen == FilesHandedOn(plan) && unfound == 0;
  if (!salvage && whole && seal.Sealed()) {
    const SealCheck after = CheckVolumesAgainstManifest(a.base);
    if (after.state != SealState::kMatches) {
      PrintSealFindings("extract", after);
      whole = false;
    }
  }
  std::vector<DirectoryTarget::Unplaced> unplaced;
  if (salvage || whole) {
    // An interrupt finds the files in staging or in DIR, never half moved.
    const fileio::SignalsHeld held;
    if (target.forNewDirectory()) {
      error = staging.BecomeDirectory();
      if (!error.empty() && error.find("nothing written") != std::string::npos) {
        std::fprintf(stderr, "vamor extract: %s\n", error.c_str());
        return kExitFailure;
      }
      fileio::NoteInPlace("the files extracted into '" + dir + "'");
      if (!error.empty()) {
        std::fprintf(stderr, "vamor extract: %s\n", error.c_str());
        return kExitFailure;
      }
    } else if (!target.PlaceStaged(&unplaced, &error)) {
      std::fprintf(stderr, "vamor extract: %s; nothing written\n", error.c_str());
      return kExitFailure;
    } else {
      fileio::NoteInPlace("the files extracted into '" + dir + "'");
    }
    if (!target.forNewDirectory() && !target.SyncPlaced(&error)) {
      std::fprintf(stderr, "vamor extract: the files moved into '%s', but %s\n", dir.c_str(), error.c_str());
      return kExitFailure;
    }
  }
  const bool placed = salvage || whole;
  const size_t heldBack = placed ? 0 : target.staged();
  for (ExtractedEntry& e : report.entries) {
    if (e.outcome != EntryOutcome::kWritten) continue;
    if (!placed) {
      e.outcome = EntryOutcome::kRefused;
      continue;
    }
    for (const DirectoryTarget::Unplaced& u : unplaced) {
      if (u.gbkName != e.name) continue;
      e.outcome = EntryOutcome::kRefused;
      e.why = u.why;
    }
  }

  size_t written = 0;
  // Entries lost whose names were lost too (placed by the sizes of
  // manifest lines that lost them): one line for each reason, by place.
  std::vector<std::pair<std::string, std::vector<size_t>>> nameless;
  for (size_t i = 0; i < report.entries.size(); ++i) {
    const ExtractedEntry& e = report.entries[i];
    if (!plan.bundle || !e.name.empty() || e.outcome != EntryOutcome::kLost || e.why.empty()) continue;
    auto it = std::find_if(nameless.begin(), nameless.end(), [&e](const auto& n) { return n.first == e.why; });
    if (it == nameless.end()) it = nameless.insert(nameless.end(), {e.why, {}});
    it->second.push_back(i + 1);
  }
  for (const ExtractedEntry& e : report.entries) {
    if (NotChosen(e) || (plan.bundle && e.name.empty() && e.outcome == EntryOutcome::kLost && !e.why.empty())) continue;
    const std::string shown = plan.bundle ? QuotedName(e.name) : "'" + fileio::JoinPath(target.dir(), target.currentName()) + "'";
    if (e.outcome == EntryOutcome::kWritten) {
      ++written;
      if (a.verbose) {
        std::printf("%12lld  %s\n", static_cast<long long>(e.size), plan.bundle ? ShownName(e.name).c_str() : shown.c_str());
      }
    } else if (!e.why.empty()) {
      std::fprintf(stderr, "vamor extract: %s not written: %s\n", shown.c_str(), e.why.c_str());
    }
  }
  for (const auto& [why, places] : nameless) {
    std::string list;
    for (size_t k = 0; k < places.size(); ++k) {
      list += (k == 0 ? "" : k + 1 == places.size() ? " and " : ", ") + std::to_string(places[k]);
    }
    std::fprintf(stderr, "vamor extract: %zu file%s whose name%s lost (entr%s %s of %zu, by place in the set) not written: %s\n",
                 places.size(), places.size() == 1 ? "" : "s", places.size() == 1 ? " is" : "s are",
                 places.size() == 1 ? "y" : "ies", list.c_str(), report.entries.size(), why.c_str());
  }
  for (const std::string& note : plan.unplaced) std::fprintf(stderr, "vamor extract: lost: %s\n", note.c_str());
  if (!placed) {
    std::fprintf(stderr,
                 "vamor extract: nothing written into '%s' (%zu whole file%s held back): not every file of the set "
                 "was read back whole%s (--salvage writes the files that were)\n",
                 dir.c_str(), heldBack, heldBack == 1 ? "" : "s",
                 seal.Sealed() ? " and as its manifest records" : "");
  }
  // Each NAME held to the names of the set, whether or not their files
  // could be written.
  size_t unmatched = 0;
  std::vector<NameForms> forms;
  if (!a.names.empty()) {
    for (const ExtractedEntry& e : report.entries) forms.emplace_back(e.name);
  }
  for (const std::string& p : a.names) {
    const bool any = std::any_of(forms.begin(), forms.end(), [&p](const NameForms& f) { return f.Match(p); });
    if (!any) {
      ++unmatched;
      std::fprintf(stderr, "vamor extract: '%s': matches no file of the set\n", p.c_str());
    }
  }
  if (plan.bundle) {
    if (a.names.empty()) {
      std::printf("%zu of %zu files written into %s\n", written, report.entries.size(), target.dir().c_str());
    } else {
      std::printf("%zu of %zu files chosen written into %s (%zu of the set not chosen)\n", written,
                  report.entries.size() - notChosen, target.dir().c_str(), notChosen);
    }
  }
  const bool allChosenWritten = std::all_of(report.entries.begin(), report.entries.end(), [](const ExtractedEntry& e) {
    return e.outcome == EntryOutcome::kWritten || NotChosen(e);
  });
  return whole && allChosenWritten && plan.unplaced.empty() && unmatched == 0 ? kExitOk : kExitFailure;
}

// Refused before anything is written: a damaged set (unless salvaging), a
// set that differs from its manifest. The damage found is named. True: go
// on.
bool PlanAllows(const ExtractArgs& a, const ExtractionPlan& plan, const SealCheck& seal) {
  if (!plan.ready) {
    std::fprintf(stderr, "vamor extract: %s; nothing written (--salvage recovers the files that are whole)\n",
                 ProblemLine(plan.problems.front(), {}).c_str());
    return false;
  }
  for (const SetProblem& p : plan.problems) std::fprintf(stderr, "vamor extract: damaged: %s\n", DescribeProblem(p).c_str());
  return SealAllows("extract", seal, a.salvage);
}

// --salvage: the set read to plan (twice for a damaged one), then once more
// to write the files whose bytes are all known.
int RunSalvage(const ExtractArgs& a, ProgressBar& bar, const ExtractProgress& progress) {
  const SealCheck seal = CheckVolumesAgainstManifest(a.base);
  // The manifest's members say where every entry lies, whatever became of
  // the entry headers.
  std::vector<KnownMember> known;
  if (seal.Sealed() && seal.manifest.bundle) {
    for (const ManifestMember& m : seal.manifest.members) known.push_back({m.name, m.size, m.known});
  }
  bar.Start("checking");
  const ExtractionPlan plan = PlanExtraction(a.base, true, progress, a.threads, known.empty() ? nullptr : &known);
  bar.Finish();
  if (!PlanAllows(a, plan, seal)) return kExitFailure;

  Staging staging(a, seal);
  ExtractTarget* target = staging.TargetFor(plan.bundle);
  if (!target) {
    std::fprintf(stderr, "%s\n", staging.failure.c_str());
    return kExitFailure;
  }
  staging.parents.Keep();
  bar.Start("extracting");
  ExtractionReport report = RunExtraction(a.base, plan, *target, progress, a.threads);
  bar.Finish();
  return Conclude(a, plan, report, staging, seal);
}

// Without --salvage: one reading of the set that inspects it as verify does
// and writes its files into staging on the way; they move into DIR only
// when the set was sound (and as its manifest records).
int RunOnePass(const ExtractArgs& a, ProgressBar& bar, const ExtractProgress& progress) {
  const SealCheck seal = CheckVolumesAgainstManifest(a.base);
  Staging staging(a, seal);
  bar.Start("extracting");
  OnePassExtraction pass = ExtractInOnePass(a.base, staging, progress, a.threads);
  bar.Finish();
  if (!PlanAllows(a, pass.plan, seal)) return kExitFailure;
  if (!staging.failure.empty()) {
    std::fprintf(stderr, "%s\n", staging.failure.c_str());
    return kExitFailure;
  }
  staging.parents.Keep();
  if (pass.needsSecondReading) {
    // A single file that began like a bundle's entry: what was written for
    // the bundle goes, and the file is read again.
    ExtractTarget* target = staging.TargetFor(pass.plan.bundle);
    if (!target) {
      std::fprintf(stderr, "%s\n", staging.failure.c_str());
      return kExitFailure;
    }
    bar.Start("extracting");
    pass.report = RunExtraction(a.base, pass.plan, *target, progress, a.threads);
    bar.Finish();
  }
  return Conclude(a, pass.plan, pass.report, staging, seal);
}

int RunExtractOf(const ExtractArgs& a);

int RunExtract(const ExtractArgs& a) {
  fileio::SetLock lock;
  if (!LockSet("extract", a.base, fileio::LockMode::kShared, a.noWait, &lock)) return kExitFailure;
  // A damaged set that its recovery files can repair is read from a copy
  // repaired in staging, whole: --salvage is for damage beyond repair.
  RepairedCopy copy;
  copy.Prepare("extract", a.base, a.threads);
  if (copy.repaired()) {
    ExtractArgs repaired = a;
    repaired.base = copy.base();
    repaired.salvage = false;
    return RunExtractOf(repaired);
  }
  return RunExtractOf(a);
}

int RunExtractOf(const ExtractArgs& a) {
  if (NoSuchSet("extract", a.base)) return kExitFailure;
  // What an interrupted vamor left in the folder written into, or beside it, first.
  std::string out = a.out;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (!TidyFolder("extract", out) || !TidyFolder("extract", fileio::DirName(out))) return kExitFailure;
  ProgressBar bar(a.quiet);
  auto progress = [&bar](const InspectProgress& p) { bar.Update(p.bytes, p.totalSize, p.volume, !p.moreVolumes); };
  return a.salvage ? RunSalvage(a, bar, progress) : RunOnePass(a, bar, progress);
}

}  // namespace

void AddExtractCommand(CLI::App& vamor, CommandList& commands) {
  auto a = std::make_shared<ExtractArgs>();
  CLI::App* c = AddCommand(
      vamor, "extract",
      "Write the files of ARCHIVE.VXC, ARCHIVE.001, ... into DIR (created when missing; the one file of a "
      "single-file set to FILE) without deleting anything or, unless --force, replacing anything. Names "
      "are converted from GBK to UTF-8. A damaged set is refused unless --salvage, and so is a set that "
      "differs from its checksum manifest ARCHIVE.SHA256; with --salvage only the files whose own checksum "
      "matches the manifest are written.",
      {"vamor extract /mnt/floppy/LEDGER recovered", "vamor extract --salvage /mnt/floppy/LEDGER recovered",
       "vamor extract /mnt/floppy/LEDGER recovered '*.DBF' LOGO.BIN"});
  c->add_flag("--force", a->force, "replace files of the same name (a symbolic link is replaced, not followed)");
  c->add_flag("--salvage", a->salvage,
              "from a damaged set, write every file whose bytes are all known and name the others");
  c->add_option("--name-encoding", a->nameEncoding,
                "gbk (the default): names from GBK to UTF-8; raw: the stored bytes as they are")
      ->option_text("gbk|raw")
      ->check(CLI::IsMember({"gbk", "raw"}));
  c->add_flag("-v,--verbose", a->verbose, "name each file written, with its size, on stdout");
  AddThreadsOption(c, &a->threads);
  AddQuietFlag(c, &a->quiet, "draw no progress line");
  AddNoWaitFlag(c, &a->noWait);
  AddSpanOption(c, &a->span, "read the set from removable disks inserted in turn at MOUNTPOINT, each when asked for, before anything else");
  AddArchiveArgument(c, &a->base);
  AddArgument(c, "DIR|FILE", &a->out, "the folder to write into (a file for a single-file set)");
  c->add_option("NAME", a->names,
                "write only these files: names or shell patterns (* ? [...]; quote them) matched against the names "
                "as vamor list shows them; a NAME that matches nothing is named and the status is 1");
  commands.push_back({c, [a] {
                        if (!NameEncodingHeld("extract", a->nameEncoding)) return static_cast<int>(kExitFailure);
                        ExtractArgs args = *a;
                        SpanStaging staged;
                        if (const int status = ReadFromSpan("extract", a->span, &staged, &args.base); status != 0) return status;
                        return RunExtract(args);
                      }});
}

}  // namespace vamor::cli
