/*
 * Predicts, from volumes held in memory, what a restore returns, writes, asks and reports.
 * ModelRead moves a cursor through one volume at a time: while at least four bytes remain it
 * expands a record and appends it, otherwise the header's first field decides between the final
 * checks and the next volume. In directory mode the joined stream must also pass BundleWalksWhole.
 * A failure still returns everything gathered up to that point.
 */
#include "tests/fuzz/restore_model.h"

#include "archive/archive_state.h"
#include "archive/volume_format.h"
#include "tests/reference/reference_codec.h"

namespace vamor::fuzz {
std::vector<std::string> ArchiveVolumeNames(const std::string& base, size_t count) {
  std::vector<std::string> names{base + ".VXC"};
  while (names.size() < count) {
    std::vector<char> next(names.back().size() + 8);
    vamor::NextVolumeName(names.back().c_str(), static_cast<int>(names.size()), next.data());
    names.emplace_back(next.data());
  }
  return names;
}

bool BundleWalksWhole(const Bytes& bundle) {
  size_t at = 0;
  while (at < bundle.size()) {
    if (bundle.size() - at < 84) return false;
    const int32_t size = Le32(&bundle[at]);
    // The sign is tested before the cast, as a negative size would become a huge size_t. With 90
    // bytes left, a size of 6 fits and 7 fails.
    if (size < 0 || bundle.size() - at - 84 < static_cast<size_t>(size)) return false;
    at += 84 + static_cast<size_t>(size);
  }
  return true;
}

ReadModel ModelRead(const std::vector<Bytes>& volumes, const ReadConditions& s) {
  ReadModel m;
  auto error = [&](const char* text, int code) {
    m.messages.push_back({text, "错误"});
    m.result = code;
    return m;
  };
  if (s.floppy) m.messages.push_back({"请放入第1张备份软盘...", "信息"});
  m.percents.push_back(0);
  const Bytes* volume = &volumes[0];
  // A volume is the one expected when its header gives its place in the set
  // and, after the first, the first one's TotalSize.
  if (volume->size() < 12 || Le32(volume->data() + 4) != 1) return error("文件格式不对！", -2);
  int32_t more = Le32(volume->data());
  const int32_t total = Le32(volume->data() + 8);
  if (s.existingTarget) {
    m.messages.push_back({"要恢复的文件已存在，是否覆盖?", "问题"});
    if (s.answer == kIdNo) {
      m.result = -4;
      return m;
    }
  }
  if (s.targetRefused) return error("无法生成文件！", -5);
  // From here the target counts as created: an empty value, unlike nullopt, even if the first
  // record is refused.
  m.written = Bytes();
  uint32_t restored = 0;
  size_t at = 12;
  for (size_t index = 0;;) {
    // One to three leftover bytes are too few for a length and end the volume without an error.
    if (volume->size() - at >= 4) {
      const int32_t length = Le32(volume->data() + at);
      at += 4;
      if (length <= 0 || length > 4162 || volume->size() - at < static_cast<size_t>(length)) {
        return error("文件格式不对！", -2);
      }
      const auto block = vamor::reference::Expand(Bytes(volume->begin() + static_cast<long>(at),
                                                volume->begin() + static_cast<long>(at) + length));
      at += static_cast<size_t>(length);
      if (!block) return error("文件格式不对！", -2);
      m.written->insert(m.written->end(), block->begin(), block->end());
      restored += static_cast<uint32_t>(block->size());
      m.percents.push_back(vamor::ProgressPercent(restored, total));
      continue;
    }
    if (more == 0) {
      if (restored != static_cast<uint32_t>(total)) return error("文件格式不对！", -2);
      if (s.directory && !BundleWalksWhole(*m.written)) return error("文件格式不对！", -2);
      return m;
    }
    ++index;
    if (s.floppy) {
      m.messages.push_back({"请放入第" + std::to_string(index + 1) + "张软盘进行恢复...", "信息"});
    }
    // Comes after the disk prompt, so a missing volume is still asked for first. index counts from
    // 0: index 1 must carry number 2.
    if (index >= volumes.size()) return error("要恢复的文件不存在！", -1);
    volume = &volumes[index];
    if (volume->size() < 12 || Le32(volume->data() + 4) != static_cast<int32_t>(index + 1) ||
        Le32(volume->data() + 8) != total) {
      return error("文件格式不对！", -2);
    }
    more = Le32(volume->data());
    at = 12;
  }
}

}  // namespace vamor::fuzz
