// The core's events while a vamor command runs. A failure is kept and worded
// by the command in one English line that names the file, the stage and the
// system's error (FailureLine); the DLL's Chinese text of it is added in
// brackets under a Chinese locale. Disk prompts, which the core gives only
// for paths on "a:", are put into English and wait for Enter on a terminal,
// where they may be cancelled; a question the core asks is answered No
// (vamor has asked its own before).
#pragma once

#include <string>

#include "platform/ui.h"

namespace vamor::cli {

class CoreEvents final : public ArchiveEvents {
 public:
  explicit CoreEvents(std::string command) : m_command(std::move(command)) {}
  PromptAnswer Disk(const DiskPrompt& prompt) override;
  bool Overwrite(ExistingFile, const char*) override { return false; }
  void Failed(const Failure& failure) override {
    m_failure = failure;
    m_failed = true;
  }

  bool failed() const { return m_failed; }
  const Failure& failure() const { return m_failure; }
  // The DLL's text of the failure, in the terminal's encoding, as " [TEXT]"
  // when the locale is Chinese and the DLL shows one; "" otherwise.
  std::string Original() const;

 private:
  std::string m_command;
  Failure m_failure;
  bool m_failed = false;
};

// The disk prompt in English: "insert disk 2 (backup of 1998-12)".
std::string DiskPromptInEnglish(const DiskPrompt& prompt);

// What went wrong, in English, without the file: "cannot be created:
// Permission denied".
std::string FailureCause(const Failure& failure);

// The one line of a failure, without the command's name: the file (shown,
// where the failure names no volume: what the user knows the target or the
// source as; or, for a volume, the volume's path as the user names it), its
// place in the set for a volume being read, the cause, and the result code.
std::string FailureLine(const Failure& failure, const std::string& shown);

// A Chinese locale (LC_MESSAGES, then LANG, begins with "zh").
bool ChineseLocale();

}  // namespace vamor::cli
