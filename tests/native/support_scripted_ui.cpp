/*
 * Records what the code under test shows and answers its questions, failing the test when the
 * calls come in an impossible order. While a ScriptedUi lives it is the process's message sink and
 * progress window, so a second one alive at the same time would take over the binding. Messages
 * and window calls also go into one trace, which keeps their order relative to each other.
 */
#include "tests/native/support_scripted_ui.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace vamor::test {
namespace {

// GBK bytes are shown as escapes so that failures read the same anywhere.
std::string Escaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      // Four characters and the terminator fit in hex: byte 0xD0 comes out as \xD0.
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace

void PrintTo(const Shown& shown, std::ostream* os) {
  char style[16];
  std::snprintf(style, sizeof style, "0x%04X", shown.style);
  *os << "{\"" << Escaped(shown.text) << "\", \"" << Escaped(shown.caption) << "\", " << style << "}";
}

Shown Notice(const char* text) { return {text, "信息", kMbOk | kMbIconInformation | kMbTaskModal}; }
Shown ErrorBox(const char* text) { return {text, "错误", kMbOk | kMbIconError | kMbTaskModal}; }
Shown Question(const char* text) { return {text, "问题", kMbYesNo | kMbIconQuestion | kMbTaskModal}; }

ScriptedUi::ScriptedUi() {
  SetMessageSink(this);
  SetProgressUi(this);
}

ScriptedUi::~ScriptedUi() {
  SetMessageSink(nullptr);
  SetProgressUi(nullptr);
  // A leftover answer means that an expected question never came. EXPECT_ is used because ASSERT_
  // returns from the function, which a destructor does not allow.
  EXPECT_TRUE(m_answers.empty()) << m_answers.size() << " scripted answers were not asked for";
}

// Answers still queued are kept, so a script may be laid down before the call.
void ScriptedUi::Clear() {
  EXPECT_FALSE(m_open) << "cleared while the window is open";
  m_messages.clear();
  m_percents.clear();
  m_figures.clear();
  m_trace.clear();
  m_opens = 0;
  m_closes = 0;
}

bool ScriptedUi::WindowOpenedAndClosed() const {
  return m_opens == 1 && m_closes == 1 && !m_open && !m_trace.empty() && m_trace.back() == "close";
}

int ScriptedUi::Show(const char* text, const char* caption, unsigned style) {
  m_messages.push_back({text, caption, style});
  m_trace.push_back(std::string("message ") + text);
  // The low four bits of a style select the buttons; icon and modality lie above them. An OK-only
  // box therefore uses up no scripted answer.
  const unsigned buttons = style & 0xF;
  if (buttons == kMbOk) return kIdOk;
  if (m_answers.empty()) {
    // Failing and declining lets the operation finish, where waiting for an answer would hang the
    // run.
    ADD_FAILURE() << "unscripted question: " << Escaped(text);
    return buttons == kMbYesNo ? kIdNo : kIdCancel;
  }
  const int answer = m_answers.front();
  m_answers.pop_front();
  return answer;
}

void ScriptedUi::Open(const char* label) {
  EXPECT_FALSE(m_open) << "the progress window was opened twice";
  m_open = true;
  ++m_opens;
  m_trace.push_back(std::string("open ") + label);
}

void ScriptedUi::Figures(const ProgressFigures& figures) {
  m_figures.push_back(figures);
  m_figuresPending = true;
}

void ScriptedUi::Percent(int percent) {
  EXPECT_TRUE(m_open) << "a percentage reached a window that is not open";
  EXPECT_TRUE(m_figuresPending) << "percentage " << percent << " came without its figures";
  // Reset here so that each percentage needs a Figures call of its own.
  m_figuresPending = false;
  m_percents.push_back(percent);
  m_trace.push_back("percent " + std::to_string(percent));
}

void ScriptedUi::Close() {
  EXPECT_TRUE(m_open) << "a window that is not open was closed";
  m_open = false;
  ++m_closes;
  m_trace.push_back("close");
}

}  // namespace vamor::test
