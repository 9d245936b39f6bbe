// The files the PAR2 fuzz target repairs, the same for the target and for
// the seed generator that protects them: three files of a set, and the
// damages that the input's flags choose.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vamor::fuzz {

inline std::vector<std::pair<std::string, std::vector<uint8_t>>> Par2FixtureFiles() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
      {"SET.VXC", std::vector<uint8_t>(1500)}, {"SET.001", std::vector<uint8_t>(1000)},
      {"SET.SHA256", std::vector<uint8_t>(100)}};
  uint32_t x = 12345;
  for (auto& f : files) {
    for (uint8_t& b : f.second) {
      x = x * 1103515245u + 12345u;
      b = static_cast<uint8_t>(x >> 16);
    }
  }
  return files;
}

// In slices of 512 the fixture has 3 + 2 + 1 slices.
constexpr uint64_t kPar2FixtureSlice = 512;
constexpr double kPar2FixturePercent = 50;  // three recovery slices

}  // namespace vamor::fuzz
