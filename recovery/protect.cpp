/*
 * Creates the recovery files for a list of inputs. Protect settles the slice size, then reads the
 * inputs twice: the start of each for its file ID, and then all of it in ID order, hashing every
 * slice and passing it to the encoder through SliceBatches. WriteRecoveryFiles turns the finished
 * encoder and the descriptions into an index file and volume files. The order of the IDs ties it
 * together, since the main packet and the constants must both follow it. Failures come back as
 * text in the report, whose ok is set only at the very end.
 */
#include "recovery/protect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>

#include "common/path_text.h"
#include "recovery/checksums.h"
#include "recovery/encoder.h"
#include "recovery/file_io.h"
#include "recovery/par2_format.h"

namespace vamor::recovery {
namespace {

constexpr uint64_t kFewestDefaultSlices = 100;
constexpr uint64_t kMostPartsTried = 64;
constexpr uint64_t kSmallestDefaultSlice = 4096;
// Input slices read before the workers take them: enough to keep every
// worker busy, little enough to stay in memory twice (one batch read while
// the other is added in).
constexpr uint64_t kBatchBytes = 32u << 20;

// 1000 with a unit of 512 gives 1024; 0 and exact multiples stay as they are. The unit must not be
// 0.
uint64_t RoundUp(uint64_t v, uint64_t unit) { return (v + unit - 1) / unit * unit; }

// One input file as it is read: its digests and slice checksums.
struct Reading {
  DescribedFile file;
  Md5 md5;
  Md5 first16k;
  uint64_t seen = 0;
};

// Pads with zeros on the left, 7 at width 3 giving 007; a longer number is not cut.
std::string Digits(uint32_t v, size_t width) {
  std::string s = std::to_string(v);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

// Writes head, slices and tail to a ".part" file beside the target and renames it only once it is
// complete and closed, so a failed write leaves no partial file under the final name. The slices
// are pointers into the caller's memory, sliceSize bytes each, which must stay valid during the
// call.
bool WriteWhole(const std::filesystem::path& path, const std::vector<std::vector<uint8_t>>& head,
                const std::vector<std::pair<std::vector<uint8_t>, const uint8_t*>>& slices, uint64_t sliceSize,
                const std::vector<std::vector<uint8_t>>& tail, uint64_t* written, std::string* why) {
  std::filesystem::path temp = path;
  temp += ".part";
  OutFile out;
  if (!out.Open(temp, why)) return false;
  uint64_t bytes = 0;
  bool ok = true;
  // After a failed write ok stays false and the later writes are skipped, so why keeps the first
  // reason.
  for (const auto& p : head) ok = ok && out.Write(p.data(), p.size(), why), bytes += p.size();
  for (const auto& s : slices) {
    ok = ok && out.Write(s.first.data(), s.first.size(), why) && out.Write(s.second, sliceSize, why);
    bytes += s.first.size() + sliceSize;
  }
  for (const auto& p : tail) ok = ok && out.Write(p.data(), p.size(), why), bytes += p.size();
  ok = ok && out.Close(why);
  std::error_code ec;
  if (ok) {
    std::filesystem::rename(temp, path, ec);
    if (ec) {
      *why = TextOfPath(path) + ": cannot be put in place: " + ec.message();
      ok = false;
    }
  }
  // Also removes the file when only the rename failed. An error from the removal itself is
  // ignored, as the failure is already recorded.
  if (!ok) std::filesystem::remove(temp, ec);
  *written += bytes;
  return ok;
}

}  // namespace

// The files must come in main packet order with their slice checksums filled in, and the encoder
// must have taken its last input. On failure, the files already finished stay on disk and in
// report.written.
bool WriteRecoveryFiles(const std::vector<DescribedFile>& files, const RecoveryEncoder& encoder, uint64_t sliceSize,
                        const std::filesystem::path& indexFile, const ProtectOptions& options, ProtectReport* out) {
  ProtectReport& report = *out;
  const uint32_t recoverySlices = static_cast<uint32_t>(encoder.Count());
  // The packets every file carries.
  std::vector<Md5Digest> ids;
  for (const DescribedFile& f : files) ids.push_back(f.id);
  const std::vector<uint8_t> mainBody = MainBody(sliceSize, ids);
  // Each packet header carries this ID, so the main body has to be complete before the first
  // packet is made.
  const Md5Digest setId = Md5::Of(mainBody.data(), mainBody.size());
  std::vector<std::vector<uint8_t>> critical;
  critical.push_back(Packet(PacketType::kMain, setId, mainBody));
  for (const DescribedFile& f : files) {
    critical.push_back(Packet(PacketType::kFileDescription, setId, FileDescriptionBody(f)));
    critical.push_back(Packet(PacketType::kSliceChecksums, setId, SliceChecksumBody(f)));
  }
  critical.push_back(Packet(PacketType::kCreator, setId, CreatorBody(options.creator)));
  uint64_t criticalBytes = 0;
  for (const auto& p : critical) criticalBytes += p.size();

  // How many recovery slices go in each file.
  uint32_t perFile = recoverySlices;
  const uint64_t packetBytes = kPacketHeaderSize + 4 + sliceSize;
  if (options.maxRecoveryFileSize > 0) {
    // Without the comparison the unsigned subtraction would wrap when the critical packets alone
    // exceed the limit.
    const uint64_t room = options.maxRecoveryFileSize > criticalBytes ? options.maxRecoveryFileSize - criticalBytes : 0;
    // With a limit of 1,000,000, critical packets of 10,000 and slices of 65,536, the room is
    // 990,000 and a packet 65,604, so 15 slices fit. The lower bound of 1 means a file may pass
    // the limit when not even one slice fits. The clamp needs recoverySlices to be at least 1,
    // which RecoveryCountFor ensures.
    perFile = static_cast<uint32_t>(std::clamp<uint64_t>(room / packetBytes, 1, recoverySlices));
  }

  std::string base = TextOfPath(indexFile.filename());
  // A name that is just ".par2" is kept whole, so the base does not become empty.
  if (base.size() > 5 && base.compare(base.size() - 5, 5, ".par2") == 0) base.resize(base.size() - 5);
  const std::filesystem::path folder = indexFile.parent_path();
  std::string why;
  if (!WriteWhole(indexFile, critical, {}, sliceSize, {}, &report.recoveryBytes, &why)) {
    report.error = why;
    return false;
  }
  report.written.push_back(indexFile);
  // The last file takes what is left: 20 slices at 8 per file make files of 8, 8 and 4.
  for (uint32_t first = 0; first < recoverySlices; first += perFile) {
    const uint32_t count = std::min(perFile, recoverySlices - first);
    std::vector<std::pair<std::vector<uint8_t>, const uint8_t*>> slices;
    for (uint32_t r = first; r < first + count; ++r) {
      slices.emplace_back(RecoveryPacketHead(setId, encoder.Exponent(r), encoder.Slice(r), sliceSize),
                          encoder.Slice(r));
    }
    const std::filesystem::path path = folder / PathFromText(RecoveryFileName(base, first, count, recoverySlices, perFile));
    // The critical packets follow the slices in each volume, so a volume can describe the set
    // without the index file.
    if (!WriteWhole(path, {}, slices, sliceSize, critical, &report.recoveryBytes, &why)) {
      report.error = why;
      return false;
    }
    report.written.push_back(path);
  }
  // Comes after the last rename, so that it covers all the new names; ok is not set unless it
  // succeeds.
  if (!SyncFolder(folder, &why)) {
    report.error = why;
    return false;
  }
  report.ok = true;
  report.sliceSize = sliceSize;
  report.inputSlices = 0;
  for (const DescribedFile& f : files) report.inputSlices += static_cast<uint32_t>(f.slices.size());
  report.recoverySlices = recoverySlices;
  return true;
}

// Sorts positions rather than the IDs, so the result also leads back to the inputs. Equal IDs end
// up side by side, so comparing neighbours finds them. An empty result signals a duplicate, named
// in twice, but also comes from an empty list, which the caller must rule out.
std::vector<size_t> IdOrder(const std::vector<Md5Digest>& ids, size_t* twice) {
  std::vector<size_t> order(ids.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return FileIdLess(ids[a], ids[b]); });
  for (size_t k = 1; k < order.size(); ++k) {
    if (ids[order[k]] == ids[order[k - 1]]) {
      *twice = order[k];
      return {};
    }
  }
  return order;
}

// Rounds up per file because a slice does not span two files: 100 and 600 bytes at 512 give 1 + 2
// = 3, though 700 bytes in one file need 2. The cap keeps a huge total from wrapping into one that
// passes the limit check.
uint32_t SliceCountOf(const std::vector<uint64_t>& lengths, uint64_t sliceSize) {
  uint64_t total = 0;
  for (uint64_t l : lengths) total += (l + sliceSize - 1) / sliceSize;
  return total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
}

// A total of 100,000,000 bytes over 32768 slices is 3052 when rounded up, and 3072 at a unit of
// 512; the search goes up from there.
uint64_t SmallestSliceSize(const std::vector<uint64_t>& lengths) {
  uint64_t total = 0;
  for (uint64_t l : lengths) total += l;
  // Each file's last slice may be partial: start from the share of the
  // whole and grow until the count fits.
  uint64_t size = std::max<uint64_t>(kSliceUnit, RoundUp((total + kMaxInputSlices - 1) / kMaxInputSlices, kSliceUnit));
  // Every file that is not empty takes a slice at least: past that many
  // files no size serves.
  const size_t nonEmpty = static_cast<size_t>(std::count_if(lengths.begin(), lengths.end(), [](uint64_t l) { return l > 0; }));
  // Must come before the loop below, which would not end if there were more such files than
  // slices.
  if (nonEmpty > kMaxInputSlices) return 0;
  while (SliceCountOf(lengths, size) > kMaxInputSlices) size += kSliceUnit;
  return size;
}

// An estimate for choosing a slice size: names are taken as 64 bytes and the creator as 32. For 2
// files and 100 slices it gives 108 + 2 * 264 + 2000 + 96 = 2732.
uint64_t SetPacketBytes(uint64_t files, uint64_t slices) {
  constexpr uint64_t kNameBytes = 64;
  const uint64_t main = kPacketHeaderSize + 12 + 16 * files;
  const uint64_t perFile = (kPacketHeaderSize + 56 + kNameBytes) + (kPacketHeaderSize + 16);
  const uint64_t creator = kPacketHeaderSize + 32;
  return main + files * perFile + 20 * slices + creator;
}

// Cuts the largest file into more and more parts until a volume with one recovery slice and the
// set's packets fits in medium. A largestFile of 0 takes the largest length, and a medium of 0
// takes the largest file. If no try fits, the first and coarsest size is used. 0 means there are
// too many files for the format.
uint64_t DefaultSliceSize(const std::vector<uint64_t>& lengths, uint64_t largestFile, uint64_t medium) {
  uint64_t total = 0;
  uint64_t largest = largestFile;
  for (uint64_t l : lengths) {
    total += l;
    if (largestFile == 0) largest = std::max(largest, l);
  }
  const uint64_t smallest = SmallestSliceSize(lengths);
  if (smallest == 0) return 0;
  if (medium == 0) medium = largest;
  auto sliceOf = [&](uint64_t parts) {
    const uint64_t part = RoundUp(std::max<uint64_t>(1, (largest + parts - 1) / parts), kSliceUnit);
    // The floors win over the part size, so more parts may stop making the slice smaller; this is
    // why the number of tries is bounded.
    return std::max({part, kSmallestDefaultSlice, smallest});
  };
  // k parts of the largest file give total * k / largest slices or so.
  const uint64_t fewest = total == 0 ? 1 : std::max<uint64_t>(1, (kFewestDefaultSlices * largest + total - 1) / total);
  for (uint64_t parts = fewest; parts < fewest + kMostPartsTried; ++parts) {
    const uint64_t slice = sliceOf(parts);
    const uint64_t recoveryFile = kPacketHeaderSize + 4 + slice + SetPacketBytes(lengths.size(), SliceCountOf(lengths, slice));
    if (recoveryFile <= medium) return slice;
  }
  return sliceOf(fewest);
}

uint32_t RecoveryCountFor(uint32_t inputSlices, double percent) {
  // The small subtraction keeps a rounding error just above a whole number from adding a slice: 10
  // percent of 100 stays 10, while 10 percent of 101 is 10.1 and becomes 11.
  const double wanted = std::ceil(static_cast<double>(inputSlices) * percent / 100.0 - 1e-9);
  // Written as a negation so that NaN also ends here, along with zero and negative values.
  if (!(wanted >= 1)) return 1;
  return wanted >= kGfOrder ? kGfOrder - 1 : static_cast<uint32_t>(wanted);
}

// Both numbers are padded to the width of their largest value, so names sort in slice order: with
// 20 slices at 8 per file, base.vol08+8.par2 comes before base.vol16+4.par2.
std::string RecoveryFileName(const std::string& base, uint32_t first, uint32_t count, uint32_t end,
                             uint32_t largestCount) {
  return base + ".vol" + Digits(first, std::to_string(end).size()) + "+" +
         Digits(count, std::to_string(largestCount).size()) + ".par2";
}

ProtectReport Protect(const std::vector<InputFile>& inputs, const std::filesystem::path& indexFile,
                      const ProtectOptions& options, const GfField& field, const GfTables& tables) {
  ProtectReport report;
  if (inputs.empty()) {
    report.error = "no input files";
    return report;
  }
  std::vector<uint64_t> lengths;
  std::vector<InFile> files(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (!files[i].Open(inputs[i].path)) {
      report.error = TextOfPath(inputs[i].path) + ": cannot be opened";
      return report;
    }
    // This length is used for the slice count, the file ID and the reads below, so the file is
    // expected not to shrink in the meantime.
    lengths.push_back(files[i].Size());
  }
  const uint64_t sliceSize =
      options.sliceSize ? options.sliceSize : DefaultSliceSize(lengths, 0, options.maxRecoveryFileSize);
  if (sliceSize == 0) {
    report.error = "more files than the format has slices (" + std::to_string(kMaxInputSlices) + ")";
    return report;
  }
  if (sliceSize % kSliceUnit != 0) {
    report.error = "the slice size " + std::to_string(sliceSize) + " is not a multiple of 512";
    return report;
  }
  // A slice size from the options has not been checked against the slice limit, so the count is
  // tested here.
  const uint32_t inputSlices = SliceCountOf(lengths, sliceSize);
  if (inputSlices > kMaxInputSlices) {
    report.error = "a slice of " + std::to_string(sliceSize) + " bytes cuts the files into " +
                   std::to_string(inputSlices) + " slices, more than " + std::to_string(kMaxInputSlices) +
                   "; the smallest slice for them is " + std::to_string(SmallestSliceSize(lengths));
    return report;
  }
  if (inputSlices == 0) {
    report.error = "the input files are empty: there is nothing to recover";
    return report;
  }
  const uint32_t recoverySlices = RecoveryCountFor(inputSlices, options.recoveryPercent);

  // The constants follow the order of the main packet, which is that of the
  // file IDs, known only once the first 16 KiB of every file are: read those
  // first.
  std::vector<Reading> readings(inputs.size());
  {
    AlignedBytes head(kSixteenK);
    for (size_t i = 0; i < inputs.size(); ++i) {
      const int64_t n = files[i].ReadAt(0, head.data(), kSixteenK);
      if (n < 0) {
        report.error = TextOfPath(inputs[i].path) + ": cannot be read";
        return report;
      }
      DescribedFile& f = readings[i].file;
      f.name = inputs[i].name;
      f.length = lengths[i];
      // Hashes only the n bytes read, as a file may be shorter than 16 KiB.
      f.md5First16k = Md5::Of(head.data(), static_cast<size_t>(n));
      f.id = FileId(f.md5First16k, f.length, f.name);
      f.described = true;
    }
  }
  std::vector<Md5Digest> ids;
  for (const Reading& r : readings) ids.push_back(r.file.id);
  size_t twice = 0;
  const std::vector<size_t> order = IdOrder(ids, &twice);
  // The inputs are not empty here, so an empty order can only mean a duplicate ID.
  if (order.empty()) {
    report.error = "two input files have the same name: " + inputs[twice].name;
    return report;
  }

  RecoveryEncoder encoder(field, tables, sliceSize, FirstExponents(recoverySlices), options.threads);
  const std::vector<uint32_t> logs = ConstantLogs(inputSlices);
  SliceBatches batches(encoder, sliceSize, kBatchBytes);
  // Runs on from file to file: if the first has 3 slices, the second starts at logs[3]. This
  // matches FirstSlice on the reading side.
  uint32_t constant = 0;
  for (size_t k : order) {
    Reading& r = readings[k];
    for (uint64_t offset = 0; offset < r.file.length; offset += sliceSize) {
      uint8_t* slot = batches.Slot();
      const uint64_t want = std::min(sliceSize, r.file.length - offset);
      const int64_t n = files[k].ReadAt(offset, slot, static_cast<size_t>(want));
      if (n != static_cast<int64_t>(want)) {
        report.error = TextOfPath(inputs[k].path) + (n < 0 ? ": cannot be read" : ": changed while it was read");
        return report;
      }
      // Checksums and recovery data cover whole slices. At 1000 bytes and slices of 512 the second
      // read brings 488 bytes and 24 zeros follow; they must be in place before the slice is
      // hashed.
      std::memset(slot + want, 0, static_cast<size_t>(sliceSize - want));
      // The file's own MD5 takes only the real bytes, without the padding.
      r.md5.Update(slot, static_cast<size_t>(want));
      r.file.slices.push_back({Md5::Of(slot, static_cast<size_t>(sliceSize)), Crc32(slot, static_cast<size_t>(sliceSize))});
      batches.Add(logs[constant++], slot);
    }
    r.file.md5 = r.md5.Final();
  }
  // The last batch may be only partly full, so this has to come before the encoder's slices are
  // written out.
  batches.Finish();

  std::vector<DescribedFile> described;
  for (size_t k : order) described.push_back(readings[k].file);
  // The result needs no check here, since the report already holds ok or the error.
  WriteRecoveryFiles(described, encoder, sliceSize, indexFile, options, &report);
  return report;
}

}  // namespace vamor::recovery
