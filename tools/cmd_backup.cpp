// vamor backup / restore: thin commands over VamorZip and VamorUnZip. Paths
// are bytes and are passed on as they are; the label is converted to GBK.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/backup.h"
#include "tools/command.h"
#include "tools/encoding.h"
#include "tools/progress_bar.h"
#include "tools/terminal_ui.h"

namespace vamor::cli {
namespace {

constexpr int kDefaultVolumeSize = 1440;
// The capacity is the volume size times 1000 and must fit in 32 bits.
constexpr long kMaxVolumeSize = 2147483;

struct ArchiveArgs {
  bool directory = false;
  bool quiet = false;
  PresetAnswer answer = PresetAnswer::kNone;
  long volumeSize = kDefaultVolumeSize;
  bool haveLabel = false;
  std::string label;
  std::vector<std::string> paths;
};

bool ParseVolumeSize(const std::string& text, long* size) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value > kMaxVolumeSize) return false;
  *size = value;
  return true;
}

// withSizeAndLabel: the backup's --volume-size and --label are accepted.
bool ParseArgs(const std::vector<std::string>& args, bool withSizeAndLabel, ArchiveArgs* out, std::string* error) {
  bool optionsEnded = false;
  bool yes = false, no = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
      out->paths.push_back(a);
    } else if (a == "--") {
      optionsEnded = true;
    } else if (a == "--dir") {
      out->directory = true;
    } else if (a == "--quiet") {
      out->quiet = true;
    } else if (a == "--yes") {
      yes = true;
    } else if (a == "--no") {
      no = true;
    } else if (withSizeAndLabel && (a == "--volume-size" || a == "--label")) {
      if (i + 1 == args.size()) {
        *error = a + " needs a value";
        return false;
      }
      const std::string& value = args[++i];
      if (a == "--label") {
        out->label = value;
        out->haveLabel = true;
      } else if (!ParseVolumeSize(value, &out->volumeSize)) {
        *error = "--volume-size wants a whole number of kilobytes from 0 to " + std::to_string(kMaxVolumeSize);
        return false;
      }
    } else {
      *error = "unknown option " + a;
      return false;
    }
  }
  if (yes && no) {
    *error = "--yes and --no exclude each other";
    return false;
  }
  out->answer = yes ? PresetAnswer::kYes : no ? PresetAnswer::kNo : PresetAnswer::kNone;
  if (out->paths.size() != 2) {
    *error = out->paths.size() < 2 ? "missing arguments" : "too many arguments";
    return false;
  }
  return true;
}

int Finish(const char* command, int result) {
  if (result == 0) return kExitOk;
  std::fprintf(stderr, "vamor %s: failed with result %d\n", command, result);
  return kExitFailure;
}

int RunBackup(const std::vector<std::string>& args) {
  ArchiveArgs a;
  std::string error;
  if (!ParseArgs(args, true, &a, &error)) return UsageError("backup: " + error);
  // Literals are GBK already; only the terminal's text is converted.
  std::string label = "正在进行备份...";
  try {
    if (a.haveLabel) label = ToGbk(a.label);
  } catch (const std::exception&) {
    return UsageError("backup: --label has characters that GBK cannot hold");
  }
  int result = 0;
  {
    TerminalUi ui(a.answer);
    ArchiveProgress progress(ArchiveProgress::Road::kBackup, a.quiet);
    result = VamorZip(a.paths[0].c_str(), a.paths[1].c_str(), static_cast<int>(a.volumeSize), label.c_str(),
                      a.directory ? 1 : 0);
  }
  return Finish("backup", result);
}

int RunRestore(const std::vector<std::string>& args) {
  ArchiveArgs a;
  std::string error;
  if (!ParseArgs(args, false, &a, &error)) return UsageError("restore: " + error);
  // Directory mode 1; a single file asks before overwriting (0) unless --yes
  // has answered already (2).
  const int mode = a.directory ? 1 : a.answer == PresetAnswer::kYes ? 2 : 0;
  int result = 0;
  {
    TerminalUi ui(a.answer);
    ArchiveProgress progress(ArchiveProgress::Road::kRestore, a.quiet);
    result = VamorUnZip(a.paths[0].c_str(), a.paths[1].c_str(), "正在进行恢复...", mode);
  }
  return Finish("restore", result);
}

}  // namespace

VAMOR_COMMAND(backup, "backup", "backup [--dir] [--volume-size KB] [--label TEXT] [--yes|--no] [--quiet] SOURCE ARCHIVE",
              "back up a file (a directory's files with --dir) into volumes ARCHIVE.VXC, ARCHIVE.001, ... of KB "
              "thousand bytes each (default 1440); example: vamor backup --dir ledger /mnt/floppy/LEDGER",
              RunBackup);
VAMOR_COMMAND(restore, "restore", "restore [--dir] [--yes|--no] [--quiet] ARCHIVE TARGET",
              "restore the archive ARCHIVE.VXC... into the file TARGET (into the directory TARGET with --dir, "
              "whose files are replaced); example: vamor restore --dir /mnt/floppy/LEDGER ledger",
              RunRestore);

}  // namespace vamor::cli
