// The core's message boxes while a vamor command runs. Its texts (Chinese,
// GBK) are not printed: the command reports the result in one English line
// that names the file. Disk prompts, which the core shows only for paths on
// "a:", are put into English and wait for Enter on a terminal; a question
// the core asks is answered No (vamor has asked its own before).
#pragma once

#include <string>

#include "platform/ui.h"

namespace vamor::cli {

class CoreMessages final : public MessageSink {
 public:
  explicit CoreMessages(std::string command) : m_command(std::move(command)) {}
  int Show(const char* text, const char* caption, unsigned style) override;

  // The core's last text, in the terminal's encoding, as " [TEXT]" when the
  // locale is Chinese; "" otherwise.
  std::string Original() const;

 private:
  std::string m_command;
  std::string m_last;  // GBK
};

// The disk prompt of the backup pair or the DOS conversion in English:
// "insert disk 2 (backup of 1998-12)".
std::string DiskPromptInEnglish(const std::string& gbk);

// A Chinese locale (LC_MESSAGES, then LANG, begins with "zh").
bool ChineseLocale();

}  // namespace vamor::cli
