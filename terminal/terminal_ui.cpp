/*
 * Shows message boxes and a progress bar as text on stderr and reads answers from stdin. Show
 * prints the message, then takes the answer either from typed lines or from the preset. The bar is
 * redrawn in place without a line end, so Percent sets m_barOnLine, and Show, Close and the
 * destructor go through BreakBarLine, which ends that line once and clears the flag.
 */
#include "terminal/terminal_ui.h"

#include <cstdio>
#include <string>

#include "platform/console.h"
#include "terminal/encoding.h"

namespace vamor::cli {
namespace {

constexpr int kBarWidth = 40;

// One line from stdin without its line end; false at the end of input.
bool ReadLine(std::string* line) {
  line->clear();
  int c;
  while ((c = std::fgetc(stdin)) != EOF && c != '\n') *line += static_cast<char>(c);
  // A last line without a newline still counts, and a bare Enter gives true with empty text.
  return c != EOF || !line->empty();
}

}  // namespace

TerminalUi::TerminalUi(PresetAnswer preset)
    : m_preset(preset), m_stdinIsTerminal(platform::IsConsole(0)), m_stderrIsTerminal(platform::IsConsole(2)) {}

TerminalUi::~TerminalUi() { BreakBarLine(); }

void TerminalUi::BreakBarLine() {
  if (!m_barOnLine) return;
  std::fputc('\n', stderr);
  m_barOnLine = false;
}

int TerminalUi::Show(const char* text, const char* caption, unsigned style) {
  BreakBarLine();
  // The low four bits of style select the button set; the icon is tested separately on style.
  const unsigned buttons = style & 0xF;
  std::fprintf(stderr, "vamor: %s: %s", FromGbk(caption).c_str(), FromGbk(text).c_str());
  // An error holds nobody up; a notice waits for Enter on a terminal as a box
  // waits for its OK (a disk prompt gives time to change the disk). A
  // question that --yes or --no has answered already is not asked again.
  const bool question = buttons == kMbYesNo || buttons == kMbOkCancel;
  const bool preset = question && m_preset != PresetAnswer::kNone;
  const bool waits = m_stdinIsTerminal && !preset && !(buttons == kMbOk && (style & kMbIconError));
  const int answer = waits ? AnswerFromTerminal(buttons) : AnswerWithoutTerminal(buttons);
  // No typed Enter ends the line here, so it is ended below, after the answer taken for a
  // question.
  if (!waits) {
    if (buttons == kMbYesNo) std::fprintf(stderr, " [%s]", answer == kIdYes ? "yes" : "no");
    if (buttons == kMbOkCancel) std::fprintf(stderr, " [%s]", answer == kIdOk ? "ok" : "cancel");
    std::fputc('\n', stderr);
  }
  std::fflush(stderr);
  return answer;
}

int TerminalUi::AnswerFromTerminal(unsigned buttons) {
  std::string line;
  if (buttons == kMbYesNo) {
    for (;;) {
      std::fprintf(stderr, " [y/n] ");
      std::fflush(stderr);
      // End of input must return, or the loop would ask forever; other unrecognised text asks
      // again.
      if (!ReadLine(&line)) return kIdNo;
      if (line == "y" || line == "Y" || line == "yes") return kIdYes;
      if (line == "n" || line == "N" || line == "no") return kIdNo;
    }
  }
  if (buttons == kMbOkCancel) {
    std::fprintf(stderr, " [Enter: OK, c: cancel] ");
    std::fflush(stderr);
    if (!ReadLine(&line)) return kIdCancel;
    return line == "c" || line == "C" ? kIdCancel : kIdOk;
  }
  std::fprintf(stderr, " [Enter] ");
  std::fflush(stderr);
  ReadLine(&line);
  return kIdOk;
}

int TerminalUi::AnswerWithoutTerminal(unsigned buttons) const {
  if (buttons == kMbYesNo) return m_preset == PresetAnswer::kYes ? kIdYes : kIdNo;
  if (buttons == kMbOkCancel) return m_preset == PresetAnswer::kYes ? kIdOk : kIdCancel;
  return kIdOk;
}

void TerminalUi::Open(const char* label) {
  // Forgets the previous run's figure, so a new run starting at that same percentage is still
  // drawn.
  m_lastPercent = -1;
  if (!m_stderrIsTerminal) return;
  std::fprintf(stderr, "%s\n", FromGbk(label ? label : "").c_str());
}

void TerminalUi::Percent(int percent) {
  if (!m_stderrIsTerminal || percent == m_lastPercent) return;
  m_lastPercent = percent;
  // Clamping keeps the fill within the bar: 37 gives 37 * 40 / 100 = 14 cells, rounded down.
  const int shown = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  const int filled = shown * kBarWidth / 100;
  char bar[kBarWidth + 1];
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : ' ';
  bar[kBarWidth] = '\0';
  std::fprintf(stderr, "\r[%s] %d%%", bar, percent);
  std::fflush(stderr);
  m_barOnLine = true;
}

void TerminalUi::Close() { BreakBarLine(); }

}  // namespace vamor::cli
