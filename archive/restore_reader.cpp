// VamorUnZip: the records of the set (RecordSource), each expanded
// (BlockExpander) into the target file, the bundle in directory mode, through
// the block pipeline; in directory mode the bundle is then unpacked into the
// target directory. VamorUnZipStream: the same road into the caller's sink.

#include <cstdio>
#include <optional>

#include "archive/restore_reader.h"
#include "archive/block_stages.h"
#include "archive/bundle_unpack.h"
#include "archive/bundle_format.h"
#include "archive/byte_stream.h"
#include "archive/failure_report.h"
#include "archive/record_source.h"
#include "archive/result_codes.h"
#include "archive/stream_buffer.h"
#include "platform/fs.h"

namespace vamor {
namespace {

// Closes the window of one restore, however the reading of the volumes
// ends, if it is still open.
struct RestoreWindow {
  explicit RestoreWindow(ProgressUi& ui) : progress(ui) {}
  RestoreWindow(const RestoreWindow&) = delete;
  RestoreWindow& operator=(const RestoreWindow&) = delete;
  ~RestoreWindow() {
    if (open) progress.Close();
  }

  ProgressUi& progress;
  bool open = false;
};

ProgressFigures RestoreFigures(const RestoreState& s, const RecordSource& records) {
  ProgressFigures figures;
  figures.bytesDone = s.bytesRestored;
  figures.bytesTotal = records.totalSize();
  figures.volume = records.volumeNumber();
  figures.lastVolume = s.bytesRestored > 0 && records.moreVolumes() == 0;
  return figures;
}

// A failure of the restore outside the volumes (path: the target's, or
// null for the caller's sink).
int FailTarget(const ArchiveContext& context, FailureStage stage, int result, const char* path, int systemError) {
  return ReportRestore(context, MakeFailure(Direction::kRestore, stage, result, 0, path, systemError));
}

// The target as the pipeline's sink: every expanded block written, counted
// and shown; bytes that do not all reach the target mean a full disk. It
// keeps the place of the next record in its volume, so that a block that
// cannot be expanded is named by volume, record and offset.
class RestoredBytes final : public pipeline::Sink {
 public:
  RestoredBytes(const ArchiveContext& context, const RecordSource& records, ByteSink& target)
      : m_context(context), m_records(records), m_target(target) {}
  int Consume(const pipeline::Block& block) override {
    RestoreState& s = m_context.storage.restore;
    Place();
    ++m_record;
    m_offset += 4 + block.inputLength;
    errno = 0;
    if (!m_target.Write(block.output, static_cast<size_t>(block.outputLength))) {
      return FailTarget(m_context, FailureStage::kWriteTarget, kResultDiskFull, nullptr, errno);
    }
    s.bytesRestored += static_cast<uint32_t>(block.outputLength);
    ShowProgress(m_context.progress, RestoreFigures(s, m_records), s.bytesRestored, m_records.totalSize());
    return kResultOk;
  }

  // The record after the last one taken: the one a worker failed on.
  Failure FailedBlock() {
    Place();
    Failure failure = m_records.FailureHere(FailureStage::kExpandBlock, kResultBadVolume, 0);
    failure.record = m_record + 1;
    failure.offset = m_offset;
    return failure;
  }

 private:
  // A volume begun since the last record starts the count again.
  void Place() {
    if (m_volume == m_records.volumeNumber()) return;
    m_volume = m_records.volumeNumber();
    m_record = 0;
    m_offset = kVolumeHeaderSize;
  }

  const ArchiveContext& m_context;
  const RecordSource& m_records;
  ByteSink& m_target;
  int m_volume = 0;
  int m_record = 0;
  int64_t m_offset = kVolumeHeaderSize;
};

// A record or a token stream not in the archive's format means a volume
// not in that format.
int ReadRecords(const ArchiveContext& context, RecordSource& records, ByteSink& target) {
  const BlockRoad road(context, true);
  const BlockWorkers expanders(nullptr, context.workers);
  RecordBlocks blocks(records);
  RestoredBytes sink(context, records, target);
  const pipeline::Outcome outcome = road.Run(blocks, expanders, sink);
  if (outcome.stage == pipeline::Stage::kWorker) return ReportRestore(context, sink.FailedBlock());
  if (outcome.stage == pipeline::Stage::kSource && blocks.badRecord()) {
    return ReportRestore(context, records.pendingFailure());
  }
  return outcome.code;
}

// Where one restore puts the stream. Open comes once the first header was
// read, Finish once the stream was read whole and held to TotalSize; each
// returns 0, or a result code after its failure was told.
class StreamTarget {
 public:
  virtual ~StreamTarget() = default;
  virtual int Open(ByteSink** sink, uint32_t totalSize) = 0;
  virtual int Finish() = 0;
};

// The volumes of the set read into target, the window open from the first
// volume's opening to the end.
int ReadSetInto(const ArchiveContext& context, const char* archiveBase, const char* label, StreamTarget& target) {
  RestoreState& s = context.storage.restore;
  // Nothing of an earlier call shows in this one's figures or failure.
  s.bytesRestored = 0;
  s.failure = Failure{};

  RestoreWindow window(context.progress);
  RecordSource records(context, archiveBase);
  const int opened = records.OpenFirstVolume();
  if (opened != kResultOk) return opened;

  context.progress.Open(label);
  window.open = true;
  context.progress.Figures(RestoreFigures(s, records));
  context.progress.Percent(0);

  const int header = records.ReadHeader();
  if (header != kResultOk) return header;

  ByteSink* sink = nullptr;
  const int targetOpened = target.Open(&sink, static_cast<uint32_t>(records.totalSize()));
  if (targetOpened != kResultOk) return targetOpened;

  const int read = ReadRecords(context, records, *sink);
  if (read != kResultOk) return read;

  records.Close();
  // A set that ends early (a last volume cut at a record boundary, or one
  // that says it is the last too soon) gives fewer bytes than its headers
  // promise. Compared as unsigned, so that a stream of 2 to 4 GiB restores.
  if (s.bytesRestored != static_cast<uint32_t>(records.totalSize())) {
    // Named by the last volume read, the one that ended the set.
    Failure failure = records.FailureHere(FailureStage::kShortStream, kResultBadVolume, 0);
    failure.expected = static_cast<uint32_t>(records.totalSize());
    failure.found = s.bytesRestored;
    return ReportRestore(context, failure);
  }
  const int finished = target.Finish();
  if (finished != kResultOk) return finished;
  context.progress.Close();
  window.open = false;
  return kResultOk;
}

// VamorUnZip's target: the file, or the bundle in directory mode. After 0
// in directory mode, file holds the bundle, expanded whole, walked whole and
// still held. After a failure it is closed (after the window) and left in
// place.
class FileTarget final : public StreamTarget {
 public:
  FileTarget(const ArchiveContext& context, const char* targetPath, int mode, StreamBuffer& buffer)
      : m_context(context), m_mode(mode), m_path(targetPath), m_buffer(buffer) {
    // Without a usable temporary directory there is no bundle to restore
    // into; that shows when the target file is to be created.
    if (mode == 1) {
      RestoreState& s = context.storage.restore;
      m_haveTarget = GetBundlePath(s.bundlePath);
      m_path = s.bundlePath;
    }
  }

  int Open(ByteSink** sink, uint32_t) override {
    if (m_mode == 0 && platform::Exists(m_path) && !m_context.events.Overwrite(ExistingFile::kRestoreTarget, m_path)) {
      return FailTarget(m_context, FailureStage::kDeclined, kResultDeclined, m_path, 0);
    }
    // No block is expanded without an open target.
    errno = 0;
    if (m_haveTarget) {
      file.reset(m_mode == 1 ? platform::OpenTempWrite(m_path) : platform::OpenWrite(m_path));
      m_buffer.Attach(file.get());
    }
    if (!file) return FailTarget(m_context, FailureStage::kCreateTarget, kResultTargetNotCreated, m_path, errno);
    m_sink.emplace(file.get());
    *sink = &*m_sink;
    return kResultOk;
  }

  int Finish() override {
    if (m_mode == 1) {
      // The bundle stays held until it has been unpacked; its last bytes
      // reach the disk here. A stream that is no bundle, or one whose
      // entries do not end at its end, would empty the target directory for
      // files it cannot give back whole.
      errno = 0;
      if (std::fflush(file.get()) != 0) {
        return FailTarget(m_context, FailureStage::kWriteTarget, kResultDiskFull, m_path, errno);
      }
      if (!BundleWalksWhole(file.get(), m_context.storage.restore.bytesRestored)) {
        return FailTarget(m_context, FailureStage::kNotABundle, kResultBadVolume, m_path, 0);
      }
    } else {
      // The target's last bytes reach the disk only on closing.
      errno = 0;
      if (!platform::CloseFile(file)) {
        return FailTarget(m_context, FailureStage::kWriteTarget, kResultDiskFull, m_path, errno);
      }
    }
    return kResultOk;
  }

  platform::File file;  // after m_buffer's owner, before the sink

 private:
  const ArchiveContext& m_context;
  int m_mode;
  const char* m_path;
  bool m_haveTarget = true;
  StreamBuffer& m_buffer;  // the caller's: outlives the target, and the bundle handed on
  std::optional<FileSink> m_sink;
};

// The caller's sink, told the stream's size before its first byte and its
// end after the last, failing as the target file would.
class CallerSink final : public StreamTarget {
 public:
  CallerSink(const ArchiveContext& context, RestoreSink& sink) : m_context(context), m_sink(sink) {}
  int Open(ByteSink** sink, uint32_t totalSize) override {
    errno = 0;
    if (!m_sink.StreamBegins(totalSize)) {
      return FailTarget(m_context, FailureStage::kCreateTarget, kResultTargetNotCreated, nullptr, errno);
    }
    *sink = &m_sink;
    return kResultOk;
  }
  int Finish() override {
    errno = 0;
    if (m_sink.StreamEnds()) return kResultOk;
    return FailTarget(m_context, FailureStage::kWriteTarget, kResultDiskFull, nullptr, errno);
  }

 private:
  const ArchiveContext& m_context;
  RestoreSink& m_sink;
};

}  // namespace

int VamorUnZip(const ArchiveContext& context, const char* archiveBase, const char* targetPath, const char* label,
               int mode) {
  if (!archiveBase) archiveBase = "";
  if (!targetPath) targetPath = "";
  StreamBuffer buffer(context.streamBuffer);  // outlives the bundle
  FileTarget target(context, targetPath, mode, buffer);
  const int restored = ReadSetInto(context, archiveBase, label ? label : "", target);
  if (restored != kResultOk || mode != 1) return restored;
  // The window is gone before the bundle is unpacked.
  RestoreState& s = context.storage.restore;
  const int unpacked = UnpackOpenBundle(targetPath, target.file.get(), s.copyBuffer);
  if (unpacked == kResultOk) {
    platform::RemoveTempFile(target.file.release(), s.bundlePath);
    return kResultOk;
  }
  const FailureStage stage = unpacked == kResultBundleNotOpened ? FailureStage::kOpenBundle : FailureStage::kUnpackEntry;
  return FailTarget(context, stage, unpacked, unpacked == kResultBundleNotOpened ? s.bundlePath : targetPath, 0);
}

int VamorUnZipStream(const ArchiveContext& context, const char* archiveBase, RestoreSink& sink, const char* label) {
  CallerSink target(context, sink);
  return ReadSetInto(context, archiveBase ? archiveBase : "", label ? label : "", target);
}

}  // namespace vamor
