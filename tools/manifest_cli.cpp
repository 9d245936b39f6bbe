/*
 * Holds a backup set against its checksum manifest and turns the result into decisions, messages
 * and JSON for the commands. The SealCheck that CheckManifest returns is what the rest works on:
 * SealAllows decides from it before anything is written, StreamAllowed holds the digests of a set
 * read back to it, and NameUnfoundMembers compares its manifest with what an extraction found.
 * Findings go to stderr under the command's name, while SealSummary and SealJson return theirs to
 * the caller. SealStagedSet works the other way round and makes a manifest for a newly written
 * set.
 */
#include "tools/manifest_cli.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "common/hex.h"
#include "fileio/files.h"
#include "fileio/name_encoding.h"
#include "terminal/encoding.h"
#include "terminal/progress_bar.h"
#include "tools/command.h"
#include "tools/set_messages.h"

namespace vamor::cli {
namespace {

std::string Count(size_t n, const char* noun) { return std::to_string(n) + " " + noun + (n == 1 ? "" : "s"); }

// "21", "21 to 64", "3, 7 and 21 to 64": places counted from 1.
std::string Places(const std::vector<size_t>& places) {
  // The places must be ascending and without repeats, since a run grows only while the next value
  // is exactly one higher. {3, 7, 21, 22, 23} gives the runs "3", "7" and "21 to 23", joined as
  // "3, 7 and 21 to 23"; an empty list gives an empty text.
  std::vector<std::string> runs;
  for (size_t i = 0; i < places.size();) {
    size_t j = i;
    while (j + 1 < places.size() && places[j + 1] == places[j] + 1) ++j;
    // A run of two is written "21, 22", and "to" is kept for three or more. Either way it is one
    // run when the loop below chooses between a comma and "and".
    runs.push_back(std::to_string(places[i]) + (j > i ? (j == i + 1 ? ", " : " to ") + std::to_string(places[j]) : ""));
    i = j + 1;
  }
  std::string text;
  for (size_t k = 0; k < runs.size(); ++k) text += (k == 0 ? "" : k + 1 == runs.size() ? " and " : ", ") + runs[k];
  return text;
}

}  // namespace

SealCheck CheckManifest(const std::string& base, bool quiet, int workers) {
  ProgressBar bar(quiet);
  bar.Start("checksums");
  // The callback holds a reference to the local bar, so it must not be called once this function
  // has returned.
  SealCheck check = CheckSetAgainstManifest(
      base, [&bar](const InspectProgress& p) { bar.Update(p.bytes, p.totalSize, p.volume, !p.moreVolumes); },
      workers);
  bar.Finish();
  return check;
}

// Manifest damage counts even under kMatches: the set can agree with the lines still readable
// while the manifest itself is damaged. kUnsealed and kEarlierSet are no failure on their own.
bool SealFailed(const SealCheck& check) {
  return check.state == SealState::kDiffers || check.state == SealState::kManifestDamaged ||
         !check.manifestDamage.empty();
}

void PrintSealFindings(const char* command, const SealCheck& check) {
  // Said before the switch and without returning, because damage to the manifest can accompany any
  // state, kMatches included.
  if (!check.manifestDamage.empty()) {
    std::fprintf(stderr,
                 "vamor %s: %s: the manifest itself is damaged (%s); its lines that can be read are used, each on "
                 "its own\n",
                 command, check.manifestPath.c_str(), check.manifestDamage.c_str());
  }
  // Only kDiffers goes on to the findings below; the other states either stay silent or give their
  // one reason and return.
  switch (check.state) {
    case SealState::kUnsealed:
    case SealState::kMatches: return;
    case SealState::kManifestDamaged:
      std::fprintf(stderr, "vamor %s: %s: the manifest cannot be used: %s; only the structure could be checked\n",
                   command, check.manifestPath.c_str(), check.why.c_str());
      return;
    case SealState::kEarlierSet:
      std::fprintf(stderr, "vamor %s: %s: %s; only the structure could be checked\n", command,
                   check.manifestPath.c_str(), check.why.c_str());
      return;
    case SealState::kDiffers: break;
  }
  for (const VolumeFinding& v : check.volumes) {
    std::fprintf(stderr, "vamor %s: %s\n", command, DescribeVolumeFinding(v).c_str());
  }
  // Members whose lines lost their names: one line for each reason, by place.
  std::vector<std::pair<std::string, std::vector<size_t>>> unnamed;
  for (const MemberFinding& m : check.members) {
    // An index past the manifest's members counts as named, and testing that first keeps the
    // lookup inside the vector.
    const bool named = m.index >= check.manifest.members.size() || check.manifest.members[m.index].known;
    if (!named) {
      // A linear search over a vector, not a map, so that the reasons are printed in the order
      // they first turned up.
      auto it = std::find_if(unnamed.begin(), unnamed.end(), [&m](const auto& u) { return u.first == m.what; });
      if (it == unnamed.end()) it = unnamed.insert(unnamed.end(), {m.what, {}});
      it->second.push_back(m.index + 1);
      continue;
    }
    std::fprintf(stderr, "vamor %s: member %s (%d bytes): %s\n", command, QuotedName(m.name).c_str(), m.size,
                 m.what.c_str());
  }
  for (const auto& [what, places] : unnamed) {
    std::fprintf(stderr, "vamor %s: %s of %zu whose names the damaged manifest lost (by place in the set: %s): %s\n",
                 command, Count(places.size(), "member").c_str(), check.manifest.members.size(),
                 Places(places).c_str(), what.c_str());
  }
  // The expanded stream can differ without a finding for any volume or member; without this line
  // kDiffers would then be reported by nothing at all.
  if (check.volumes.empty() && check.members.empty()) {
    std::fprintf(stderr, "vamor %s: the expanded stream differs from the one %s records\n", command,
                 check.manifestPath.c_str());
  }
}

std::string SealSummary(const SealCheck& check) {
  switch (check.state) {
    case SealState::kUnsealed:
      return "no manifest (" + check.manifestPath + "): only the structure could be checked";
    case SealState::kManifestDamaged: return "the manifest " + check.manifestPath + " cannot be used: " + check.why;
    case SealState::kEarlierSet: return check.manifestPath + ": " + check.why + ", only the structure was checked";
    case SealState::kMatches:
      if (!check.manifestDamage.empty()) {
        return "matches every line that can be read of its damaged manifest " + check.manifestPath;
      }
      return "matches its manifest " + check.manifestPath;
    // When only the stream differs both counts are 0, and the text ends in "(0 volumes, 0
    // members)".
    case SealState::kDiffers:
      return "differs from its manifest " + check.manifestPath + " (" + Count(check.volumes.size(), "volume") +
             ", " + Count(check.members.size(), "member") + ")";
  }
  return "";
}

bool SealAllows(const char* command, const SealCheck& check, bool salvage) {
  // PrintSealFindings says nothing for kUnsealed, so the one line for a set without a manifest has
  // to come from here.
  if (check.state == SealState::kUnsealed) {
    std::fprintf(stderr, "vamor %s: %s\n", command, SealSummary(check).c_str());
    return true;
  }
  PrintSealFindings(command, check);
  // A manifest that is unusable or describes an earlier set proves nothing against this one, so
  // the command goes on. Salvage goes on too, but only after the differences have been printed.
  if (check.state != SealState::kDiffers || salvage) return true;
  for (const VolumeFinding& v : check.volumes) {
    // One such volume is enough to go on, even if others differ as well.
    if (v.kind == VolumeFinding::Kind::kMissing || v.kind == VolumeFinding::Kind::kUnreadable) return true;
  }
  std::fprintf(stderr,
               "vamor %s: nothing written, nothing deleted: the set differs from its manifest %s (vamor extract "
               "--salvage writes the files whose own checksum matches)\n",
               command, check.manifestPath.c_str());
  return false;
}

bool StreamAllowed(const char* command, SealCheck* check, const StreamDigests& digests) {
  // An unsealed set has no digests to be held to, so HoldStream is not called for it. HoldStream
  // takes the check by pointer and must run before the printing, which reads the findings from
  // that same object.
  if (!check->Sealed() || HoldStream(digests, check)) return true;
  PrintSealFindings(command, *check);
  std::fprintf(stderr, "vamor %s: nothing changed: the set as read back differs from its manifest %s\n", command,
               check->manifestPath.c_str());
  return false;
}

// Works in two passes over the manifest. Lines with a known name first take theirs out of the
// names found, then the lines without one are matched to what is left. With the passes swapped, a
// nameless line could take a name that a known line records.
size_t NameUnfoundMembers(const char* command, const SealCheck& check, const ExtractionReport& report) {
  if (!check.Sealed()) return 0;
  // A multiset, because members may share a name: with two members called A and one A found, the
  // first takes it and the second is reported.
  std::multiset<std::string> found;
  for (const ExtractedEntry& e : report.entries) found.insert(e.name);
  size_t unfound = 0;
  std::vector<size_t> unnamed;  // members whose lines lost their names, by index
  for (size_t i = 0; i < check.manifest.members.size(); ++i) {
    const ManifestMember& m = check.manifest.members[i];
    if (!m.known) {
      unnamed.push_back(i);
      continue;
    }
    const auto it = found.find(m.name);
    if (it != found.end()) {
      // Erasing by iterator removes a single entry; erasing by value would remove all equal names
      // and make their other members look unfound.
      found.erase(it);
      continue;
    }
    ++unfound;
    std::fprintf(stderr, "vamor %s: %s not written: the damage hides where it lies in the set\n", command,
                 QuotedName(m.name).c_str());
  }
  // The names no known line records are those of the members whose lines
  // lost theirs, as far as those lines tell.
  std::vector<size_t> places;
  for (size_t i : unnamed) {
    const ManifestMember& m = check.manifest.members[i];
    // A line that kept part of its name takes the first remaining name that fits it; one that kept
    // nothing takes the first remaining name.
    auto it = found.begin();
    while (it != found.end() && m.partly && !m.NameFits(*it)) ++it;
    if (it != found.end()) {
      found.erase(it);
      continue;
    }
    places.push_back(i + 1);
  }
  if (!places.empty()) {
    // These members share one printed line but count singly in the result.
    unfound += places.size();
    std::fprintf(stderr,
                 "vamor %s: %s not written whose names the damaged manifest lost with their lines (member%s %s of "
                 "%zu, by place in the set): the damage hides where %s in the set\n",
                 command, Count(places.size(), "file").c_str(), places.size() == 1 ? "" : "s", Places(places).c_str(),
                 check.manifest.members.size(), places.size() == 1 ? "it lies" : "they lie");
  }
  return unfound;
}

// Each step needs the one before: the manifest made from the digests, the attributes recorded in
// it, then the file written. Whichever fails leaves its reason in why for the line at the end.
bool SealStagedSet(const std::string& stagedBase, StreamDigester& digester, const std::vector<FileAttributes>& files,
                   bool folder) {
  Manifest manifest;
  std::string why;
  if (digester.MakeManifest(stagedBase, &manifest, &why)) {
    if (!RecordAttributes(files, folder, &manifest)) {
      // RecordAttributes has no way to pass back a reason, so the two counts are put into words
      // here.
      why = "the stream written holds " + std::to_string(manifest.members.size()) + " files, not the " +
            std::to_string(files.size()) + " read";
    } else if (WriteManifestFile(ManifestPathFor(stagedBase), manifest, &why)) {
      return true;
    }
  }
  std::fprintf(stderr, "vamor backup: %s (--no-manifest writes the set without one)\n", why.c_str());
  return false;
}

// These words are the state field in SealJson, so renaming one changes the output for whoever
// parses it.
const char* SealStateName(SealState state) {
  switch (state) {
    case SealState::kUnsealed: return "none";
    case SealState::kManifestDamaged: return "damaged";
    case SealState::kEarlierSet: return "earlier_set";
    case SealState::kMatches: return "matches";
    case SealState::kDiffers: return "differs";
  }
  return "none";
}

nlohmann::ordered_json SealJson(const SealCheck& check) {
  using Json = nlohmann::ordered_json;
  // Started as an array so that a set without findings gives [] and not null.
  Json volumes = Json::array();
  for (const VolumeFinding& v : check.volumes) {
    volumes.push_back({{"place", v.place}, {"file", v.path}, {"message", v.what}});
  }
  Json members = Json::array();
  for (const MemberFinding& m : check.members) {
    // JSON text has to be UTF-8, so name is converted from GBK, while name_hex carries the
    // unconverted bytes.
    members.push_back({{"name", fileio::GbkToUtf8(m.name)}, {"name_hex", HexOf(m.name)}, {"size", m.size}, {"message", m.what}});
  }
  return {{"file", check.manifestPath},
          {"state", SealStateName(check.state)},
          {"why", check.why},
          {"manifest_damage", check.manifestDamage},
          {"stream_matches", check.streamMatches},
          {"volumes", volumes},
          {"members", members}};
}

}  // namespace vamor::cli
