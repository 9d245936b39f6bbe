// The PAR2 reader and the repair on hostile recovery files: a set of three
// files (par2_fixture.h), damaged as the input's flags say, repaired from
// recovery files that are the input's pieces. Whatever the bytes: no
// crash, nothing written outside the set's folder and the two folders
// beside it, staging gone afterwards; a failed repair changes nothing; a
// file repair puts in place holds exactly the bytes whose MD5 and length
// the recovery set gives for it, and what it replaced is kept aside
// unchanged.
//
// Input: one byte of flags, then the .par2 files (fuzz_support.h, SplitPieces).
//   bits 0-1  number of .par2 files - 1
//   bit 2     the first 512 bytes of SET.VXC zeroed
//   bit 3     SET.001 deleted
//   bit 4     SET.VXC and SET.SHA256 swapped
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "recovery/checksums.h"
#include "recovery/gf16.h"
#include "recovery/par2_format.h"
#include "recovery/repair.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/par2_fixture.h"

using namespace vamor::fuzz;
namespace rec = vamor::recovery;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Scratch::Get("par2");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const rec::GfTables tables;
  static const std::unique_ptr<rec::GfField> field = rec::MakeBestGfField(tables);
  Scratch& scratch = Scratch::Get("par2");
  scratch.Reset();
  const std::string root = scratch.root();
  InputReader in(data, size);
  const uint8_t flags = in.Byte();
  const std::vector<Bytes> pieces = SplitPieces(in, 1 + (flags & 3));

  const std::string dir = root + "/set";
  MakeDir(dir);
  for (const auto& [name, bytes] : Par2FixtureFiles()) WriteFile(dir + "/" + name, bytes);
  if (flags & 4) {
    Bytes first = Par2FixtureFiles()[0].second;
    std::fill(first.begin(), first.begin() + 512, 0);
    WriteFile(dir + "/SET.VXC", first);
  }
  if (flags & 8) fs::remove(dir + "/SET.001");
  if (flags & 16) {
    fs::rename(dir + "/SET.VXC", dir + "/swap");
    fs::rename(dir + "/SET.SHA256", dir + "/SET.VXC");
    fs::rename(dir + "/swap", dir + "/SET.SHA256");
  }
  const Tree before = Snapshot(root);

  rec::Par2Reader reader;
  for (size_t k = 0; k < pieces.size(); ++k) reader.AddBytes("p" + std::to_string(k) + ".par2", pieces[k]);
  const rec::RecoverySet set = reader.Finish();
  for (size_t i = 0; i < set.files.size(); ++i) {
    if (set.files[i].described && !set.files[i].slices.empty()) {
      FUZZ_CHECK(set.files[i].slices.size() == set.SliceCount(i), "slice checksums kept for another length");
    }
  }
  FUZZ_CHECK(!set.found || set.TotalSlices() <= rec::kMaxInputSlices, "more slices than the format allows");
  for (const rec::RecoveryData& r : set.recovery) {
    FUZZ_CHECK(r.data.size() == set.sliceSize, "a recovery slice of another size than the set's slices");
  }

  rec::RepairOptions options;
  for (const auto& e : fs::directory_iterator(dir)) options.candidates.push_back(e.path());
  const rec::RepairPlan plan = rec::Examine(set, dir, options);
  const rec::RepairOutcome outcome =
      rec::Repair(set, plan, dir, root + "/staging", root + "/kept", {}, *field, tables, 1);
  Note(outcome.ok ? "repaired " + std::to_string(outcome.repaired.size()) : "no repair: " + outcome.error);

  const Tree after = Snapshot(root);
  FUZZ_CHECK(!fs::exists(root + "/staging"), "staging left behind");
  if (!outcome.ok) {
    FUZZ_CHECK(after == before, "a failed repair changed files: " + Diff(before, after));
    return 0;
  }
  std::map<std::string, const rec::DescribedFile*> described;
  for (const rec::DescribedFile& f : set.files) described[f.name] = &f;
  for (const std::string& name : outcome.repaired) {
    FUZZ_CHECK(rec::SafeFileName(name), "a repaired file under a name that is no plain name");
    const auto it = after.find("set/" + name);
    FUZZ_CHECK(it != after.end() && it->second.kind == Node::kFile, "a repaired file that is not there");
    const rec::DescribedFile* f = described.at(name);
    const std::string& bytes = it->second.bytes;
    FUZZ_CHECK(bytes.size() == f->length && rec::Md5::Of(bytes.data(), bytes.size()) == f->md5,
               name + ": put in place with bytes the recovery set does not describe");
  }
  for (const auto& [path, node] : after) {
    const bool inSet = path.rfind("set/", 0) == 0;
    const bool kept = path == "kept" || path.rfind("kept/", 0) == 0;
    FUZZ_CHECK(inSet || kept || path == "set" || path == "tmp" || path.rfind("tmp/", 0) == 0,
               path + ": written outside the set's folder");
    if (inSet) {
      const std::string name = path.substr(4);
      bool repaired = false;
      for (const std::string& r : outcome.repaired) repaired = repaired || r == name;
      if (!repaired) {
        const auto was = before.find(path);
        FUZZ_CHECK(was != before.end() && was->second == node, path + ": changed though not repaired");
      }
    }
    if (kept && path != "kept") {
      const auto was = before.find("set/" + path.substr(5));
      FUZZ_CHECK(was != before.end() && was->second == node, path + ": kept aside, but not as it was");
    }
  }
  return 0;
}
