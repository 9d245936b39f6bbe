/*
 * Finds which slices of a described file set are lost, solves them from recovery slices and puts
 * whole files back. Examine reads the files and makes a plan with one finding per file; Rebuild
 * and Repair need that plan with the same set, as they match findings to files by index. Rebuild
 * numbers the slices of all files in one running count, which ties a slice to its source, its
 * constant and its solved bytes. Repair makes the staging folder, and moves files only after
 * Rebuild has succeeded.
 */
#include "recovery/repair.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <system_error>

#include "common/path_text.h"
#include "recovery/checksums.h"
#include "recovery/encoder.h"
#include "recovery/file_io.h"

namespace vamor::recovery {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kBatchBytes = 32u << 20;

// Reads slice k of a file into slot (slice-size bytes, zero beyond what the
// file holds). Returns the bytes read, -1 on a read error.
int64_t ReadSlice(InFile& file, uint64_t sliceSize, uint64_t k, uint8_t* slot) {
  const int64_t n = file.ReadAt(k * sliceSize, slot, static_cast<size_t>(sliceSize));
  if (n < 0) {
    std::memset(slot, 0, static_cast<size_t>(sliceSize));
    return -1;
  }
  // The rest of the slot must be zero and not left over from the slice before, as callers hash and
  // encode whole slices. With slices of 512 bytes, slice 2 of a 1,300-byte file reads 276 bytes
  // and clears 236.
  std::memset(slot + n, 0, static_cast<size_t>(sliceSize - static_cast<uint64_t>(n)));
  return n;
}

// Whether the file at path holds exactly the described bytes (its length,
// MD5 of the first 16 KiB, then MD5 of the whole).
bool HoldsFile(const fs::path& path, const DescribedFile& f) {
  InFile in;
  // A candidate of another length is turned down without a read, and one whose first 16 KiB differ
  // costs one short read, not a pass over the whole file.
  if (!in.Open(path) || in.Size() != f.length) return false;
  std::vector<uint8_t> buffer(1u << 20);
  const int64_t head = in.ReadAt(0, buffer.data(), static_cast<size_t>(std::min<uint64_t>(kSixteenK, f.length)));
  if (head < 0 || Md5::Of(buffer.data(), static_cast<size_t>(head)) != f.md5First16k) return false;
  Md5 md5;
  for (uint64_t at = 0; at < f.length;) {
    const int64_t n = in.ReadAt(at, buffer.data(), buffer.size());
    if (n <= 0) return false;
    md5.Update(buffer.data(), static_cast<size_t>(n));
    at += static_cast<uint64_t>(n);
  }
  return md5.Final() == f.md5;
}

// Where each slice's bytes come from once the lost ones are solved.
struct SliceSource {
  fs::path path;   // empty: a lost slice
  uint64_t index;  // the slice's place in that file
};

}  // namespace

// Goes by condition and not by lostSlices, which can be 0 with work still to do: a misnamed file
// has all its slices, and so may a file with bytes appended.
bool RepairPlan::Needed() const {
  for (const FileFinding& f : files) {
    if (f.condition != FileCondition::kIntact) return true;
  }
  return false;
}

// The name comes out of the recovery files and is joined to a folder, so what could lead elsewhere
// is refused: both separators, the two dot names, and the colon, which on Windows marks a drive or
// a stream. The limit of 255 counts bytes, not characters.
bool SafeFileName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

// Works in two passes: each file is read under its own name, then whatever is not intact is looked
// for among the candidates. A missing file gets a finding too, so indexes stay those of set.files.
// usable is set only at the end, so an early return leaves a plan that is not Possible().
RepairPlan Examine(const RecoverySet& set, const fs::path& folder, const RepairOptions& options) {
  RepairPlan plan;
  if (!set.found) {
    plan.error = "no sound main packet";
    return plan;
  }
  for (const DescribedFile& f : set.files) {
    if (!f.described) {
      plan.error = "file " + HexOf(f.id) + " of the recovery set has no sound description";
      return plan;
    }
    if (!SafeFileName(f.name)) {
      plan.error = "the recovery set names a file \"" + f.name + "\" that is no plain file name";
      return plan;
    }
  }
  const uint64_t s = set.sliceSize;
  AlignedBytes slot(static_cast<size_t>(s));
  for (size_t i = 0; i < set.files.size(); ++i) {
    const DescribedFile& f = set.files[i];
    FileFinding finding;
    finding.name = f.name;
    finding.slices = static_cast<uint32_t>(set.SliceCount(i));
    InFile in;
    const fs::path own = folder / PathFromText(f.name);
    if (!in.Open(own)) {
      finding.condition = FileCondition::kMissing;
      plan.files.push_back(finding);
      continue;
    }
    Md5 md5;
    uint64_t hashed = 0;
    bool readError = false;
    for (uint64_t k = 0; k < finding.slices; ++k) {
      const int64_t n = ReadSlice(in, s, k, slot.data());
      if (n < 0) readError = true;
      // The file's MD5 covers f.length bytes and no padding: 1,300 bytes in slices of 512 give it
      // 512, 512 and then 276.
      const uint64_t expected = std::min<uint64_t>(s, f.length - k * s);
      if (n > 0) {
        md5.Update(slot.data(), static_cast<size_t>(std::min<uint64_t>(expected, static_cast<uint64_t>(n))));
        hashed += std::min<uint64_t>(expected, static_cast<uint64_t>(n));
      }
      // The slice checksums cover the zero padding too, hence s bytes and not expected. Stray
      // bytes past f.length but within the last slice therefore spoil that slice, unless they are
      // zero.
      if (!f.slices.empty() && n >= 0 && Md5::Of(slot.data(), static_cast<size_t>(s)) == f.slices[k].md5 &&
          Crc32(slot.data(), static_cast<size_t>(s)) == f.slices[k].crc) {
        ++finding.goodSlices;
      }
    }
    // The size is compared besides the MD5 because the loop hashes nothing beyond f.length: a file
    // with bytes appended could otherwise pass as whole.
    const bool whole = !readError && in.Size() == f.length && hashed == f.length && md5.Final() == f.md5;
    if (whole) {
      finding.condition = FileCondition::kIntact;
      finding.goodSlices = finding.slices;
    } else {
      finding.condition = FileCondition::kDamaged;
      if (f.slices.empty()) finding.goodSlices = 0;  // without its checksums no slice can be trusted
    }
    plan.files.push_back(finding);
  }

  // A file not whole under its name may be whole under another.
  for (size_t i = 0; i < set.files.size(); ++i) {
    FileFinding& finding = plan.files[i];
    if (finding.condition == FileCondition::kIntact) continue;
    for (const fs::path& candidate : options.candidates) {
      // The own name was judged in the first pass. Other files of the set may be candidates, so
      // two swapped files are each found under the other's name.
      if (candidate == folder / PathFromText(finding.name)) continue;
      if (HoldsFile(candidate, set.files[i])) {
        finding.condition = FileCondition::kMisnamed;
        finding.foundAt = candidate;
        finding.goodSlices = finding.slices;
        break;
      }
    }
  }
  // goodSlices never exceeds slices, so the difference cannot wrap. Files of 10 slices each, one
  // intact, one with 7 good and one missing, give 0 + 3 + 10 = 13 lost.
  for (const FileFinding& f : plan.files) plan.lostSlices += f.slices - f.goodSlices;
  plan.recoverySlices = static_cast<uint32_t>(set.recovery.size());
  plan.usable = true;
  return plan;
}

RepairOutcome Rebuild(const RecoverySet& set, const RepairPlan& plan, const fs::path& folder, const fs::path& staging,
                      const StagedCheck& check, const GfField& field, const GfTables& tables, int threads) {
  RepairOutcome outcome;
  if (!plan.Possible()) {
    outcome.error = plan.usable ? "the recovery is " + std::to_string(plan.lostSlices - plan.recoverySlices) +
                                      " slices short"
                                : plan.error;
    return outcome;
  }
  if (plan.files.size() != set.files.size()) {
    outcome.error = "the plan is not of this recovery set";
    return outcome;
  }
  auto fail = [&](const std::string& why) {
    outcome.error = why;
    outcome.repaired.clear();
    return outcome;
  };

  const uint64_t s = set.sliceSize;
  // logs and sources are indexed by the global slice number: with files of 3, 2 and 4 slices, the
  // third file begins at 5. The plan's slice counts must add up to total, as they do when Examine
  // made it from this set.
  const uint32_t total = static_cast<uint32_t>(set.TotalSlices());
  const std::vector<uint32_t> logs = ConstantLogs(total);
  std::vector<SliceSource> sources(total);
  std::vector<uint32_t> lost;  // global slice numbers
  for (size_t i = 0, g = 0; i < set.files.size(); ++i) {
    const FileFinding& finding = plan.files[i];
    const DescribedFile& f = set.files[i];
    InFile in;
    const bool readable = finding.condition == FileCondition::kDamaged && in.Open(folder / PathFromText(f.name));
    AlignedBytes slot(static_cast<size_t>(s));
    for (uint32_t k = 0; k < finding.slices; ++k, ++g) {
      sources[g].index = k;
      switch (finding.condition) {
        case FileCondition::kIntact: sources[g].path = folder / PathFromText(f.name); break;
        case FileCondition::kMisnamed: sources[g].path = finding.foundAt; break;
        case FileCondition::kMissing: break;
        case FileCondition::kDamaged:
          // Checked again here: only a slice whose checksums hold is used.
          if (readable && !f.slices.empty() && ReadSlice(in, s, k, slot.data()) >= 0 &&
              Md5::Of(slot.data(), static_cast<size_t>(s)) == f.slices[k].md5 &&
              Crc32(slot.data(), static_cast<size_t>(s)) == f.slices[k].crc) {
            sources[g].path = folder / PathFromText(f.name);
          }
          break;
      }
      if (sources[g].path.empty()) lost.push_back(static_cast<uint32_t>(g));
    }
  }
  // Counted afresh, since a damaged file may have lost more slices after the plan was made.
  if (lost.size() > set.recovery.size()) {
    return fail("the recovery is " + std::to_string(lost.size() - set.recovery.size()) + " slices short");
  }

  // The lost slices: from as many recovery slices, less what every slice
  // present adds to them.
  std::vector<AlignedBytes> solved;
  if (!lost.empty()) {
    std::vector<uint32_t> exponents;
    for (size_t r = 0; r < lost.size(); ++r) exponents.push_back(set.recovery[r].exponent);
    RecoveryEncoder rhs(field, tables, s, exponents, threads);
    // Takes as many recovery slices as there are lost ones: with 3 lost and 5 at hand, the first 3
    // give three equations. Each right side starts as the recovery slice itself; addition in
    // GF(2^16) is XOR, so adding a present slice's share cancels it and leaves the sum over the
    // lost slices.
    for (size_t r = 0; r < lost.size(); ++r) rhs.Preset(r, set.recovery[r].data.data());
    SliceBatches batches(rhs, s, kBatchBytes);
    std::map<fs::path, InFile> open;
    for (uint32_t g = 0; g < total; ++g) {
      if (sources[g].path.empty()) continue;
      InFile& in = open[sources[g].path];
      if (in.Size() == 0 && !in.Open(sources[g].path)) {
        return fail(TextOfPath(sources[g].path) + ": cannot be opened");
      }
      uint8_t* slot = batches.Slot();
      if (ReadSlice(in, s, sources[g].index, slot) < 0) {
        return fail(TextOfPath(sources[g].path) + ": cannot be read");
      }
      batches.Add(logs[g], slot);
    }
    // Has to come before rhs.Slice() is read, so that the right sides include the slices still
    // gathered in a batch.
    batches.Finish();
    std::vector<const uint8_t*> right;
    std::vector<uint32_t> lostLogs;
    std::vector<uint8_t*> out;
    for (size_t j = 0; j < lost.size(); ++j) {
      solved.emplace_back(static_cast<size_t>(s));
      right.push_back(rhs.Slice(j));
      lostLogs.push_back(logs[lost[j]]);
      out.push_back(solved.back().data());
    }
    if (!SolveLostSlices(field, tables, s, exponents, right, lostLogs, out, threads)) {
      return fail("the recovery slices at hand do not determine the lost slices");
    }
  }

  // Every file not whole in place, rebuilt in staging and held to its MD5.
  std::map<uint32_t, size_t> solvedIndex;
  for (size_t j = 0; j < lost.size(); ++j) solvedIndex[lost[j]] = j;
  std::vector<size_t> rebuilt;
  AlignedBytes slot(static_cast<size_t>(s));
  for (size_t i = 0, g = 0; i < set.files.size(); ++i) {
    const FileFinding& finding = plan.files[i];
    const DescribedFile& f = set.files[i];
    if (finding.condition == FileCondition::kIntact) {
      // The slices of a skipped file still count, or the next file would take its bytes from the
      // wrong sources.
      g += finding.slices;
      continue;
    }
    std::string why;
    OutFile out;
    if (!out.Open(staging / PathFromText(f.name), &why)) return fail(why);
    Md5 md5;
    std::map<fs::path, InFile> open;
    for (uint32_t k = 0; k < finding.slices; ++k, ++g) {
      const uint8_t* bytes = nullptr;
      if (sources[g].path.empty()) {
        bytes = solved[solvedIndex[static_cast<uint32_t>(g)]].data();
      } else {
        InFile& in = open[sources[g].path];
        if (in.Size() == 0 && !in.Open(sources[g].path)) return fail(TextOfPath(sources[g].path) + ": cannot be opened");
        if (ReadSlice(in, s, sources[g].index, slot.data()) < 0) return fail(TextOfPath(sources[g].path) + ": cannot be read");
        bytes = slot.data();
      }
      const size_t n = static_cast<size_t>(std::min<uint64_t>(s, f.length - uint64_t{k} * s));
      md5.Update(bytes, n);
      if (!out.Write(bytes, n, &why)) return fail(why);
    }
    if (!out.Close(&why)) return fail(why);
    // Intact and misnamed sources are not checked again above, so if one changed after Examine and
    // spoiled the solved slices, it shows here, before anything has moved.
    if (md5.Final() != f.md5) return fail(f.name + ": the rebuilt file does not match its MD5; nothing was changed");
    rebuilt.push_back(i);
  }
  std::string why;
  if (check) {
    std::vector<StagedFile> staged;
    for (size_t i : rebuilt) staged.push_back({set.files[i].name, staging / PathFromText(set.files[i].name)});
    if (!check(staged, &why)) return fail(why + "; nothing was changed");
  }
  if (!SyncFolder(staging, &why)) return fail(why);
  for (size_t i : rebuilt) outcome.repaired.push_back(set.files[i].name);
  outcome.ok = true;
  return outcome;
}

RepairOutcome Repair(const RecoverySet& set, const RepairPlan& plan, const fs::path& folder, const fs::path& staging,
                     const fs::path& keep, const StagedCheck& check, const GfField& field, const GfTables& tables,
                     int threads) {
  RepairOutcome outcome;
  // Rebuild turns both cases down before it touches staging, so this call only fetches its error
  // text.
  if (!plan.Possible() || plan.files.size() != set.files.size()) {
    return Rebuild(set, plan, folder, staging, check, field, tables, threads);
  }
  if (!plan.Needed()) {
    outcome.ok = true;
    return outcome;
  }
  std::error_code ec;
  if (fs::exists(staging, ec)) {
    outcome.error = TextOfPath(staging) + " exists already (left by a repair that did not finish?); remove it first";
    return outcome;
  }
  if (!fs::create_directory(staging, ec)) {
    outcome.error = TextOfPath(staging) + ": cannot be created: " + ec.message();
    return outcome;
  }
  // Every source is read to its end here before a file moves. Swapped files need this, as the file
  // to be replaced holds the bytes of another.
  const RepairOutcome rebuilt = Rebuild(set, plan, folder, staging, check, field, tables, threads);
  if (!rebuilt.ok) {
    fs::remove_all(staging, ec);
    return rebuilt;
  }
  std::string why;

  // Into place, each file it replaces kept aside.
  for (const std::string& name : rebuilt.repaired) {
    const fs::path target = folder / PathFromText(name);
    // symlink_status looks at the name itself, so a link is moved aside as a link, even when its
    // target is gone.
    if (fs::exists(fs::symlink_status(target, ec))) {
      if (!fs::exists(keep, ec) && !fs::create_directory(keep, ec)) {
        outcome.error = TextOfPath(keep) + ": cannot be created: " + ec.message();
        return outcome;
      }
      fs::path aside = keep / PathFromText(name);
      // A rename could replace something kept earlier, so when the name is taken, .1 is tried,
      // then .2 and so on.
      for (int n = 1; fs::exists(fs::symlink_status(aside, ec)); ++n) aside = keep / PathFromText(name + "." + std::to_string(n));
      fs::rename(target, aside, ec);
      if (ec) {
        outcome.error = TextOfPath(target) + ": cannot be moved aside: " + ec.message();
        return outcome;
      }
      outcome.keptAside.push_back(aside);
    }
    fs::rename(staging / PathFromText(name), target, ec);
    if (ec) {
      outcome.error = TextOfPath(target) + ": cannot be put in place: " + ec.message();
      return outcome;
    }
    outcome.repaired.push_back(name);
  }
  if (!SyncFolder(folder, &why) || (!outcome.keptAside.empty() && !SyncFolder(keep, &why))) {
    outcome.error = why;
    return outcome;
  }
  // remove takes only an empty folder, which staging is once every rebuilt file has moved out. An
  // error here is let go, as the files are already in place.
  fs::remove(staging, ec);
  outcome.ok = true;
  return outcome;
}

}  // namespace vamor::recovery
