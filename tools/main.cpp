// vamor: make, check and restore VamorPub archives, scramble texts and
// convert DOS-edition ledger backups, on any machine.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "tools/command.h"
#include "tools/encoding.h"

namespace vamor::cli {

std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "vamor: %s (see vamor --help)\n", message.c_str());
  return kExitUsage;
}

}  // namespace vamor::cli

namespace {

constexpr const char* kVersion = "1.0.0.1";

// Prints text wrapped at 78 columns, each line indented.
void PrintWrapped(const std::string& text, size_t indent) {
  const size_t width = 78 - indent;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = pos + width;
    if (end >= text.size()) {
      end = text.size();
    } else {
      const size_t space = text.rfind(' ', end);
      if (space != std::string::npos && space > pos) end = space;
    }
    std::printf("%*s%s\n", static_cast<int>(indent), "", text.substr(pos, end - pos).c_str());
    pos = end;
    while (pos < text.size() && text[pos] == ' ') ++pos;
  }
}

void PrintHelp() {
  std::printf("usage: vamor COMMAND [ARGS...]\n\ncommands:\n");
  for (const auto& c : vamor::cli::Commands()) {
    std::printf("  vamor %s\n", c.usage);
    PrintWrapped(c.summary, 6);
  }
  std::printf(
      "\n  vamor COMMAND --help shows a command's options and an example.\n"
      "\nexit status: 0 success, 1 the operation failed (the result code is printed),\n"
      "             2 usage error.\n");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vamor::cli;
  InitLocale();
  if (argc < 2) {
    PrintHelp();
    return kExitUsage;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintHelp();
    return kExitOk;
  }
  if (name == "--version") {
    std::printf("vamor %s\n", kVersion);
    return kExitOk;
  }
  for (const auto& c : Commands()) {
    if (name == c.name) {
      std::vector<std::string> args(argv + 2, argv + argc);
      for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
          std::printf("usage: vamor %s\n%s\n", c.usage, c.summary);
          return kExitOk;
        }
      }
      try {
        return c.run(args);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "vamor %s: %s\n", c.name, e.what());
        return kExitFailure;
      }
    }
  }
  return UsageError("unknown command '" + name + "'");
}
