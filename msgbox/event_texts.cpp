/*
 * Maps each core event to a finished BoxText, returned by value. Failures go first by direction
 * and then by stage; several stages share one text, and a stage without a case gives a box that is
 * not shown. Prompts are formatted in a local buffer, which is copied into the string before the
 * function returns.
 */
#include "msgbox/event_texts.h"

#include <cstdio>
#include <utility>

namespace vamor {
namespace {

constexpr const char* kInformation = "信息";
constexpr const char* kError = "错误";
constexpr const char* kQuestion = "问题";

BoxText Notice(std::string text) { return {true, std::move(text), kInformation, kMbOk | kMbIconInformation | kMbTaskModal}; }
BoxText ErrorBox(std::string text) { return {true, std::move(text), kError, kMbOk | kMbIconError | kMbTaskModal}; }
// The member defaults leave shown false, which MessageBoxEvents::Failed tests before it calls the
// sink.
BoxText Nothing() { return {}; }

// The writer's two full-disk texts end in an ASCII "!", the reader's in a
// full-width "！"; each as the DLL has always shown it.
BoxText BackupFailure(const Failure& f) {
  switch (f.stage) {
    case FailureStage::kReadSource:
    case FailureStage::kSourceChanged: return Notice("要备份文件不存在!");
    // Only the first volume gets the cannot-create text; from volume 2 on the same stage reports
    // disk trouble. Both are notices, unlike the write failures below.
    case FailureStage::kCreateVolume: return Notice(f.volume <= 1 ? "无法生成文件!" : "磁盘出现问题!");
    case FailureStage::kWriteVolume:
    case FailureStage::kCloseVolume: return ErrorBox("磁盘空间不够!");
    default: return Nothing();
  }
}

BoxText RestoreFailure(const Failure& f) {
  switch (f.stage) {
    case FailureStage::kOpenVolume: return ErrorBox("要恢复的文件不存在！");
    case FailureStage::kReadHeader:
    case FailureStage::kWrongVolumeNumber:
    case FailureStage::kWrongTotalSize:
    case FailureStage::kReadVolume:
    case FailureStage::kBadRecordLength:
    case FailureStage::kCutRecord:
    case FailureStage::kExpandBlock:
    case FailureStage::kShortStream:
    case FailureStage::kNotABundle: return ErrorBox("文件格式不对！");
    case FailureStage::kCreateTarget: return ErrorBox("无法生成文件！");
    case FailureStage::kWriteTarget: return ErrorBox("磁盘空间不够！");
    default: return Nothing();
  }
}

}  // namespace

BoxText PromptBox(const DiskPrompt& prompt) {
  char text[96];
  switch (prompt.direction) {
    case Direction::kBackup:
      std::snprintf(text, sizeof text, "请放入第%d张软盘进行备份...", prompt.disk);
      return Notice(text);
    case Direction::kRestore:
      // Disk 1 has its own wording, which names a backup disk; disk 2 falls through to the format
      // below and gives "请放入第2张软盘进行恢复...".
      if (prompt.disk <= 1) return Notice("请放入第1张备份软盘...");
      std::snprintf(text, sizeof text, "请放入第%d张软盘进行恢复...", prompt.disk);
      return Notice(text);
    case Direction::kDosConversion:
      break;
  }
  // "请插入" YYYY "年" MM "月第" n "张备份盘！"
  std::snprintf(text, sizeof text, "请插入%s年%s月第%d张备份盘！", prompt.year, prompt.month, prompt.disk);
  // Notice() offers only OK, so this box is built by hand. MessageBoxEvents::Disk looks for
  // kMbOkCancel in the style before it accepts a cancel.
  return {true, text, kInformation, kMbOkCancel | kMbIconInformation | kMbTaskModal};
}

BoxText OverwriteBox(ExistingFile which) {
  // Every value other than kVolume gets the question about a file being restored.
  return {true, which == ExistingFile::kVolume ? "该文件已存在，是否覆盖?" : "要恢复的文件已存在，是否覆盖?", kQuestion,
          kMbYesNo | kMbIconQuestion | kMbTaskModal};
}

BoxText FailureBox(const Failure& failure) {
  switch (failure.direction) {
    case Direction::kBackup: return BackupFailure(failure);
    case Direction::kRestore: return RestoreFailure(failure);
    case Direction::kDosConversion: break;
  }
  return Nothing();  // the conversion's failures are told by its result alone
}

}  // namespace vamor
