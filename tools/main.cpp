// vamor: make, check and restore VamorPub archives, scramble texts and
// convert DOS-edition ledger backups, on any machine.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "archive/volume_format.h"
#include "terminal/encoding.h"
#include "tools/command.h"
#include "fileio/files.h"
#include "fileio/staging.h"
#include "platform/console.h"
#include "tools/help_text.h"
#include "tools/place_recovery.h"

namespace vamor::cli {

// The footer's form, one indented line per example ending in a newline, is what CommandHelp counts
// on. The help flag must keep the long name "help", by which UsageLine leaves it out.
CLI::App* AddCommand(CLI::App& vamor, const std::string& name, const std::string& description,
                     const std::vector<std::string>& examples) {
  CLI::App* command = vamor.add_subcommand(name, description);
  std::string footer;
  for (const std::string& e : examples) footer += "  " + e + "\n";
  command->footer(footer);
  command->set_help_flag("-h,--help", "show this help and exit");
  return command;
}

void AddQuietFlag(CLI::App* command, bool* quiet, const std::string& what) {
  command->add_flag("-q,--quiet", *quiet, what);
}

void AddAnswerFlags(CLI::App* command, AnswerFlags* answers, const std::string& what) {
  CLI::Option* yes = command->add_flag("-y,--yes", answers->yes, "answer yes to " + what);
  CLI::Option* no = command->add_flag("-n,--no", answers->no, "answer no to " + what);
  // CLI11 applies the exclusion both ways, so giving both flags is a parse error and Run ends with
  // the usage status.
  yes->excludes(no);
}

bool Confirm(const std::string& command, const std::string& question, const AnswerFlags& answers, bool quiet) {
  // Tested before quiet, so --yes together with --quiet still means Yes.
  if (answers.yes) return true;
  if (answers.no || quiet) return false;
  std::fprintf(stderr, "vamor %s: %s", command.c_str(), question.c_str());
  if (!platform::IsConsole(0)) {
    std::fprintf(stderr, " [no terminal: no]\n");
    return false;
  }
  for (;;) {
    std::fprintf(stderr, " [y/N] ");
    std::fflush(stderr);
    char line[64];
    // End of input counts as No. An answer that is none of the listed words, "Yes" with a capital
    // for one, brings the question up again.
    if (!std::fgets(line, sizeof line, stdin)) return false;
    const std::string answer(line, std::strcspn(line, "\n"));
    if (answer == "y" || answer == "Y" || answer == "yes") return true;
    if (answer.empty() || answer == "n" || answer == "N" || answer == "no") return false;
  }
}

std::string ArchiveBase(const std::string& given) {
  const size_t n = given.size();
  const auto upper = [&given](size_t i) { return static_cast<char>(std::toupper(static_cast<unsigned char>(given[i]))); };
  // "LEDGER.vxc" becomes "LEDGER". A bare ".VXC" is returned as it is, since removing the suffix
  // would leave an empty base.
  if (n > 4 && given[n - 4] == '.' && upper(n - 3) == 'V' && upper(n - 2) == 'X' && upper(n - 1) == 'C') {
    return given.substr(0, n - 4);
  }
  return given;
}

std::string FirstVolume(const std::string& base) { return base + ".VXC"; }

std::string NextVolume(const std::string& volume, int number) {
  // NextVolumeName is given no buffer size, so the buffer must hold the whole new name: the old
  // one's length plus eight bytes, the closing NUL included.
  std::vector<char> next(volume.size() + 8);
  NextVolumeName(volume.c_str(), number, next.data());
  return next.data();
}

CLI::Option* AddArchiveArgument(CLI::App* command, std::string* base) {
  return command->add_option("ARCHIVE", *base, "the set's base path (ARCHIVE.VXC, its first volume, is taken as it)")
      ->required()
      ->transform([](const std::string& given) { return ArchiveBase(given); });
}

CLI::Option* AddArgument(CLI::App* command, const std::string& name, std::string* value, const std::string& what) {
  // CLI11 takes a name without leading dashes as a positional.
  return command->add_option(name, *value, what)->required();
}

bool NameEncodingHeld(const std::string& command, const std::string& encoding) {
  // The message below says that nothing was written, so a command has to ask this before it
  // writes.
  if (encoding != "raw" || fileio::NamesAreBytes()) return true;
  std::fprintf(stderr,
               "vamor %s: --name-encoding raw keeps a name's bytes, and Windows names are UTF-16 text; "
               "nothing written (the default, gbk, converts them)\n",
               command.c_str());
  return false;
}

void AddNoWaitFlag(CLI::App* command, bool* noWait) {
  command->add_flag("--no-wait", *noWait,
                    "when another vamor is writing the set, say so and end (status 1) instead of waiting for it");
}

namespace {

std::string PidText(long pid) { return pid > 0 ? "pid " + std::to_string(pid) : "pid unknown"; }

}  // namespace

bool LockSet(const std::string& command, const std::string& base, fileio::LockMode mode, bool noWait,
             fileio::SetLock* lock) {
  // Captures by reference, so it may be called only while LockSet is still running.
  const auto waiting = [&command, &base](long pid) {
    std::fprintf(stderr, "vamor %s: '%s' is being written by another vamor (%s); waiting for it\n", command.c_str(),
                 base.c_str(), PidText(pid).c_str());
  };
  // A writer is refused at once; a reader waits for a writer unless noWait.
  const bool wait = mode == fileio::LockMode::kShared && !noWait;
  const fileio::LockOutcome got = lock->Take(base, mode, wait, waiting);
  // What an interrupted run left is dealt with before anything else.
  if (got.kind != fileio::LockOutcome::kBusy) return TidySet(command, base, mode, lock);
  // A reader that may wait asks Take to do so, so a refused shared lock is put down to --no-wait
  // in the message.
  std::fprintf(stderr, "vamor %s: '%s' is being %s by another vamor (%s)%s\n", command.c_str(), base.c_str(),
               got.writer ? "written" : "read", PidText(got.holder).c_str(),
               mode == fileio::LockMode::kShared ? "; not waiting (--no-wait)" : "");
  return false;
}

}  // namespace vamor::cli

namespace {

constexpr const char* kUsage = "usage: vamor COMMAND [ARGS...]; vamor --help lists the commands\n";

// The edits (insertions, deletions, substitutions and swaps of neighbours)
// that turn a into b, in lower case.
size_t EditDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i characters of a and the first j of b. The first
  // row and column are the cost of building a word from nothing or deleting it whole.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // Two neighbours swapped cost one edit, not two substitutions: for "lsit" and "list",
      // d[3][3] becomes d[1][1] + 1 = 1, and the equal last letter keeps the result at 1.
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// Whether word names one of vamor's commands.
bool IsCommand(const CLI::App& vamor, const std::string& word) {
  for (const CLI::App* c : vamor.get_subcommands([](const CLI::App*) { return true; })) {
    // The case must match here, while EditDistance ignores it, so "Verify" is refused as unknown
    // but has distance 0 to "verify" and is answered with that suggestion.
    if (c->get_name() == word) return true;
  }
  return false;
}

// The command named most like word (the first of equals, in the order of
// vamor --help), when at most half of the longer name must change; "" when
// none is that near.
std::string NearestCommand(const CLI::App& vamor, const std::string& word) {
  std::string nearest;
  size_t best = 0;
  for (const CLI::App* c : vamor.get_subcommands([](const CLI::App*) { return true; })) {
    const size_t distance = EditDistance(word, c->get_name());
    // "vfy" is 3 edits from "verify", and 2 * 3 is not above 6, so it is still suggested; "vf"
    // needs 4 and is not.
    if (2 * distance > std::max(word.size(), c->get_name().size())) continue;
    // The strict comparison keeps the earlier of two equally near commands. best means nothing
    // until nearest is set, hence the test for empty.
    if (nearest.empty() || distance < best) {
      nearest = c->get_name();
      best = distance;
    }
  }
  return nearest;
}

// Exit statuses are settled here: 2 for a command line that cannot be used, 0 for help and
// version, otherwise what the command returns, or 1 when it throws a std::exception.
int Run(int argc, char** argv) {
  using namespace vamor::cli;
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }

  CLI::App vamor("make, check and restore VamorPub archives (volumes ARCHIVE.VXC, ARCHIVE.001, ...), "
                 "scramble texts and convert DOS-edition ledger backups.",
                 "vamor");
  // Set before the commands are added, because a CLI11 subcommand takes over its parent's
  // formatter when it is created.
  vamor.formatter(std::make_shared<HelpFormatter>());
  vamor.set_help_flag("-h,--help", "show this help and exit");
  vamor.set_version_flag("-V,--version", std::string("vamor ") + VAMOR_VERSION, "show the version and exit");
  vamor.require_subcommand(1);
  // An option after the command's name must be one of that command's own; it is not handed up to
  // vamor's.
  vamor.fallthrough(false);
  // Each entry points to a parser owned by vamor, so the list is of use only while vamor exists.
  // The order of the calls below is the order of the help page and decides ties in NearestCommand.
  CommandList commands;
  AddBackupCommand(vamor, commands);
  AddRestoreCommand(vamor, commands);
  AddListCommand(vamor, commands);
  AddVerifyCommand(vamor, commands);
  AddSealCommand(vamor, commands);
  AddProtectCommand(vamor, commands);
  AddRepairCommand(vamor, commands);
  AddExtractCommand(vamor, commands);
  AddDos2WinCommand(vamor, commands);
  AddScrambleCommands(vamor, commands);

  // "help" is no command, so it must be caught before the test for unknown ones. Nothing has been
  // parsed yet, so this is the main page, whatever words follow.
  if (std::string(argv[1]) == "help") {
    std::fputs(vamor.help().c_str(), stdout);
    return kExitOk;
  }
  // Words beginning with a dash are left to the parser. An empty argument comes in here too and
  // gets no suggestion, since each name is too far from it.
  if (argv[1][0] != '-' && !IsCommand(vamor, argv[1])) {
    const std::string nearest = NearestCommand(vamor, argv[1]);
    std::fprintf(stderr, "vamor: unknown command '%s'%s (see vamor --help)\n", argv[1],
                 nearest.empty() ? "" : ("; did you mean '" + nearest + "'?").c_str());
    return kExitUsage;
  }
  try {
    vamor.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(vamor.help().c_str(), stdout);
    return kExitOk;
  } catch (const CLI::CallForVersion& e) {
    std::printf("%s\n", e.what());
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    // Without a filter only the parsed commands are returned, so the message can send the user to
    // the help of the command in question.
    const auto chosen = vamor.get_subcommands();
    const std::string who = chosen.empty() ? "vamor" : "vamor " + chosen.front()->get_name();
    std::fprintf(stderr, "%s: %s (see %s --help)\n", who.c_str(), e.what(), who.c_str());
    return kExitUsage;
  }
  for (const Command& c : commands) {
    if (!c.app->parsed()) continue;
    try {
      // Inside the try, so that an exception from it is also reported under the command's name.
      TidyTemp(c.app->get_name());
      return c.run();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "vamor %s: %s\n", c.app->get_name().c_str(), e.what());
      return kExitFailure;
    }
  }
  // Reached only when the chosen parser has no entry in commands; each Add function must therefore
  // push one for every parser it adds.
  return kExitUsage;
}

}  // namespace

namespace {

// The last net for exceptions: those thrown while the parsers are set up, and those from a command
// that are not std::exception, which Run lets through. All of them end in status 1.
int Main(int argc, char** argv) {
  // Comes before Run because ChineseLocale only reads the locale in force when a message is
  // worded.
  vamor::cli::InitLocale();
  vamor::fileio::InstallSignalHandlers();
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vamor: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "vamor: an unexpected failure\n");
  }
  return vamor::cli::kExitFailure;
}

}  // namespace

#ifdef _WIN32
// The arguments as the system has them (UTF-16), taken as UTF-8 like the
// rest of vamor.exe's text.
int wmain(int argc, wchar_t** argv) {
  vamor::platform::StartConsoleOutput();
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(vamor::platform::Utf8FromWide(argv[i], std::wcslen(argv[i])));
  std::vector<char*> pointers;
  // Pointers are taken only once arguments is complete, since a growing vector moves its strings
  // and would leave them dangling.
  for (std::string& a : arguments) pointers.push_back(&a[0]);
  // argv ends with a null pointer by the C standard, and argc does not count it.
  pointers.push_back(nullptr);
  const int status = Main(argc, pointers.data());
  // Main catches exceptions itself, so this is reached after a failed command as well.
  vamor::platform::FinishConsoleOutput();
  return status;
}
#else
int main(int argc, char** argv) { return Main(argc, argv); }
#endif
