// vamor list: what a set holds, volume by volume, and the files of its
// bundle; read without writing anything. --json gives the same as JSON.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/hex.h"
#include "manifest/manifest_check.h"
#include "recovery/set_files.h"
#include "inspect/set_inspection.h"
#include "tools/road_settings.h"
#include "tools/command.h"
#include "tools/span.h"
#include <nlohmann/json.hpp>

#include "fileio/name_encoding.h"
#include "terminal/encoding.h"
#include "terminal/progress_bar.h"
#include "tools/manifest_cli.h"
#include "tools/set_messages.h"
#include "tools/set_reading.h"

namespace vamor::cli {
namespace {

// Shows what one reading of a set found, either as an aligned table or as a single JSON object on
// standard output. RunList drives it: ReadSet fills a SetInspection and a SealCheck, the recovery
// files are summarised separately, and one of the two printers renders the results. The printers
// share Ratio but word the stream's kind separately, so a new StreamKind needs a case in both
// KindName and PrintText. Problems go to standard error in either mode, and the exit status comes
// from the set and its seal, not from the recovery files.
const char* KindName(const SetInspection& set) {
  // The kind counts only once the stream was read; without this test a value nobody established
  // would be reported as a finding.
  if (!set.streamRead) return "unknown";
  switch (set.kind) {
    case StreamKind::kEmpty: return "empty";
    case StreamKind::kBundle: return "bundle";
    case StreamKind::kSingleFile: return "file";
    case StreamKind::kDamagedBundle: return "damaged_bundle";
  }
  return "unknown";
}

double Ratio(const SetInspection& set) {
  // Stored over expanded, so smaller means better packed: 300 bytes stored for 1200 expanded give
  // 0.25, shown as 25.0% in the table. The cast keeps the division from truncating to 0, and a set
  // that expanded to nothing gives 0.0 instead of dividing by zero.
  return set.walk.expandedBytes > 0 ? static_cast<double>(set.storedBytes()) / set.walk.expandedBytes : 0.0;
}

void PrintText(const std::string& base, const SetInspection& set) {
  std::printf("archive %s\n", base.c_str());
  std::printf("%6s %5s %8s %12s %12s  %s\n", "volume", "more", "records", "stored", "expanded", "file");
  for (const VolumeReport& v : set.walk.volumes) {
    // The order of the tests matters: a volume that was not opened has no figures to show, and one
    // without a complete header has sizes and a record count but no number or flag to rely on.
    // Dashes keep the columns in line.
    if (!v.opened) {
      std::printf("%6s %5s %8s %12s %12s  %s (missing)\n", "-", "-", "-", "-", "-", v.path.c_str());
    } else if (!v.headerComplete) {
      std::printf("%6s %5s %8d %12lld %12lld  %s (no header)\n", "-", "-", v.records,
                  static_cast<long long>(v.fileBytes), static_cast<long long>(v.expandedBytes), v.path.c_str());
    } else {
      std::printf("%6d %5d %8d %12lld %12lld  %s%s\n", v.header.VolumeNumber, v.header.MoreVolumes, v.records,
                  static_cast<long long>(v.fileBytes), static_cast<long long>(v.expandedBytes), v.path.c_str(),
                  v.damaged ? " (damaged)" : "");
    }
  }
  std::printf("total: %lld bytes stored, %lld expanded, ratio %.1f%%\n", static_cast<long long>(set.storedBytes()),
              static_cast<long long>(set.walk.expandedBytes), Ratio(set) * 100.0);
  if (set.walk.totalKnown) {
    std::printf("TotalSize %d: %s\n", set.walk.totalSize,
                set.totalMatches() ? "matches the expanded size" : "does not match the expanded size");
  } else {
    std::printf("TotalSize: no header could be read\n");
  }
  if (set.streamRead) {
    switch (set.kind) {
      case StreamKind::kEmpty: std::printf("stream: empty\n"); break;
      case StreamKind::kSingleFile: std::printf("stream: a single file\n"); break;
      case StreamKind::kBundle:
      case StreamKind::kDamagedBundle:
        // The prefix carries its own article and trailing space, giving "a bundle of" or "a
        // damaged bundle of". A damaged bundle still lists the entries that were found.
        std::printf("stream: %sbundle of %zu files\n", set.kind == StreamKind::kBundle ? "a " : "a damaged ",
                    set.entries.size());
        for (const BundleEntryInfo& e : set.entries) std::printf("%12d  %s\n", e.size, ShownName(e.name).c_str());
        break;
    }
  } else {
    std::printf("stream: not read in full, files not listed (vamor extract --salvage recovers what it can)\n");
  }
}

// "recovery: 12 recovery slices of 4096 bytes (10.0% of 120 input slices in 5 files) in 2 files, 56404 bytes".
std::string RecoveryLine(const recovery::RecoveryFilesSummary& r) {
  if (r.files == 0) return "recovery: none (vamor protect writes recovery files)";
  const std::string files = std::to_string(r.files) + " file" + (r.files == 1 ? "" : "s") + ", " +
                            std::to_string(r.bytes) + " bytes";
  // Slice figures are left out for files that cannot serve; their count and size are still told.
  if (!r.usable) return "recovery: " + files + " that cannot serve (vamor repair says why)";
  char share[32];
  // The 100.0 comes first so that the whole expression is floating point: 7 recovery slices for 90
  // input slices give 7.8%. With no input slices the share is 0.0%.
  std::snprintf(share, sizeof share, "%.1f%%", r.inputSlices ? 100.0 * r.recoverySlices / r.inputSlices : 0.0);
  return "recovery: " + std::to_string(r.recoverySlices) + " recovery slices of " + std::to_string(r.sliceSize) +
         " bytes (" + share + " of " + std::to_string(r.inputSlices) + " input slices in " +
         std::to_string(r.inputFiles) + " files) in " + files;
}

nlohmann::ordered_json RecoveryJson(const recovery::RecoveryFilesSummary& r) {
  using Json = nlohmann::ordered_json;
  // Null means there are no recovery files at all; files that exist but cannot serve give an
  // object whose "usable" is false.
  if (r.files == 0) return Json(nullptr);
  return Json{{"files", r.files},          {"bytes", r.bytes},
              {"usable", r.usable},        {"slice_size", r.sliceSize},
              {"input_files", r.inputFiles}, {"input_slices", r.inputSlices},
              {"recovery_slices", r.recoverySlices}};
}

// Keys in the order written; a path that is not UTF-8 gets U+FFFD.
void PrintJson(const std::string& base, const SetInspection& set, const SealCheck& seal,
               const recovery::RecoveryFilesSummary& recoveryFiles) {
  using Json = nlohmann::ordered_json;
  // A value no header supplied becomes null, so that a reader of the JSON cannot take it for a
  // real 0.
  auto orNull = [](bool known, int64_t value) { return known ? Json(value) : Json(nullptr); };
  // Made an array explicitly, as are files and problems below: a default Json would print as null,
  // not [], when nothing is added.
  Json volumes = Json::array();
  for (const VolumeReport& v : set.walk.volumes) {
    volumes.push_back({{"file", v.path},
                       {"place", v.place},
                       {"present", v.opened},
                       {"volume_number", orNull(v.headerComplete, v.header.VolumeNumber)},
                       {"more_volumes", orNull(v.headerComplete, v.header.MoreVolumes)},
                       {"records", v.records},
                       {"stored_bytes", v.fileBytes},
                       {"expanded_bytes", v.expandedBytes},
                       {"damaged", v.damaged}});
  }
  Json files = Json::array();
  // Unlike the table, this lists whatever entries the inspection holds even when the stream was
  // not read in full; "stream" is then "unknown".
  for (const BundleEntryInfo& e : set.entries) {
    // The hex is taken from the stored name, before conversion, so the original bytes can be had
    // even where the UTF-8 form does not show them faithfully.
    files.push_back({{"name", fileio::GbkToUtf8(e.name)}, {"name_hex", HexOf(e.name)}, {"size", e.size}, {"offset", e.offset}});
  }
  Json problems = Json::array();
  for (const SetProblem& p : set.problems) {
    problems.push_back({{"kind", ProblemKindName(p.kind)},
                        {"volume", p.volume},
                        {"file", p.path},
                        {"offset", p.offset},
                        {"message", ProblemLine(p, set.entries)}});
  }
  Json j;
  j["archive"] = base;
  j["volumes"] = volumes;
  // The ratio is a fraction here, not a percentage, rounded to four places: 0.123456 becomes
  // 1234.56, then 1235, then 0.1235. A null total_size means that no header gave one, so
  // total_size_matches should be read together with it.
  j["total"] = {{"stored_bytes", set.storedBytes()},
                {"expanded_bytes", set.walk.expandedBytes},
                {"ratio", std::round(Ratio(set) * 1e4) / 1e4},
                {"total_size", orNull(set.walk.totalKnown, set.walk.totalSize)},
                {"total_size_matches", set.totalMatches()}};
  j["stream"] = KindName(set);
  j["files"] = files;
  j["problems"] = problems;
  j["manifest"] = SealJson(seal);
  j["recovery"] = RecoveryJson(recoveryFiles);
  // The same condition as RunList's exit status; change both together, or the JSON and the status
  // will disagree.
  j["sound"] = set.sound() && !SealFailed(seal);
  // An indent of -1 puts the object on one line, and false leaves non-ASCII characters unescaped.
  // The replace handler matters for paths: the library's default throws on bytes that are not
  // UTF-8.
  std::printf("%s\n", j.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
}

int RunList(const SetReadArgs& a, bool json) {
  // The walk goes on past every problem, so the manifest's digests are
  // taken in the same reading.
  fileio::SetLock lock;
  SetInspection set;
  SealCheck seal;
  if (!ReadSet("list", "reading", a, false, &lock, &set, &seal)) return kExitFailure;

  const recovery::RecoveryFilesSummary recoveryFiles = recovery::SummarizeRecoveryFiles(a.base);
  // Only the printed name may differ from the base; files are looked up by a.base. Both arms are
  // lvalues of the same type, so the reference binds to a member of a and not to a temporary.
  const std::string& shown = a.shown.empty() ? a.base : a.shown;
  if (json) {
    PrintJson(shown, set, seal, recoveryFiles);
  } else {
    PrintText(shown, set);
    std::printf("checksums: %s\n", SealSummary(seal).c_str());
    std::printf("%s\n", RecoveryLine(recoveryFiles).c_str());
  }
  // Kept off standard output so that with --json it holds nothing but the object, which has the
  // same problems under its own key.
  for (const SetProblem& p : set.problems) std::fprintf(stderr, "vamor list: %s\n", ProblemLine(p, set.entries).c_str());
  PrintSealFindings("list", seal);
  return set.sound() && !SealFailed(seal) ? kExitOk : kExitFailure;
}

}  // namespace

void AddListCommand(CLI::App& vamor, CommandList& commands) {
  struct ListArgs {
    SetReadArgs read;
    bool json = false;
  };
  // Shared because parsing happens after this function returns: the options write into this
  // object, and the action stored in commands keeps it alive until it runs.
  auto a = std::make_shared<ListArgs>();
  CLI::App* c = AddCommand(
      vamor, "list",
      "Show each volume of ARCHIVE.VXC, ARCHIVE.001, ... (its number, the more-volumes flag, records, "
      "bytes stored and expanded), the totals, the files of a bundle with their sizes, and whether the "
      "checksum manifest ARCHIVE.SHA256 was found and matched, and what PAR2 recovery files lie beside the set "
      "(recovery slices, slice size, files and bytes). Writes nothing; exit status 1 when the set "
      "is damaged or differs from its manifest.",
      {"vamor list /mnt/floppy/LEDGER", "vamor list --json /mnt/floppy/LEDGER"});
  c->add_flag("--json", a->json, "print one JSON object instead of the table (vamor(1) lists its keys)");
  AddSetReadOptions(c, &a->read);
  // The action reads the set through the arguments it is handed as r, which need not be a->read
  // itself; the JSON choice still comes from a.
  commands.push_back({c, [a] {
                        return OnSetOrItsDisks("list", a->read, [a](const SetReadArgs& r) { return RunList(r, a->json); });
                      }});
}

}  // namespace vamor::cli
