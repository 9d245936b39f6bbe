// vamor's sub-commands register themselves; main() dispatches by name.
#pragma once

#include <string>
#include <vector>

namespace vamor::cli {

// Exit statuses shared by every command.
enum ExitStatus { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

using CommandFn = int (*)(const std::vector<std::string>& args);

struct Command {
  const char* name;
  const char* usage;    // one line: "NAME ARGS..."
  const char* summary;  // one line
  CommandFn run;
};

std::vector<Command>& Commands();

struct CommandRegistrar {
  explicit CommandRegistrar(const Command& command) { Commands().push_back(command); }
};

// Prints "vamor: MESSAGE" to stderr and returns kExitUsage.
int UsageError(const std::string& message);

}  // namespace vamor::cli

#define VAMOR_COMMAND(id, name, usage, summary, fn) \
  static ::vamor::cli::CommandRegistrar id##_registrar({name, usage, summary, fn})
