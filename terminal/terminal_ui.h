// Message boxes and the progress window on a terminal. Messages go to
// stderr as "vamor: CAPTION: TEXT" in the terminal's encoding; questions are
// answered by --yes / --no when given, otherwise on the terminal when stdin is
// one, and otherwise with No (Cancel). The progress bar is drawn only when
// stderr is a terminal.
#pragma once

#include "platform/ui.h"

namespace vamor::cli {

enum class PresetAnswer { kNone, kYes, kNo };

class TerminalUi final : public MessageSink, public ProgressUi {
 public:
  explicit TerminalUi(PresetAnswer preset);
  ~TerminalUi() override;
  TerminalUi(const TerminalUi&) = delete;
  TerminalUi& operator=(const TerminalUi&) = delete;

  int Show(const char* text, const char* caption, unsigned style) override;
  void Open(const char* label) override;
  void Percent(int percent) override;
  void Close() override;

 private:
  // Ends the bar's line so that a message starts on a line of its own.
  void BreakBarLine();
  int AnswerFromTerminal(unsigned buttons);
  int AnswerWithoutTerminal(unsigned buttons) const;

  PresetAnswer m_preset;
  bool m_stdinIsTerminal;
  bool m_stderrIsTerminal;
  bool m_barOnLine = false;
  int m_lastPercent = -1;
};

}  // namespace vamor::cli
