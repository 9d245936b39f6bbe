#include "archive/block_stages.h"

#include <algorithm>

#include "archive/result_codes.h"

namespace vamor {
namespace {

constexpr int kBackupBlocksPerJob = 16;
constexpr int kRestoreBlocksPerJob = 16;

}  // namespace

int ChunkSource::Next(pipeline::Block& block) {
  const size_t count = m_source.Read(block.input, codec::kMaxBlockSize);
  if (count > 0) {
    block.inputLength = static_cast<int32_t>(count);
    return pipeline::kBlockReady;
  }
  // A read error is no end of the source: the archive would lack its rest.
  return m_source.Failed() ? kResultNotFound : pipeline::kStreamEnd;
}

int BlockCoder::Transform(pipeline::Block& block) {
  int coded = 0;
  if (block.input == m_state.blockBuffer) {
    // The state's own buffers: code in place, as the serial loop does.
    codec::ClearPositionTable(m_state);
    m_state.blockLength = block.inputLength;
    coded = codec::CompressBlock(m_state);
  } else {
    coded = codec::CompressToBuffer(m_state, block.input, block.inputLength, block.output);
  }
  // No chunk is empty or longer than a block, so the codec takes every one.
  if (coded < 0) return kResultBadVolume;
  block.outputLength = coded;
  return kResultOk;
}

int RecordBlocks::Next(pipeline::Block& block) {
  const int next = m_records.Next(block.input, &block.inputLength);
  if (next == kResultOk) return pipeline::kBlockReady;
  if (next == kNoMoreRecords) return pipeline::kStreamEnd;
  if (next == kVolumeEnded) return pipeline::kBarrier;
  m_badRecord = true;
  return next;
}

int RecordBlocks::Resume() { return m_records.OpenNextVolume(); }

int BlockExpander::Transform(pipeline::Block& block) {
  block.outputLength = codec::ExpandToBuffer(block.input, block.inputLength, block.output);
  return block.outputLength < 0 && m_undecodable == Undecodable::kFails ? kResultBadVolume : kResultOk;
}

BlockWorkers::BlockWorkers(codec::CodecState* firstState, int workerCount) {
  const int count = std::max(workerCount, 1);
  for (int w = 0; w < count; ++w) {
    if (firstState) {
      codec::CodecState* state = firstState;
      if (w > 0) {
        m_states.push_back(std::make_unique<codec::CodecState>());
        state = m_states.back().get();
      }
      m_workers.push_back(std::make_unique<BlockCoder>(*state));
    } else {
      m_workers.push_back(std::make_unique<BlockExpander>());
    }
    m_pointers.push_back(m_workers.back().get());
  }
}

BlockRoad::BlockRoad(const ArchiveContext& context, bool restoring) {
  // Backup: a chunk in, a coded block out. Restore: the other way round.
  config.inputCapacity = restoring ? codec::kMaxCompressedSize : codec::kMaxBlockSize;
  config.outputCapacity = restoring ? codec::kMaxBlockSize : codec::kMaxCompressedSize;
  config.observer = context.streamObserver;
  config.rawSide = restoring ? pipeline::RawSide::kOutput : pipeline::RawSide::kInput;
  // Jobs of many blocks: the reader, the workers and the sink wake one
  // another once a job, and a restore's blocks are quick to expand.
  config.blocksPerJob = restoring ? kRestoreBlocksPerJob : kBackupBlocksPerJob;
  config.jobsPerWorker = 2;
  // The restore's reader outruns the expanders: it goes on once a quarter
  // of the ring is free rather than at each job.
  if (restoring) config.refillJobs = std::max(1, context.workers / 2);
  codec::CodecState& state = context.storage.codec;
  ownBlock.input = state.blockBuffer;
  ownBlock.inputCapacity = codec::kBlockBufferSize;
  ownBlock.output = state.outputBuffer;
  ownBlock.outputCapacity = codec::kOutputBufferSize;
  config.callerBlock = &ownBlock;
}

}  // namespace vamor
