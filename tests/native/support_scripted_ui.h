// A scripted stand-in for the message boxes and the progress window: it
// records every message (text, caption, style), every percentage and the
// order of everything, and answers questions from a script.
#pragma once

#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "msgbox/box_events.h"
#include "msgbox/bound_ui.h"
#include "platform/ui.h"

namespace vamor::test {

struct Shown {
  std::string text;
  std::string caption;
  unsigned style = 0;
  friend bool operator==(const Shown& a, const Shown& b) {
    return a.text == b.text && a.caption == b.caption && a.style == b.style;
  }
};
void PrintTo(const Shown& shown, std::ostream* os);

// The three kinds the backup pair shows, task-modal as every box is.
Shown Notice(const char* text);    // "信息", information, OK
Shown ErrorBox(const char* text);  // "错误", error, OK
Shown Question(const char* text);  // "问题", question, Yes/No

// Binds itself as the process's message sink and progress window for its
// lifetime.
class ScriptedUi final : public MessageSink, public ProgressUi {
 public:
  ScriptedUi();
  ~ScriptedUi() override;
  ScriptedUi(const ScriptedUi&) = delete;
  ScriptedUi& operator=(const ScriptedUi&) = delete;

  // The answer to the next question (Yes/No or OK/Cancel). A question with
  // no answer left fails the test and is answered No / Cancel.
  void Answer(int answer) { m_answers.push_back(answer); }

  // Forgets what was recorded (between a backup and its restore).
  void Clear();

  // The core's events as the DLL's boxes, shown here.
  ArchiveEvents& events() { return m_events; }

  const std::vector<Shown>& messages() const { return m_messages; }
  const std::vector<int>& percents() const { return m_percents; }
  // The figures sent before each percentage (every Percent must have them).
  const std::vector<ProgressFigures>& figures() const { return m_figures; }
  // "open LABEL", "percent N", "message TEXT", "close" in the order they came.
  const std::vector<std::string>& trace() const { return m_trace; }
  int opens() const { return m_opens; }
  int closes() const { return m_closes; }
  // The window was opened once and closed once, with nothing after it.
  bool WindowOpenedAndClosed() const;

  int Show(const char* text, const char* caption, unsigned style) override;
  void Figures(const ProgressFigures& figures) override;
  void Open(const char* label) override;
  void Percent(int percent) override;
  void Close() override;

 private:
  MessageBoxEvents m_events{*this};
  std::deque<int> m_answers;
  std::vector<Shown> m_messages;
  std::vector<int> m_percents;
  std::vector<ProgressFigures> m_figures;
  bool m_figuresPending = false;
  std::vector<std::string> m_trace;
  int m_opens = 0;
  int m_closes = 0;
  bool m_open = false;
};

}  // namespace vamor::test
