// The fixture of the backup and restore tests: a sandbox, a scripted
// answerer, and the two operations with a fixed label.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/backup_writer.h"
#include "archive/restore_reader.h"
#include "platform/fs.h"
#include "tests/native/support_archive_files.h"
#include "tests/native/support_scripted_ui.h"

namespace vamor::test {

constexpr const char* kLabel = "正在备份账套...";

class ArchiveTest : public ::testing::Test {
 protected:
  ArchiveSandbox sandbox;
  ScriptedUi ui;

  std::string Path(const std::string& relative = "") const { return sandbox.Path(relative); }
  static std::string Join(const std::string& dir, const std::string& name) {
    return dir + platform::kPathSeparator + name;
  }
  int Zip(const std::string& source, const std::string& archive, int volumeSize, int mode) {
    return VamorZip(test::TestContext(), source.c_str(), archive.c_str(), volumeSize, kLabel, mode);
  }
  int UnZip(const std::string& archive, const std::string& target, int mode) {
    return VamorUnZip(test::TestContext(), archive.c_str(), target.c_str(), kLabel, mode);
  }
  // Layouts of the volumes of a set, as many as exist.
  std::vector<VolumeLayout> Volumes(const std::string& base) const {
    std::vector<VolumeLayout> layouts;
    for (const std::string& name : VolumeNames(base, 200)) {
      if (!PathExists(name)) break;
      layouts.push_back(ReadVolumeLayout(name));
    }
    return layouts;
  }
  static const std::vector<Shown>& None() {
    static const std::vector<Shown> none;
    return none;
  }
};

}  // namespace vamor::test
