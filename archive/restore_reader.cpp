// VamorUnZip: the records of the set (RecordSource), each expanded
// (BlockExpander) into the target file, the bundle in directory mode, through
// the block pipeline; in directory mode the bundle is then unpacked into the
// target directory. VamorUnZipStream: the same road into the caller's sink.
#include "archive/restore_stream.h"

#include <cstdio>
#include <optional>

#include "archive/backup.h"
#include "archive/backup_messages.h"
#include "archive/block_road.h"
#include "archive/bundle.h"
#include "archive/bundle_format.h"
#include "archive/byte_stream.h"
#include "archive/record_source.h"
#include "archive/result_codes.h"
#include "archive/stream_buffer.h"
#include "platform/fs.h"

namespace vamor {
namespace {

constexpr const char* kBadFormat = "文件格式不对！";
constexpr const char* kDiskFull = "磁盘空间不够！";
constexpr const char* kTargetNotCreated = "无法生成文件！";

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

ProgressFigures RestoreFigures(const ArchiveState& s) {
  ProgressFigures figures;
  figures.bytesDone = s.bytesRestored;
  figures.bytesTotal = s.totalSize;
  figures.volume = s.volumeNumber;
  figures.lastVolume = s.bytesRestored > 0 && s.moreVolumes == 0;
  return figures;
}

// The target as the pipeline's sink: every expanded block written, counted
// and shown; bytes that do not all reach the target mean a full disk.
class RestoredBytes final : public pipeline::Sink {
 public:
  RestoredBytes(const ArchiveContext& context, ByteSink& target) : m_context(context), m_target(target) {}
  int Consume(const pipeline::Block& block) override {
    ArchiveState& s = m_context.storage.state;
    if (!m_target.Write(block.output, static_cast<size_t>(block.outputLength))) {
      ShowError(m_context.messages, kDiskFull);
      return kResultDiskFull;
    }
    s.bytesRestored += static_cast<uint32_t>(block.outputLength);
    ShowProgress(m_context.progress, RestoreFigures(s), s.bytesRestored, s.totalSize);
    return kResultOk;
  }

 private:
  const ArchiveContext& m_context;
  ByteSink& m_target;
};

// A record or a token stream not in the archive's format means a volume
// not in that format.
int ReadRecords(const ArchiveContext& context, RecordSource& records, ByteSink& target) {
  const BlockRoad road(context, true);
  const BlockWorkers expanders(nullptr, context.workers);
  RecordBlocks blocks(records);
  RestoredBytes sink(context, target);
  const pipeline::Outcome outcome = road.Run(blocks, expanders, sink);
  if (outcome.stage == pipeline::Stage::kWorker || (outcome.stage == pipeline::Stage::kSource && blocks.badRecord())) {
    ShowError(context.messages, kBadFormat);
  }
  return outcome.code;
}

// Where one restore puts the stream. Open comes once the first header was
// read, Finish once the stream was read whole and held to TotalSize; each
// returns 0, or a result code after its message.
class StreamTarget {
 public:
  virtual ~StreamTarget() = default;
  virtual int Open(ByteSink** sink) = 0;
  virtual int Finish() = 0;
};

// The volumes of the set read into target, the window open from the first
// volume's opening to the end.
int ReadSetInto(const ArchiveContext& context, const char* archiveBase, const char* label, StreamTarget& target) {
  ArchiveState& s = context.storage.state;
  s.bytesRestored = 0;
  s.volumeNumber = 1;
  // Nothing of an earlier call shows in this one's figures.
  s.totalSize = 0;
  s.moreVolumes = 0;

  RestoreWindow window(context.progress);
  RecordSource records(context);
  const int opened = records.OpenFirstVolume(archiveBase);
  if (opened != kResultOk) return opened;

  context.progress.Open(label);
  window.open = true;
  context.progress.Figures(RestoreFigures(s));
  context.progress.Percent(0);

  const int header = records.ReadHeader();
  if (header != kResultOk) return header;

  ByteSink* sink = nullptr;
  const int targetOpened = target.Open(&sink);
  if (targetOpened != kResultOk) return targetOpened;

  const int read = ReadRecords(context, records, *sink);
  if (read != kResultOk) return read;

  records.Close();
  // A set that ends early (a last volume cut at a record boundary, or one
  // that says it is the last too soon) gives fewer bytes than its headers
  // promise. Compared as unsigned, so that a stream of 2 to 4 GiB restores.
  if (s.bytesRestored != static_cast<uint32_t>(s.totalSize)) {
    ShowError(context.messages, kBadFormat);
    return kResultBadVolume;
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
      ArchiveState& s = context.storage.state;
      m_haveTarget = GetBundlePath(s.bundlePath);
      m_path = s.bundlePath;
    }
  }

  int Open(ByteSink** sink) override {
    if (m_mode == 0 && platform::Exists(m_path) &&
        !AskOverwrite(m_context.messages, "要恢复的文件已存在，是否覆盖?")) {
      return kResultDeclined;
    }
    // No block is expanded without an open target.
    if (m_haveTarget) {
      file.reset(m_mode == 1 ? platform::OpenTempWrite(m_path) : platform::OpenWrite(m_path));
      m_buffer.Attach(file.get());
    }
    if (!file) {
      ShowError(m_context.messages, kTargetNotCreated);
      return kResultTargetNotCreated;
    }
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
      if (std::fflush(file.get()) != 0) {
        ShowError(m_context.messages, kDiskFull);
        return kResultDiskFull;
      }
      if (!BundleWalksWhole(file.get(), m_context.storage.state.bytesRestored)) {
        ShowError(m_context.messages, kBadFormat);
        return kResultBadVolume;
      }
    } else if (!platform::CloseFile(file)) {
      // The target's last bytes reach the disk only on closing.
      ShowError(m_context.messages, kDiskFull);
      return kResultDiskFull;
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
  int Open(ByteSink** sink) override {
    if (!m_sink.StreamBegins(static_cast<uint32_t>(m_context.storage.state.totalSize))) {
      ShowError(m_context.messages, kTargetNotCreated);
      return kResultTargetNotCreated;
    }
    *sink = &m_sink;
    return kResultOk;
  }
  int Finish() override {
    if (m_sink.StreamEnds()) return kResultOk;
    ShowError(m_context.messages, kDiskFull);
    return kResultDiskFull;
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
  ArchiveState& s = context.storage.state;
  const int unpacked = UnpackOpenBundle(targetPath, target.file.get(), s.copyBuffer);
  if (unpacked == kResultOk) platform::RemoveTempFile(target.file.release(), s.bundlePath);
  return unpacked;
}

int VamorUnZipStream(const ArchiveContext& context, const char* archiveBase, RestoreSink& sink, const char* label) {
  CallerSink target(context, sink);
  return ReadSetInto(context, archiveBase ? archiveBase : "", label ? label : "", target);
}

}  // namespace vamor
