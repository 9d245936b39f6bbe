#include "terminal/progress_bar.h"

#include <unistd.h>

#include <cstdio>

#include "terminal/encoding.h"

namespace vamor::cli {
namespace {

constexpr int kBarWidth = 24;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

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

ProgressBar::ProgressBar(bool quiet) : m_enabled(!quiet && isatty(STDERR_FILENO) == 1) {}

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

  std::string line = "\r\033[K" + m_label + " [";
  const int percent = m_total > 0 ? static_cast<int>(m_done * 100 / m_total) : -1;
  const int shown = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  const int filled = shown * kBarWidth / 100;
  line += std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(kBarWidth - filled), '-');
  line += "]";
  char part[96];
  if (percent >= 0) {
    std::snprintf(part, sizeof part, " %3d%%", percent);
    line += part;
  }
  line += " " + HumanBytes(m_done);
  if (m_total > 0) line += " / " + HumanBytes(m_total);
  const double seconds = std::chrono::duration<double>(now - m_begin).count();
  if (seconds > 0.05) line += "  " + HumanBytes(static_cast<int64_t>(static_cast<double>(m_done) / seconds)) + "/s";
  if (m_volume > 0) {
    std::snprintf(part, sizeof part, "  volume %d/", m_volume);
    line += part;
    line += m_lastVolume ? std::to_string(m_volume) : "?";
  }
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
