#include "tools/core_messages.h"

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <vector>

#include "terminal/encoding.h"

namespace vamor::cli {
namespace {

// The decimal numbers in a text, in order.
std::vector<std::string> Numbers(const std::string& text) {
  std::vector<std::string> numbers;
  std::string current;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      current += c;
    } else if (!current.empty()) {
      numbers.push_back(current);
      current.clear();
    }
  }
  if (!current.empty()) numbers.push_back(current);
  return numbers;
}

}  // namespace

bool ChineseLocale() {
  const char* locale = std::setlocale(LC_MESSAGES, nullptr);
  return locale && std::strncmp(locale, "zh", 2) == 0;
}

std::string DiskPromptInEnglish(const std::string& gbk) {
  const std::vector<std::string> n = Numbers(gbk);
  // DOS sets name the month: "请插入1998年12月第2张备份盘！".
  if (n.size() == 3) return "insert disk " + n[2] + " (backup of " + n[0] + "-" + n[1] + ")";
  if (n.size() == 1) return "insert disk " + n[0];
  return "insert the next disk";
}

std::string CoreMessages::Original() const { return ChineseLocale() && !m_last.empty() ? " [" + FromGbk(m_last) + "]" : ""; }

int CoreMessages::Show(const char* text, const char* caption, unsigned style) {
  (void)caption;
  m_last = text ? text : "";
  const unsigned buttons = style & 0xF;
  if (buttons == kMbYesNo) return kIdNo;
  // The writer's failures are notices too; only a disk prompt begins so.
  if (m_last.rfind("请放入", 0) != 0 && m_last.rfind("请插入", 0) != 0) return kIdOk;
  const bool cancel = buttons == kMbOkCancel;
  std::fprintf(stderr, "vamor %s: %s%s", m_command.c_str(), DiskPromptInEnglish(m_last).c_str(), Original().c_str());
  if (!isatty(STDIN_FILENO)) {
    std::fprintf(stderr, cancel ? " [no terminal: cancelled]\n" : "\n");
    return cancel ? kIdCancel : kIdOk;
  }
  std::fprintf(stderr, cancel ? " [Enter: OK, c: cancel] " : " [Enter] ");
  std::fflush(stderr);
  char line[64];
  if (!std::fgets(line, sizeof line, stdin)) return cancel ? kIdCancel : kIdOk;
  return cancel && (line[0] == 'c' || line[0] == 'C') ? kIdCancel : kIdOk;
}

}  // namespace vamor::cli
