#include "terminal/progress_bar.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>

#include "platform/console.h"
#include "terminal/encoding.h"

namespace vamor::cli {
namespace {

constexpr int kBarWidth = 24;
constexpr int kNarrowestBar = 10;
constexpr int kColumnsWithoutSize = 80;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// The width of the terminal on fd, as the terminal reports it; 80 when it
// reports none.
int TerminalColumns(int fd) {
  const int columns = platform::ConsoleColumns(fd);
  return columns > 0 ? columns : kColumnsWithoutSize;
}

#ifdef _WIN32
// vamor.exe's text is UTF-8 whatever the C run-time's locale: one character
// of text at, its bytes in *length; wide (two columns) for the East Asian
// blocks, as the console shows them.
int Utf8Width(const std::string& text, size_t at, size_t* length) {
  const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (at + n > text.size()) n = 1;
  uint32_t c = n == 1 ? lead : lead & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) c = (c << 6) | (byte(at + i) & 0x3F);
  *length = n;
  const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                    (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                    (c >= 0xFFE0 && c <= 0xFFE6) || c >= 0x20000;
  return wide ? 2 : 1;
}
#endif

// The columns text (in the locale's encoding) takes on the terminal; with
// limit, text is cut to the characters that fit in limit columns.
int Columns(std::string* text, int limit) {
#ifdef _WIN32
  int used = 0;
  for (size_t at = 0; at < text->size();) {
    size_t length = 1;
    const int width = Utf8Width(*text, at, &length);
    if (limit >= 0 && used + width > limit) {
      text->resize(at);
      break;
    }
    used += width;
    at += length;
  }
  return used;
#else
  std::mbstate_t state{};
  int used = 0;
  size_t at = 0;
  while (at < text->size()) {
    wchar_t c = 0;
    size_t length = std::mbrtowc(&c, text->data() + at, text->size() - at, &state);
    int width = 1;
    if (length == static_cast<size_t>(-1) || length == static_cast<size_t>(-2) || length == 0) {
      state = std::mbstate_t{};
      length = 1;
    } else {
      width = wcwidth(c) < 0 ? 1 : wcwidth(c);
    }
    if (limit >= 0 && used + width > limit) {
      text->resize(at);
      break;
    }
    used += width;
    at += length;
  }
  return used;
#endif
}

// The line's parts; those left empty are not shown. Each but the label
// begins with its separating space.
struct LineParts {
  std::string label;
  int filledPercent = 0;  // of the bar, 0 to 100
  std::string percent, done, total, rate, volume;
};

// The line in at most width columns. What goes when space runs out, in
// turn: the bar narrows, then the rate, the total, the bar and the bytes
// go, then the label is cut, then the rest.
std::string FitLine(LineParts p, int width) {
  std::string label = p.label;
  int bar = kBarWidth;
  auto length = [&] {
    std::string shown = label;
    int n = Columns(&shown, -1) + static_cast<int>(p.percent.size() + p.done.size() + p.total.size() +
                                                   p.rate.size() + p.volume.size());
    if (bar > 0) n += bar + 3;  // " [" bar "]"
    return n;
  };
  while (bar > kNarrowestBar && length() > width) --bar;
  for (std::string* part : {&p.rate, &p.total}) {
    if (length() > width) part->clear();
  }
  if (length() > width) bar = 0;
  if (length() > width) p.done.clear();
  if (length() > width) Columns(&label, std::max(0, width - (length() - Columns(&label, -1))));
  std::string line = label;
  if (bar > 0) {
    const int filled = p.filledPercent * bar / 100;
    line += " [" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(bar - filled), '-') + "]";
  }
  line += p.percent + p.done + p.total + p.rate + p.volume;
  Columns(&line, width);  // a terminal too narrow even for the percentage and the volume
  return line;
}

}  // namespace

std::string HumanBytes(int64_t bytes) {
  char text[32];
  if (bytes < 1000) {
    std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
  } else if (bytes < 1000 * 1000) {
    std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1e3);
  } else if (bytes < 1000LL * 1000 * 1000) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / 1e9);
  }
  return text;
}

ProgressBar::ProgressBar(bool quiet) : m_enabled(!quiet && platform::IsConsole(2)) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Start(const std::string& label) {
  if (!m_enabled) return;
  Finish();
  m_label = label;
  m_done = m_total = 0;
  m_volume = 0;
  m_lastVolume = false;
  m_started = true;
  m_begin = std::chrono::steady_clock::now();
  Draw(true);
}

void ProgressBar::Update(int64_t done, int64_t total, int volume, bool lastVolume) {
  if (!m_enabled || !m_started) return;
  const bool volumeChanged = volume != m_volume || lastVolume != m_lastVolume;
  m_done = done;
  m_total = total;
  m_volume = volume;
  m_lastVolume = lastVolume;
  Draw(volumeChanged || (total > 0 && done >= total));
}

void ProgressBar::Finish() {
  if (!m_enabled || !m_started) return;
  m_started = false;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
}

void ProgressBar::Draw(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - m_lastDraw < kRedrawInterval) return;
  m_lastDraw = now;

  LineParts parts;
  parts.label = m_label;
  const int percent = m_total > 0 ? static_cast<int>(m_done * 100 / m_total) : -1;
  parts.filledPercent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  char part[96];
  if (percent >= 0) {
    std::snprintf(part, sizeof part, " %3d%%", percent);
    parts.percent = part;
  }
  parts.done = " " + HumanBytes(m_done);
  if (m_total > 0) parts.total = " / " + HumanBytes(m_total);
  const double seconds = std::chrono::duration<double>(now - m_begin).count();
  if (seconds > 0.05) parts.rate = "  " + HumanBytes(static_cast<int64_t>(static_cast<double>(m_done) / seconds)) + "/s";
  if (m_volume > 0) {
    std::snprintf(part, sizeof part, "  volume %d/", m_volume);
    parts.volume = part;
    parts.volume += m_lastVolume ? std::to_string(m_volume) : "?";
  }
  // One column is left free: a line that fills the last column makes some
  // terminals wrap before the next carriage return.
  const std::string line = "\r\033[K" + FitLine(parts, TerminalColumns(2) - 1);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void ArchiveProgress::Open(const char* label) { m_bar.Start(FromGbk(label ? label : "")); }

void ArchiveProgress::Figures(const ProgressFigures& figures) { m_figures = figures; }

void ArchiveProgress::Percent(int) {
  m_bar.Update(static_cast<int64_t>(m_figures.bytesDone), m_figures.bytesTotal, m_figures.volume, m_figures.lastVolume);
}

void ArchiveProgress::Close() { m_bar.Finish(); }

}  // namespace vamor::cli
