#include "inspect/set_walk.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "archive/block_stages.h"
#include "archive/volume_path.h"
#include "codec/codec.h"
#include "common/byte_order.h"
#include "pipeline/pipeline.h"
#include "platform/fs.h"

namespace vamor {
namespace {

std::string Num(int64_t value) { return std::to_string(value); }

// The files of one volume while it is walked.
class VolumeFile {
 public:
  explicit VolumeFile(const char* path) : m_file(platform::OpenRead(path)) {
    if (!m_file) return;
    if (std::fseek(m_file, 0, SEEK_END) == 0) m_size = std::ftell(m_file);
    std::rewind(m_file);
  }
  ~VolumeFile() {
    if (m_file) std::fclose(m_file);
  }
  VolumeFile(const VolumeFile&) = delete;
  VolumeFile& operator=(const VolumeFile&) = delete;

  FILE* get() const { return m_file; }
  int64_t size() const { return m_size; }
  int64_t at() const { return std::ftell(m_file); }

 private:
  FILE* m_file;
  int64_t m_size = 0;
};

// The files of the set in the order their headers give. Each name from
// .VXC on is looked at while one of the next kMissingVolumeLookahead names
// exists; a file whose header names another place of the set, with the
// TotalSize most of the set's headers hold, is put in that place when no
// other file claims it, and the files that claim no place fill their own
// or, when that is taken, the places left free.
class VolumeOrder {
 public:
  explicit VolumeOrder(const std::string& base) {
    VolumePath path;
    path.Begin(base.c_str());
    int misses = 0;
    for (int place = 1; misses < kMissingVolumeLookahead && place < 0xFFFF; ++place) {
      File f;
      f.path = path.c_str();
      f.present = platform::Exists(f.path.c_str());
      if (f.present) {
        misses = 0;
        if (FILE* file = platform::OpenRead(f.path.c_str())) {
          f.headerRead = ReadVolumeHeader(file, &f.header);
          std::fclose(file);
        }
      } else {
        ++misses;
      }
      m_files.push_back(f);
      path.Advance(place);
    }
    while (!m_files.empty() && !m_files.back().present) m_files.pop_back();
    Arrange();
  }

  int count() const { return static_cast<int>(m_files.size()); }
  // The file read for place (from 1), "" for none; place beyond count():
  // nothing known.
  const std::string* PathFor(int place) const {
    if (place < 1 || place > count()) return nullptr;
    return &m_pathFor[static_cast<size_t>(place - 1)];
  }
  // The place whose default name path is (0: none).
  int PlaceNamed(const std::string& path) const {
    for (size_t i = 0; i < m_files.size(); ++i) {
      if (m_files[i].path == path) return static_cast<int>(i + 1);
    }
    return 0;
  }
  // The place the file path is read in (0: none).
  int PlaceRead(const std::string& path) const {
    for (size_t i = 0; i < m_pathFor.size(); ++i) {
      if (m_pathFor[i] == path) return static_cast<int>(i + 1);
    }
    return 0;
  }
  // The default name of place, whether or not a file has it.
  const std::string& NameOf(int place) const { return m_files[static_cast<size_t>(place - 1)].path; }
  // Whether the file read for place has a header of its own that names
  // it: VolumeNumber, the set's TotalSize, MoreVolumes but for the last.
  bool HeaderNames(int place) const {
    if (place < 1 || place > count() || m_rebuilt.count(place)) return false;
    const int index = m_owner[static_cast<size_t>(place)];
    if (index == 0) return false;
    const File& f = m_files[static_cast<size_t>(index - 1)];
    return f.headerRead && f.header.VolumeNumber == place && f.header.TotalSize == m_total &&
           (f.header.MoreVolumes != 0) == (place < count());
  }
  // The header to read place with in place of the file's own, when that
  // names no place of the set.
  bool Rebuilt(int place, VolumeHeader* header) const {
    const auto it = m_rebuilt.find(place);
    if (it == m_rebuilt.end()) return false;
    *header = it->second;
    return true;
  }

 private:
  struct File {
    std::string path;
    bool present = false;
    bool headerRead = false;
    VolumeHeader header{};
  };

  void Arrange() {
    const int n = count();
    m_pathFor.assign(static_cast<size_t>(n), "");
    std::map<int32_t, int> totals;
    int32_t total = 0;
    int best = 0;
    // The TotalSize of most headers that name a place of the set; of
    // equals, the earliest file's.
    auto names = [n](const File& f) {
      return f.headerRead && f.header.VolumeNumber >= 1 && f.header.VolumeNumber <= n;
    };
    for (const File& f : m_files) {
      if (names(f)) ++totals[f.header.TotalSize];
    }
    for (const File& f : m_files) {
      if (names(f) && totals[f.header.TotalSize] > best) {
        best = totals[f.header.TotalSize];
        total = f.header.TotalSize;
      }
    }
    auto claim = [&](const File& f) {
      const bool valid = f.headerRead && f.header.TotalSize == total && f.header.VolumeNumber >= 1 &&
                         f.header.VolumeNumber <= n;
      return valid ? f.header.VolumeNumber : 0;
    };
    std::map<int, int> claims;
    for (const File& f : m_files) {
      if (claim(f) > 0) ++claims[claim(f)];
    }
    std::vector<int> owner(static_cast<size_t>(n) + 1, 0);  // place -> file index + 1
    std::vector<int> unclaimed;
    for (int i = 0; i < n; ++i) {
      const File& f = m_files[static_cast<size_t>(i)];
      if (!f.present) continue;
      const int c = claim(f);
      if (c > 0 && (claims[c] == 1 || c == i + 1)) {
        owner[static_cast<size_t>(c)] = i + 1;
      } else {
        unclaimed.push_back(i);
      }
    }
    std::vector<int> leftover;
    for (int i : unclaimed) {
      if (owner[static_cast<size_t>(i) + 1] == 0) {
        owner[static_cast<size_t>(i) + 1] = i + 1;
      } else {
        leftover.push_back(i);
      }
    }
    for (int place = 1, k = 0; place <= n && k < static_cast<int>(leftover.size()); ++place) {
      if (owner[static_cast<size_t>(place)] == 0) owner[static_cast<size_t>(place)] = leftover[static_cast<size_t>(k++)] + 1;
    }
    m_owner = owner;
    m_total = total;
    int last = 0;
    for (int place = 1; place <= n; ++place) {
      if (owner[static_cast<size_t>(place)] == 0) continue;
      m_pathFor[static_cast<size_t>(place - 1)] = m_files[static_cast<size_t>(owner[static_cast<size_t>(place)] - 1)].path;
      last = place;
    }
    // A header that names no place of the set, under another TotalSize than
    // the other files' (a damaged one, not a volume of another set), is
    // rebuilt when other files give the set's TotalSize.
    for (int place = 1; place <= n; ++place) {
      const int index = owner[static_cast<size_t>(place)];
      if (index == 0) continue;
      const File& f = m_files[static_cast<size_t>(index - 1)];
      if (best < 1 || !f.headerRead || names(f) || f.header.TotalSize == total) continue;
      VolumeHeader h{};
      h.MoreVolumes = place < last ? 1 : 0;
      h.VolumeNumber = place;
      h.TotalSize = total;
      m_rebuilt[place] = h;
    }
  }

  std::vector<File> m_files;           // by default place
  std::vector<std::string> m_pathFor;  // by place read: the file, "" for none
  std::map<int, VolumeHeader> m_rebuilt;
  std::vector<int> m_owner;  // place -> file index + 1 (0: none)
  int32_t m_total = 0;       // the set's TotalSize
};

// Whether a record whose Length lies at at begins a run of records that
// leads exactly to the file's end (reach[at], filled from the end back).
// data holds the file from first on.
int64_t FindNextRecord(FILE* file, int64_t damagedAt, int64_t fileSize) {
  const int64_t first = damagedAt + 1;
  if (fileSize - first < kRecordLengthSize + 1 || fileSize - first > kResyncWindow) return -1;
  std::vector<uint8_t> data(static_cast<size_t>(fileSize - first));
  if (std::fseek(file, static_cast<long>(first), SEEK_SET) != 0 ||
      std::fread(data.data(), 1, data.size(), file) != data.size()) {
    return -1;
  }
  const auto n = static_cast<int64_t>(data.size());
  std::vector<char> reach(data.size(), 0);
  for (int64_t r = n - kRecordLengthSize - 1; r >= 0; --r) {
    const int32_t length = LoadLe32(&data[static_cast<size_t>(r)]);
    if (!IsRecordLength(length)) continue;
    const int64_t end = r + kRecordLengthSize + length;
    reach[static_cast<size_t>(r)] = end == n || (end < n && reach[static_cast<size_t>(end)]);
  }
  uint8_t out[codec::kMaxBlockSize];
  for (int64_t r = 0; r < n; ++r) {
    if (!reach[static_cast<size_t>(r)]) continue;
    const int32_t length = LoadLe32(&data[static_cast<size_t>(r)]);
    const int64_t end = r + kRecordLengthSize + length;
    // Its block whole: a run that starts inside a record's data and merges
    // with the true one is told by the blocks that do not decode.
    const int got = codec::ExpandToBuffer(&data[static_cast<size_t>(r + kRecordLengthSize)], length, out);
    if (got == codec::kMaxBlockSize || (end == n && got > 0)) return first + r;
  }
  return -1;
}

class Walker {
 public:
  Walker(const std::string& base, SetVisitor& visitor, int workers)
      : m_visitor(visitor), m_workers(workers), m_order(base) {
    m_path.Begin(base.c_str());
  }

  SetWalk Run() {
    int place = 1;
    for (;;) {
      VolumeReport report;
      report.place = place;
      report.path = PathOf(place);
      const Next next = WalkVolume(report);
      m_result.volumes.push_back(report);
      if (m_result.stopped || next == Next::kEnd) break;
      if (next == Next::kLookAhead) {
        const int found = LookAhead(place);
        if (found == 0) break;
        place = found;
      } else {
        m_path.Advance(place);
        ++place;
      }
    }
    if (!m_result.stopped && m_result.streamComplete && m_result.totalKnown &&
        m_result.expandedBytes != m_result.totalSize) {
      SetProblem p = ProblemAt(m_result.volumes.front(), SetProblemKind::kTotalSizeMismatch, 8);
      p.setSizeAtLeast = static_cast<int>(m_result.volumes.size());
      p.setSizeKnown = true;
      p.detail = "the volumes expand to " + Num(m_result.expandedBytes) + " bytes, but the headers' TotalSize is " +
                 Num(m_result.totalSize);
      Report(p);
    }
    return m_result;
  }

 private:
  enum class Next { kFollowing, kLookAhead, kEnd };

  // The file read as the volume at place: the one the headers put there, or
  // the default name (m_path is at place).
  std::string PathOf(int place) const {
    const std::string* path = m_order.PathFor(place);
    if (!path) return m_path.c_str();
    return path->empty() ? m_order.NameOf(place) : *path;
  }
  // Why no file is read for place: its own name is missing, or the file
  // of that name was read as another volume.
  std::string MissingDetail(int place, const std::string& otherwise) const {
    const std::string* path = m_order.PathFor(place);
    if (!path || !path->empty()) return otherwise;
    const int read = m_order.PlaceRead(m_order.NameOf(place));
    if (read == 0 || read == place) return otherwise;
    return "no file holds this volume: the file of this name holds volume " + Num(read) +
           ", as its header says, and was read in that place";
  }
  bool Present(int place) const {
    const std::string* path = m_order.PathFor(place);
    if (!path) return platform::Exists(m_path.c_str());
    return !path->empty();
  }

  // The set is known to hold at least place volumes, exactly place when this
  // one's header says it is the last.
  SetProblem ProblemAt(const VolumeReport& v, SetProblemKind kind, int64_t offset) const {
    SetProblem p;
    p.kind = kind;
    p.volume = v.place;
    p.path = v.path;
    p.offset = offset;
    if (v.headerComplete && v.header.MoreVolumes == 0) {
      p.setSizeAtLeast = v.place;
      p.setSizeKnown = true;
    } else {
      p.setSizeAtLeast = v.headerComplete ? v.place + 1 : v.place;
    }
    return p;
  }

  bool Report(const SetProblem& p) {
    ++m_result.problems;
    if (m_visitor.Problem(p)) return true;
    m_result.stopped = true;
    return false;
  }

  void Lose(int64_t size) {
    m_result.streamComplete = false;
    if (size == kUnknownSize) m_positionKnown = false;
    m_visitor.Lost(size);
  }

  // The size of a lost last block: what TotalSize leaves for it, when that
  // is known and fits a block.
  int64_t LastBlockSize() const {
    if (!m_positionKnown || !m_result.totalKnown) return kUnknownSize;
    const int64_t left = static_cast<int64_t>(m_result.totalSize) - m_position;
    return left >= 1 && left <= codec::kMaxBlockSize ? left : kUnknownSize;
  }

  Next WalkVolume(VolumeReport& v) {
    VolumeFile file(Present(v.place) ? v.path.c_str() : "");
    if (!file.get()) {
      v.damaged = true;
      SetProblem p = ProblemAt(v, SetProblemKind::kMissingVolume, -1);
      p.detail = MissingDetail(v.place, v.place == 1 ? "the first volume cannot be opened"
                                                     : "cannot be opened, and volume " + Num(v.place - 1) +
                                                           " says more follow");
      if (!Report(p)) return Next::kEnd;
      Lose(kUnknownSize);
      return Next::kLookAhead;
    }
    v.opened = true;
    v.fileBytes = file.size();
    Next next = ReadHeader(v, file);
    m_visitor.VolumeStarted(v);
    if (next == Next::kFollowing && !m_result.stopped) next = WalkRecords(v, file);
    m_visitor.VolumeFinished(v);
    return next;
  }

  Next ReadHeader(VolumeReport& v, VolumeFile& file) {
    if (!ReadVolumeHeader(file.get(), &v.header)) {
      v.damaged = true;
      SetProblem p = ProblemAt(v, SetProblemKind::kCutHeader, 0);
      p.detail = "the file holds " + Num(v.fileBytes) + " bytes, a volume header needs " + Num(kVolumeHeaderSize);
      if (!Report(p)) return Next::kEnd;
      Lose(kUnknownSize);
      return Next::kLookAhead;
    }
    v.headerComplete = true;
    if (m_order.PathFor(v.place) && v.path != m_order.NameOf(v.place)) {
      SetProblem p = ProblemAt(v, SetProblemKind::kVolumeMoved, 4);
      p.detail = "the file named for volume " + Num(m_order.PlaceNamed(v.path)) + " holds volume " + Num(v.place) +
                 " (its header's VolumeNumber): read as volume " + Num(v.place);
      if (!Report(p)) return Next::kEnd;
    }
    if (VolumeHeader rebuilt{}; m_order.Rebuilt(v.place, &rebuilt)) {
      v.damaged = true;
      const std::string was = "the header (MoreVolumes " + Num(v.header.MoreVolumes) + ", VolumeNumber " +
                              Num(v.header.VolumeNumber) + ", TotalSize " + Num(v.header.TotalSize) + ")";
      v.header = rebuilt;
      SetProblem p = ProblemAt(v, SetProblemKind::kHeaderRebuilt, 0);
      p.detail = was + " names no volume of the set: read as volume " + Num(v.place) + " with the TotalSize " +
                 Num(rebuilt.TotalSize) + " of the set's other headers";
      if (!Report(p)) return Next::kEnd;
    }
    if (!m_result.totalKnown) {
      m_result.totalKnown = true;
      m_result.totalSize = v.header.TotalSize;
    } else if (v.header.TotalSize != m_result.totalSize) {
      v.damaged = true;
      SetProblem p = ProblemAt(v, SetProblemKind::kTotalSizeDiffers, 8);
      p.detail = "TotalSize " + Num(v.header.TotalSize) + " differs from " + Num(m_result.totalSize) +
                 " in the first volume's header: a volume of another set?";
      if (!Report(p)) return Next::kEnd;
    }
    if (v.header.VolumeNumber != v.place) {
      v.damaged = true;
      SetProblem p = ProblemAt(v, SetProblemKind::kWrongVolumeNumber, 4);
      p.detail = "the header's VolumeNumber is " + Num(v.header.VolumeNumber) + ", not " + Num(v.place);
      if (!Report(p)) return Next::kEnd;
    }
    return Next::kFollowing;
  }

  Next AfterVolume(const VolumeReport& v) const {
    return v.header.MoreVolumes != 0 ? Next::kFollowing : Next::kEnd;
  }

  // The rest of the volume cannot be read: its blocks are lost, how many is
  // unknown. The next volume is looked for as the header says.
  // In the set's last volume the lost rest is what TotalSize leaves.
  Next LoseRest(VolumeReport& v, const SetProblem& p) {
    v.damaged = true;
    if (!Report(p)) return Next::kEnd;
    const int64_t left = m_result.totalKnown ? m_result.totalSize - m_position : -1;
    if (v.header.MoreVolumes == 0 && m_positionKnown && left >= 0) {
      if (left > 0) Lose(left);
      m_position += left;
    } else {
      Lose(kUnknownSize);
    }
    return AfterVolume(v);
  }

  // Reads and checks the records of a volume, one block each. A record that
  // cannot be had ends the volume's stream; its problem is reported by the
  // walk once every block before it has been taken (LoseRest). May run on
  // a thread of its own: it reads the file and the volume's header only.
  class RecordReader final : public pipeline::Source {
   public:
    RecordReader(const Walker& walker, const VolumeReport& v, VolumeFile& file)
        : m_walker(walker), m_v(v), m_file(file) {}

    int Next(pipeline::Block& block) override {
      const int64_t at = m_file.at();
      const int64_t left = m_file.size() - at;
      if (left <= 0) return pipeline::kStreamEnd;
      int32_t length = 0;
      switch (ReadBlockRecord(m_file.get(), block.input, &length)) {
        case RecordRead::kRecord: break;
        case RecordRead::kEnd: return pipeline::kStreamEnd;
        case RecordRead::kCutLength:
          return Fail(SetProblemKind::kCutRecord, at,
                      "the file ends " + Num(left) + " bytes into a record's 4-byte Length");
        case RecordRead::kLengthUnreadable:
          return Fail(SetProblemKind::kReadError, at, "the record's Length cannot be read");
        case RecordRead::kBadLength:
          return Fail(SetProblemKind::kBadRecordLength, at,
                      "bad record length " + Num(length) + " (a record holds 1 to " +
                          Num(codec::kMaxCompressedSize) + " bytes)");
        case RecordRead::kCutData:
          return Fail(SetProblemKind::kCutRecord, at,
                      "record of " + Num(length) + " bytes cut short: the file ends " + Num(left - 4) +
                          " bytes into its data");
        case RecordRead::kDataUnreadable:
          return Fail(SetProblemKind::kReadError, at, "the record's data cannot be read");
      }
      block.inputLength = length;
      return pipeline::kBlockReady;
    }

    const SetProblem& problem() const { return m_problem; }

   private:
    int Fail(SetProblemKind kind, int64_t at, std::string detail) {
      m_problem = m_walker.ProblemAt(m_v, kind, at);
      m_problem.detail = std::move(detail);
      return -1;
    }

    const Walker& m_walker;
    const VolumeReport& m_v;
    VolumeFile& m_file;
    SetProblem m_problem;
  };

  // Takes the expanded blocks in stream order, on the calling thread: a block
  // that cannot be decoded, or a short one before the set's last, is
  // reported and lost; the others go to the visitor. Fails (the walk ends)
  // when the visitor stops at a problem.
  class DecodedBlocks final : public pipeline::Sink {
   public:
    DecodedBlocks(Walker& walker, VolumeReport& v, int64_t fileSize, int64_t firstAt)
        : m_walker(walker), m_v(v), m_fileSize(fileSize), m_at(firstAt) {}

    int Consume(const pipeline::Block& block) override {
      const int64_t at = m_at;
      m_at += 4 + block.inputLength;
      const bool last = m_at == m_fileSize && m_v.header.MoreVolumes == 0;
      const int expanded = block.outputLength;
      if (expanded < 0 || (!last && expanded != codec::kMaxBlockSize)) {
        m_v.damaged = true;
        SetProblem p =
            m_walker.ProblemAt(m_v, expanded < 0 ? SetProblemKind::kUndecodableBlock : SetProblemKind::kShortBlock, at);
        p.detail = expanded < 0 ? "the block of record " + Num(m_v.records + 1) + " cannot be decoded"
                                : "the block of record " + Num(m_v.records + 1) + " expands to " + Num(expanded) +
                                      " bytes; every block but the set's last holds " + Num(codec::kMaxBlockSize);
        if (!m_walker.Report(p)) return -1;
        const int64_t lost = last ? m_walker.LastBlockSize() : codec::kMaxBlockSize;
        m_walker.Lose(lost);
        if (lost != kUnknownSize) m_walker.m_position += lost;
        return 0;
      }
      ++m_v.records;
      m_v.expandedBytes += expanded;
      m_walker.m_result.expandedBytes += expanded;
      m_walker.m_position += expanded;
      m_walker.m_visitor.Block(block.output, expanded);
      return 0;
    }

   private:
    Walker& m_walker;
    VolumeReport& m_v;
    int64_t m_fileSize;
    int64_t m_at;  // in the file, of the record being taken
  };

  // The records through the block pipeline (m_workers expanders; one keeps
  // everything on the calling thread). The codec's result goes to the walk
  // as it is, which reports a block that cannot be decoded and goes on.
  Next WalkRecords(VolumeReport& v, VolumeFile& file) {
    for (;;) {
      RecordReader reader(*this, v, file);
      DecodedBlocks blocks(*this, v, file.size(), file.at());
      std::vector<BlockExpander> expanders(static_cast<size_t>(std::max(m_workers, 1)),
                                           BlockExpander(BlockExpander::Undecodable::kPassedOn));
      std::vector<pipeline::Worker*> workers;
      for (BlockExpander& expander : expanders) workers.push_back(&expander);
      pipeline::Config config;
      config.inputCapacity = codec::kMaxCompressedSize;
      config.outputCapacity = codec::kMaxBlockSize;
      const pipeline::Outcome outcome =
          pipeline::Run(config, reader, workers.data(), static_cast<int>(workers.size()), blocks);
      if (outcome.stage == pipeline::Stage::kSink) return Next::kEnd;
      if (outcome.stage != pipeline::Stage::kSource) return AfterVolume(v);
      // A Length no record has: the records after it are looked for.
      SetProblem p = reader.problem();
      const int64_t next =
          p.kind == SetProblemKind::kBadRecordLength ? FindNextRecord(file.get(), p.offset, file.size()) : -1;
      if (next < 0) return LoseRest(v, p);
      v.damaged = true;
      p.detail += "; the records from offset " + Num(next) + " on are read, what lies before is lost";
      if (!Report(p)) return Next::kEnd;
      Lose(kUnknownSize);
      if (std::fseek(file.get(), static_cast<long>(next), SEEK_SET) != 0) return Next::kEnd;
    }
  }

  // After a volume that is missing or whose header is cut: the next of the
  // following names that exists, or 0.
  int LookAhead(int place) {
    std::vector<VolumeReport> skipped;
    for (int step = 1; step <= kMissingVolumeLookahead; ++step) {
      m_path.Advance(place);
      ++place;
      if (Present(place)) {
        for (const VolumeReport& missing : skipped) {
          m_result.volumes.push_back(missing);
          SetProblem p = ProblemAt(missing, SetProblemKind::kMissingVolume, -1);
          p.detail = MissingDetail(missing.place, "cannot be opened, and a later volume of the set exists");
          if (!Report(p)) return 0;
        }
        return place;
      }
      VolumeReport missing;
      missing.place = place;
      missing.path = PathOf(place);
      missing.damaged = true;
      skipped.push_back(missing);
    }
    return 0;
  }

  SetVisitor& m_visitor;
  int m_workers;
  VolumeOrder m_order;
  VolumePath m_path;  // the default name of the place being walked
  SetWalk m_result;
  int64_t m_position = 0;       // stream offset of the next block, while known
  bool m_positionKnown = true;  // false after a loss of unknown size
};

}  // namespace

const char* ProblemKindName(SetProblemKind kind) {
  switch (kind) {
    case SetProblemKind::kMissingVolume: return "missing_volume";
    case SetProblemKind::kCutHeader: return "cut_header";
    case SetProblemKind::kWrongVolumeNumber: return "wrong_volume_number";
    case SetProblemKind::kTotalSizeDiffers: return "total_size_differs";
    case SetProblemKind::kBadRecordLength: return "bad_record_length";
    case SetProblemKind::kCutRecord: return "cut_record";
    case SetProblemKind::kUndecodableBlock: return "undecodable_block";
    case SetProblemKind::kShortBlock: return "short_block";
    case SetProblemKind::kReadError: return "read_error";
    case SetProblemKind::kTotalSizeMismatch: return "total_size_mismatch";
    case SetProblemKind::kBundleEntryCut: return "bundle_entry_cut";
    case SetProblemKind::kVolumeMoved: return "volume_moved";
    case SetProblemKind::kHeaderRebuilt: return "header_rebuilt";
  }
  return "unknown";
}

std::string DescribeProblem(const SetProblem& p) {
  std::string text;
  if (p.volume > 0) {
    text = p.path + " (volume " + Num(p.volume) + (p.setSizeKnown ? " of " : " of at least ") +
           Num(p.setSizeAtLeast) + ")";
    if (p.offset >= 0) text += ", offset " + Num(p.offset);
  } else {
    text = "stream";
    if (p.offset >= 0) text += " offset " + Num(p.offset);
    if (!p.path.empty()) text += " (in " + p.path + ")";
  }
  return text + ": " + p.detail;
}

std::vector<std::string> VolumeFilesInOrder(const std::string& base) {
  const VolumeOrder order(base);
  std::vector<std::string> files;
  for (int place = 1; place <= order.count(); ++place) files.push_back(*order.PathFor(place));
  return files;
}

std::vector<PlacedVolume> VolumesInOrder(const std::string& base) {
  const VolumeOrder order(base);
  std::vector<PlacedVolume> volumes;
  for (int place = 1; place <= order.count(); ++place) {
    volumes.push_back({order.NameOf(place), *order.PathFor(place), order.HeaderNames(place)});
  }
  return volumes;
}

SetWalk WalkSet(const std::string& base, SetVisitor& visitor, int workers) {
  return Walker(base, visitor, workers).Run();
}

}  // namespace vamor
