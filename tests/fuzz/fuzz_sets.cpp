// vamor's readers of a set on arbitrary volume bytes: the inspection behind
// list and verify, and the extraction behind extract (with and without
// salvage) into a real directory target. Checked against the restore model:
// verify never calls a set sound that VamorUnZip cannot restore, and a sound
// set's stream is the one the restore gives; every file extract writes holds
// exactly its entry's bytes of that stream, lies directly in the target
// directory, and nothing that was there before is changed or followed.
//
// Input: one byte of flags, then the volumes (fuzz_support.h, SplitPieces).
//   bits 2-4  number of volumes - 1
//   bit 0     extract with salvage
//   bit 1     salvage with known members: the entries list finds, as a
//             manifest would give them
#include <set>
#include <string>
#include <vector>

#include "unpack/bundle_extract.h"
#include "inspect/set_inspection.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/restore_model.h"
#include "unpack/directory_target.h"
#include "unpack/name_gate.h"

using namespace vamor::fuzz;

namespace {

constexpr const char* kTaken = "an earlier file the extraction must not replace";

// The entries of a stream that parses as a bundle, header to header.
void CheckChain(const vamor::SetInspection& set) {
  int64_t at = 0;
  for (size_t k = 0; k < set.entries.size(); ++k) {
    const vamor::BundleEntryInfo& e = set.entries[k];
    FUZZ_CHECK(e.offset == at, "entry " + std::to_string(k) + " is not where the one before it ends");
    FUZZ_CHECK(e.size >= 0, "an entry of negative size");
    at = e.End();
  }
  if (set.kind == vamor::StreamKind::kBundle) {
    FUZZ_CHECK(at == set.walk.expandedBytes, "a bundle whose entries do not end with the stream");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Scratch::Get("sets");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scratch& scratch = Scratch::Get("sets");
  scratch.Reset();
  const std::string root = scratch.root();
  InputReader in(data, size);
  const uint8_t flags = in.Byte();
  const bool salvage = flags & 1;
  const std::vector<Bytes> volumes = SplitPieces(in, 1 + ((flags >> 2) & 7));

  MakeDir(root + "/set");
  const std::string base = root + "/set/ARC";
  const std::vector<std::string> names = ArchiveVolumeNames(base, volumes.size());
  for (size_t k = 0; k < names.size(); ++k) WriteFile(names[k], volumes[k]);
  MakeDir(root + "/out/sub");
  WriteFile(root + "/out/taken", std::string(kTaken));
  WriteFile(root + "/victim.txt", std::string("the user's own file"));
  MakeLink("../victim.txt", root + "/out/link");
  const Tree before = Snapshot(root);

  const ReadModel restore = ModelRead(volumes, ReadConditions{});
  const bool restorable = restore.result == 0;

  // Verify: sound only when the restore succeeds, and then the same stream.
  const vamor::SetInspection verified = vamor::InspectSet(base, true);
  Note(std::string("verify ") + (verified.sound() ? "sound" : "damaged") + ", restore " +
       std::to_string(restore.result));
  if (verified.sound()) {
    FUZZ_CHECK(restorable, "verify calls a set sound that the restore fails on with " +
                               std::to_string(restore.result));
    FUZZ_CHECK(verified.walk.expandedBytes == static_cast<int64_t>(restore.written->size()),
               "verify expands " + std::to_string(verified.walk.expandedBytes) + " bytes, the restore " +
                   std::to_string(restore.written->size()));
  }
  if (verified.streamRead) CheckChain(verified);

  // List: the whole set, past every problem.
  const vamor::SetInspection listed = vamor::InspectSet(base, false);
  FUZZ_CHECK(listed.problems.size() >= verified.problems.size(), "list finds fewer problems than verify");
  if (listed.streamRead) CheckChain(listed);

  // Extract into out/.
  std::vector<vamor::KnownMember> known;
  for (const vamor::BundleEntryInfo& e : listed.entries) known.push_back({e.name, e.size, true});
  const bool withKnown = salvage && (flags & 2) != 0;
  const vamor::ExtractionPlan plan = vamor::PlanExtraction(base, salvage, {}, 1, withKnown ? &known : nullptr);
  if (verified.sound()) FUZZ_CHECK(plan.ready, "a sound set is not ready for extraction");
  std::set<std::string> written;
  if (plan.ready) {
    vamor::cli::DirectoryTarget target(vamor::cli::NameEncoding::kRaw, false);
    std::string error;
    FUZZ_CHECK(target.Open(root + "/out", &error), error);
    if (!plan.bundle) target.SetFixedName("ARC");
    const vamor::ExtractionReport report = vamor::RunExtraction(base, plan, target);
    for (size_t k = 0; k < report.entries.size(); ++k) {
      const vamor::ExtractedEntry& e = report.entries[k];
      if (e.outcome != vamor::EntryOutcome::kWritten) continue;
      const std::string name = plan.bundle ? e.name : "ARC";
      FUZZ_CHECK(name.find('/') == std::string::npos && name != "." && name != ".." && !name.empty(),
                 "written under a name that is no plain file: " + name);
      FUZZ_CHECK(written.insert(name).second, "two entries written under one name: " + name);
    }
  }
  const Tree after = Snapshot(root);

  // Nothing that was there changed; new are only the files written.
  Tree expected = before;
  for (const std::string& name : written) {
    const auto found = after.find("out/" + name);
    FUZZ_CHECK(found != after.end() && found->second.kind == Node::kFile, "a written file is missing: " + name);
    FUZZ_CHECK(!before.count("out/" + name), "an existing name was replaced: " + name);
    expected["out/" + name] = found->second;
  }
  const std::string diff = Diff(expected, after);
  FUZZ_CHECK(diff.empty(), "the scratch directory changed beyond the files written:\n" + diff);

  // Without salvage a written file holds its entry's bytes of the stream.
  if (!salvage && restorable && plan.ready) {
    const std::string stream(restore.written->begin(), restore.written->end());
    if (!plan.bundle) {
      if (written.count("ARC")) FUZZ_CHECK(after.at("out/ARC").bytes == stream, "the extracted file differs");
    } else {
      // Of several safe entries of one name the first is written.
      std::set<std::string> seen;
      for (const vamor::SalvageEntry& e : plan.entries) {
        if (!vamor::UnsafeNameReason(e.info).empty() || !seen.insert(e.info.name).second) continue;
        if (!written.count(e.info.name)) continue;
        const std::string bytes =
            stream.substr(static_cast<size_t>(e.info.DataOffset()), static_cast<size_t>(e.info.size));
        FUZZ_CHECK(after.at("out/" + e.info.name).bytes == bytes,
                   "the file " + e.info.name + " does not hold its entry's bytes");
      }
    }
  }
  return 0;
}
