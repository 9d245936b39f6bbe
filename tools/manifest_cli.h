// The checksum manifest in vamor's commands: reading a set against it with
// a progress line, and the words for what was found.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "manifest/manifest_check.h"
#include "manifest/manifest_writer.h"
#include "unpack/bundle_extract.h"

namespace vamor::cli {

// Reads the set against the manifest beside it (a walk over the set, with
// workers as WalkSet takes them, only when there is one).
SealCheck CheckManifest(const std::string& base, bool quiet, int workers);

// A set that has a manifest and differs from it, or whose manifest is
// damaged: the check found damage.
bool SealFailed(const SealCheck& check);

// One line on stderr, "vamor COMMAND: ...", for every volume and member
// that differs, or for the manifest itself when it is damaged or describes
// an earlier set. Nothing for a set that matches or has no manifest.
void PrintSealFindings(const char* command, const SealCheck& check);

// What the check says in a few words: "matches its manifest SET.SHA256",
// "no manifest (SET.SHA256): only the structure could be checked", ...
std::string SealSummary(const SealCheck& check);

// Before restore or extract writes anything: a set that differs from its
// manifest is refused (its findings named, and the way to salvage), unless
// salvaging; a set without a usable manifest is said once to be checked for
// its structure only. A volume that is missing or cannot be read is left to
// the reading's own refusal. True: go on.
bool SealAllows(const char* command, const SealCheck& check, bool salvage);

// After a sealed set was read back, before anything moves into place: the
// digests taken on the way held to the manifest. False, with the findings
// printed, when they differ.
bool StreamAllowed(const char* command, SealCheck* check, const StreamDigests& digests);

// After an extraction of a sealed set: the manifest's files that the
// extraction did not even find, each named. Returns how many.
size_t NameUnfoundMembers(const char* command, const SealCheck& check, const ExtractionReport& report);

// A backup's new set, still in its staging folder: its manifest beside it,
// from the digests taken while it was written and the modes and times of
// the files stored (in their order; folder: a folder's files). False, with
// the reason printed, when it cannot be written.
bool SealStagedSet(const std::string& stagedBase, StreamDigester& digester, const std::vector<FileAttributes>& files,
                   bool folder);
// "matches", "differs", "none", "earlier_set", "damaged".
const char* SealStateName(SealState state);

// For list --json: file, state, why, stream_matches, and the volumes
// (place, file, message) and members (name, name_hex, size, message) that
// differ.
nlohmann::ordered_json SealJson(const SealCheck& check);

}  // namespace vamor::cli
