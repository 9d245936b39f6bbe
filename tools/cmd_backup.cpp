// vamor backup / restore: thin commands over VamorZip and VamorUnZip. Paths
// are bytes and are passed on as they are; the label is converted to GBK.
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "archive/backup.h"
#include "tools/command.h"
#include "terminal/encoding.h"
#include "terminal/progress_bar.h"
#include "terminal/terminal_ui.h"

namespace vamor::cli {
namespace {

constexpr int kDefaultVolumeSize = 1440;
// The capacity is the volume size times 1000 and must fit in 32 bits.
constexpr long kMaxVolumeSize = 2147483;

struct ArchiveArgs {
  bool directory = false;
  bool quiet = false;
  AnswerFlags answers;
  long volumeSize = kDefaultVolumeSize;
  std::string label;
  std::string from;
  std::string to;
};

// Digits only: no sign, no base prefix.
const CLI::Validator kWholeNumber(
    [](const std::string& text) {
      return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos
                 ? std::string()
                 : "wants a whole number of kilobytes from 0 to " + std::to_string(kMaxVolumeSize);
    },
    "");

int Finish(const char* command, int result) {
  if (result == 0) return kExitOk;
  std::fprintf(stderr, "vamor %s: failed with result %d\n", command, result);
  return kExitFailure;
}

int RunBackup(const ArchiveArgs& a, bool haveLabel) {
  // Literals are GBK already; only the terminal's text is converted.
  std::string label = "正在进行备份...";
  try {
    if (haveLabel) label = ToGbk(a.label);
  } catch (const std::exception&) {
    std::fprintf(stderr, "vamor backup: --label has characters that GBK cannot hold (see vamor backup --help)\n");
    return kExitUsage;
  }
  int result = 0;
  {
    TerminalUi ui(a.answers.preset());
    ArchiveProgress progress(ArchiveProgress::Road::kBackup, a.quiet);
    result = VamorZip(a.from.c_str(), a.to.c_str(), static_cast<int>(a.volumeSize), label.c_str(), a.directory ? 1 : 0);
  }
  return Finish("backup", result);
}

int RunRestore(const ArchiveArgs& a) {
  // Directory mode 1; a single file asks before overwriting (0) unless --yes
  // has answered already (2).
  const int mode = a.directory ? 1 : a.answers.yes ? 2 : 0;
  int result = 0;
  {
    TerminalUi ui(a.answers.preset());
    ArchiveProgress progress(ArchiveProgress::Road::kRestore, a.quiet);
    result = VamorUnZip(a.from.c_str(), a.to.c_str(), "正在进行恢复...", mode);
  }
  return Finish("restore", result);
}

}  // namespace

void AddArchiveCommands(CLI::App& vamor, CommandList& commands) {
  auto backup = std::make_shared<ArchiveArgs>();
  CLI::App* b = AddCommand(
      vamor, "backup",
      "Back up a file (with --dir, the files of a folder) into the volumes ARCHIVE.VXC, ARCHIVE.001, ... "
      "of KB thousand bytes each, as VamorZip does.",
      {"vamor backup --dir ledger /mnt/floppy/LEDGER", "vamor backup --volume-size 700 books.dat BAK"});
  b->add_flag("--dir", backup->directory, "SOURCE is a folder: back up its files");
  b->add_option("--volume-size", backup->volumeSize,
                "capacity of a volume in thousands of bytes, 0 to " + std::to_string(kMaxVolumeSize) +
                    " (default 1440, a floppy disk; 0: one block per volume)")
      ->option_text("KB")
      ->check(kWholeNumber)
      ->check(CLI::Range(0L, kMaxVolumeSize));
  CLI::Option* label = b->add_option("--label", backup->label, "the text shown beside the progress (UTF-8)")
                           ->option_text("TEXT");
  AddAnswerFlags(b, &backup->answers, "the question whether an existing volume is overwritten");
  AddQuietFlag(b, &backup->quiet, "draw no progress line");
  AddArgument(b, "SOURCE", &backup->from, "the file, or with --dir the folder, to back up");
  AddArgument(b, "ARCHIVE", &backup->to, "the set's base path, without an extension");
  commands.push_back({b, [backup, label] { return RunBackup(*backup, label->count() > 0); }});

  auto restore = std::make_shared<ArchiveArgs>();
  CLI::App* r = AddCommand(
      vamor, "restore",
      "Restore the archive ARCHIVE.VXC, ARCHIVE.001, ... into the file TARGET (with --dir, into the "
      "folder TARGET, whose files are replaced), as VamorUnZip does.",
      {"vamor restore --dir /mnt/floppy/LEDGER ledger"});
  r->add_flag("--dir", restore->directory, "TARGET is a folder: the set holds a folder's files");
  AddAnswerFlags(r, &restore->answers, "the question whether an existing file is overwritten");
  AddQuietFlag(r, &restore->quiet, "draw no progress line");
  AddArgument(r, "ARCHIVE", &restore->from, "the set's base path, without an extension");
  AddArgument(r, "TARGET", &restore->to, "the file, or with --dir the folder, to restore into");
  commands.push_back({r, [restore] { return RunRestore(*restore); }});
}

}  // namespace vamor::cli
