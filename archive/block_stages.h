// The stages of the backup and the restore as pipeline stages
// (pipeline/pipeline.h):
//   backup:  ChunkSource -> BlockCoder (one codec state each) -> the writer's record sink
//   restore: RecordBlocks -> BlockExpander -> the reader's byte sink
// With one worker the pipeline runs them in turn on the calling thread in
// the codec state of the call's storage, as a plain loop would; with more,
// the source reads ahead on a thread of its own and every worker codes
// whole blocks with its own state, while the sink takes the blocks in order
// on the calling thread, so volumes, prompts and percentages come exactly
// as with one.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "archive/archive_state.h"
#include "archive/byte_stream.h"
#include "archive/record_source.h"
#include "codec/codec.h"
#include "pipeline/pipeline.h"

namespace vamor {

// Chunks of up to 4096 bytes of the source. A read error ends the stream
// with kResultNotFound.
class ChunkSource final : public pipeline::Source {
 public:
  explicit ChunkSource(ByteSource& source) : m_source(source) {}
  int Next(pipeline::Block& block) override;

 private:
  ByteSource& m_source;
};

// Codes a chunk with its own codec state, from an empty position table.
class BlockCoder final : public pipeline::Worker {
 public:
  explicit BlockCoder(codec::CodecState& state) : m_state(state) {}
  int Transform(pipeline::Block& block) override;

 private:
  codec::CodecState& m_state;
};

// The records of a set; the end of a volume that has a successor is a
// barrier, after which the next volume is opened (with its disk prompt and
// messages) on the calling thread. A record not in the archive's format
// ends the stream with kResultBadVolume and no message, since the records
// may be read on another thread: badRecord() tells the caller to show it.
class RecordBlocks final : public pipeline::Source {
 public:
  explicit RecordBlocks(RecordSource& records) : m_records(records) {}
  int Next(pipeline::Block& block) override;
  int Resume() override;
  bool badRecord() const { return m_badRecord; }

 private:
  RecordSource& m_records;
  bool m_badRecord = false;
};

// Expands a record, the codec's result in outputLength. A token stream the
// codec rejects fails with kResultBadVolume (the restore), or, for a reader
// that reports such a block and goes on (the set walk), is passed on with
// the codec's negative result.
class BlockExpander final : public pipeline::Worker {
 public:
  enum class Undecodable { kFails, kPassedOn };
  explicit BlockExpander(Undecodable undecodable = Undecodable::kFails) : m_undecodable(undecodable) {}
  int Transform(pipeline::Block& block) override;

 private:
  Undecodable m_undecodable;
};

// The workers of one call: worker 0 codes in the storage's codec state, the
// others in states of their own, made for the call.
class BlockWorkers {
 public:
  // Backup: coders, the first in firstState. Restore (firstState null):
  // expanders. workerCount is held to at least 1.
  BlockWorkers(codec::CodecState* firstState, int workerCount);

  pipeline::Worker* const* data() const { return m_pointers.data(); }
  int size() const { return static_cast<int>(m_pointers.size()); }

 private:
  std::vector<std::unique_ptr<codec::CodecState>> m_states;
  std::vector<std::unique_ptr<pipeline::Worker>> m_workers;
  std::vector<pipeline::Worker*> m_pointers;
};

// The pipeline's settings for a call: block sizes, the observer, and with
// one worker the codec state's own buffers as the one block.
struct BlockRoad {
  BlockRoad(const ArchiveContext& context, bool restoring);
  BlockRoad(const BlockRoad&) = delete;
  BlockRoad& operator=(const BlockRoad&) = delete;

  pipeline::Outcome Run(pipeline::Source& source, const BlockWorkers& workers, pipeline::Sink& sink) const {
    return pipeline::Run(config, source, workers.data(), workers.size(), sink);
  }

  pipeline::Config config;
  pipeline::Block ownBlock;
};

}  // namespace vamor
