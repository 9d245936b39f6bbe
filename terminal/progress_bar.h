// One progress line on stderr: label, bar, percentage, bytes, rate and the
// volume being read or written ("2/?" while more may follow). Drawn only
// when stderr is a terminal and --quiet was not given; cleared when done.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/ui.h"

namespace vamor::cli {

class ProgressBar {
 public:
  // quiet: never draw.
  explicit ProgressBar(bool quiet);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // label in the terminal's encoding.
  void Start(const std::string& label);
  // total 0: unknown. lastVolume: the volume is known to be the set's last.
  void Update(int64_t done, int64_t total, int volume, bool lastVolume);
  // Clears the line; a message can follow on a clean line.
  void Finish();

 private:
  void Draw(bool force);

  bool m_enabled;
  bool m_started = false;
  std::string m_label;
  int64_t m_done = 0, m_total = 0;
  int m_volume = 0;
  bool m_lastVolume = false;
  std::chrono::steady_clock::time_point m_begin, m_lastDraw;
};

// The progress window of VamorZip / VamorUnZip as this bar: the core sends
// the figures (bytes, total, volume) just before each percentage.
class ArchiveProgress final : public ProgressUi {
 public:
  explicit ArchiveProgress(bool quiet) : m_bar(quiet) {}
  ArchiveProgress(const ArchiveProgress&) = delete;
  ArchiveProgress& operator=(const ArchiveProgress&) = delete;

  void Figures(const ProgressFigures& figures) override;
  void Open(const char* label) override;
  void Percent(int percent) override;
  void Close() override;

 private:
  ProgressBar m_bar;
  ProgressFigures m_figures;
};

// "1.4 MB", "512 B": decimal units, as volume sizes are counted.
std::string HumanBytes(int64_t bytes);

}  // namespace vamor::cli
