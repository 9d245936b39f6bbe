// vamor's commands: each adds its parser to vamor's with the function that
// runs once the command line has parsed; main() runs the one chosen.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

#include "fileio/staging.h"

namespace vamor::cli {

// Exit statuses shared by every command.
enum ExitStatus { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

struct Command {
  CLI::App* app;
  std::function<int()> run;
};
using CommandList = std::vector<Command>;

// A command's parser under vamor's, with its description (one paragraph)
// and examples (one command line each, run as shown).
CLI::App* AddCommand(CLI::App& vamor, const std::string& name, const std::string& description,
                     const std::vector<std::string>& examples);

// -q/--quiet; -y/--yes and -n/--no, which exclude each other.
void AddQuietFlag(CLI::App* command, bool* quiet, const std::string& what);
struct AnswerFlags {
  bool yes = false;
  bool no = false;
};
void AddAnswerFlags(CLI::App* command, AnswerFlags* answers, const std::string& what);

// Asks question on stderr and reads the answer on the terminal: --yes
// answers Yes and --no No without asking; under --quiet, or without a
// terminal, the question is not asked and the answer is No.
bool Confirm(const std::string& command, const std::string& question, const AnswerFlags& answers, bool quiet);

// An ARCHIVE given as its first volume (BASE.VXC, any case) is taken as BASE.
std::string ArchiveBase(const std::string& given);
// The names of a set's volumes from the first: BASE.VXC, BASE.001, ...
std::string FirstVolume(const std::string& base);
std::string NextVolume(const std::string& volume, int number);

// A required positional argument with its place-holder NAME.
CLI::Option* AddArgument(CLI::App* command, const std::string& name, std::string* value, const std::string& what);
// ARCHIVE, taken through ArchiveBase.
CLI::Option* AddArchiveArgument(CLI::App* command, std::string* base);

// Whether --name-encoding ENCODING can be honoured here; false after the
// one line that says why not: raw keeps a name's bytes, and Windows holds
// names as UTF-16 text, not as bytes.
bool NameEncodingHeld(const std::string& command, const std::string& encoding);

// --no-wait, for the commands that read a set.
void AddNoWaitFlag(CLI::App* command, bool* noWait);
// Takes the lock on the set at base for the whole run: exclusive for a
// command that writes the set (refused at once when another vamor holds
// it), shared for one that reads it (waiting for a writer unless noWait).
// False after the one line that names the other vamor. Then what an
// interrupted vamor left beside the set is finished or undone
// (place_recovery.h); false when it cannot be.
bool LockSet(const std::string& command, const std::string& base, fileio::LockMode mode, bool noWait,
             fileio::SetLock* lock);

void AddBackupCommand(CLI::App& vamor, CommandList& commands);
void AddRestoreCommand(CLI::App& vamor, CommandList& commands);
void AddListCommand(CLI::App& vamor, CommandList& commands);
void AddVerifyCommand(CLI::App& vamor, CommandList& commands);
void AddSealCommand(CLI::App& vamor, CommandList& commands);
void AddProtectCommand(CLI::App& vamor, CommandList& commands);
void AddRepairCommand(CLI::App& vamor, CommandList& commands);
void AddExtractCommand(CLI::App& vamor, CommandList& commands);
void AddDos2WinCommand(CLI::App& vamor, CommandList& commands);
void AddScrambleCommands(CLI::App& vamor, CommandList& commands);  // encrypt, decrypt

}  // namespace vamor::cli
