// vamor list: what a set holds, volume by volume, and the files of its
// bundle; read without writing anything. --json gives the same as JSON.
#include <cstdio>
#include <string>
#include <vector>

#include "archive/set_survey.h"
#include "tools/command.h"
#include "tools/encoding.h"
#include "tools/json_out.h"
#include "tools/progress_bar.h"
#include "tools/set_messages.h"
#include "tools/set_options.h"

namespace vamor::cli {
namespace {

const char* KindName(const SetInspection& set) {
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
  return set.walk.expandedBytes > 0 ? static_cast<double>(set.storedBytes()) / set.walk.expandedBytes : 0.0;
}

void PrintText(const std::string& base, const SetInspection& set) {
  std::printf("archive %s\n", base.c_str());
  std::printf("%6s %5s %8s %12s %12s  %s\n", "volume", "more", "records", "stored", "expanded", "file");
  for (const VolumeReport& v : set.walk.volumes) {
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
        std::printf("stream: %sbundle of %zu files\n", set.kind == StreamKind::kBundle ? "a " : "a damaged ",
                    set.entries.size());
        for (const BundleEntryInfo& e : set.entries) std::printf("%12d  %s\n", e.size, FromGbk(e.name).c_str());
        break;
    }
  } else {
    std::printf("stream: not read in full, files not listed (vamor extract --salvage recovers what it can)\n");
  }
}

void PrintJson(const std::string& base, const SetInspection& set) {
  JsonOut j;
  j.BeginObject().Str("archive", base).BeginArray("volumes");
  for (const VolumeReport& v : set.walk.volumes) {
    j.BeginObject().Str("file", v.path).Int("place", v.place).Bool("present", v.opened);
    if (v.headerComplete) {
      j.Int("volume_number", v.header.VolumeNumber).Int("more_volumes", v.header.MoreVolumes);
    } else {
      j.Null("volume_number").Null("more_volumes");
    }
    j.Int("records", v.records).Int("stored_bytes", v.fileBytes).Int("expanded_bytes", v.expandedBytes);
    j.Bool("damaged", v.damaged).EndObject();
  }
  j.EndArray().BeginObject("total");
  j.Int("stored_bytes", set.storedBytes()).Int("expanded_bytes", set.walk.expandedBytes).Num("ratio", Ratio(set));
  if (set.walk.totalKnown) {
    j.Int("total_size", set.walk.totalSize);
  } else {
    j.Null("total_size");
  }
  j.Bool("total_size_matches", set.totalMatches()).EndObject();
  j.Str("stream", KindName(set)).BeginArray("files");
  for (const BundleEntryInfo& e : set.entries) {
    j.BeginObject().Str("name", GbkToUtf8(e.name)).Str("name_hex", ToHex(e.name)).Int("size", e.size);
    j.Int("offset", e.offset).EndObject();
  }
  j.EndArray().BeginArray("problems");
  for (const SetProblem& p : set.problems) {
    j.BeginObject().Str("kind", ProblemKindName(p.kind)).Int("volume", p.volume).Str("file", p.path);
    j.Int("offset", p.offset).Str("message", ProblemLine(p, set.entries)).EndObject();
  }
  j.EndArray().Bool("sound", set.sound()).EndObject();
  std::printf("%s\n", j.text().c_str());
}

int RunList(const std::vector<std::string>& args) {
  ParsedArgs a;
  std::string error;
  if (!ParseSetArgs(args, {"--json", "--quiet"}, {}, 1, 1, &a, &error)) return UsageError("list: " + error);
  const std::string& base = a.paths[0];

  ProgressBar bar(a.Has("--quiet"));
  bar.Start("reading");
  const SetInspection set = InspectSet(base, false, [&bar](const InspectProgress& p) {
    bar.Update(p.bytes, p.totalSize, p.volume, !p.moreVolumes);
  });
  bar.Finish();

  if (a.Has("--json")) {
    PrintJson(base, set);
  } else {
    PrintText(base, set);
  }
  for (const SetProblem& p : set.problems) std::fprintf(stderr, "vamor list: %s\n", ProblemLine(p, set.entries).c_str());
  return set.sound() ? kExitOk : kExitFailure;
}

}  // namespace

VAMOR_COMMAND(list, "list", "list [--json] [--quiet] ARCHIVE",
              "show each volume of ARCHIVE.VXC, ARCHIVE.001, ... (number, more-volumes flag, records, stored and "
              "expanded bytes), the totals, and the files of a bundle; writes nothing; example: vamor list --json "
              "/mnt/floppy/LEDGER",
              RunList);

}  // namespace vamor::cli
