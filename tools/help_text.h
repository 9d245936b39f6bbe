// vamor's help pages, wrapped to 80 columns: the list of commands, and each
// command's usage, description, arguments, options and examples.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace vamor::cli {

class HelpFormatter final : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
};

// The one-line usage of a command: "vamor NAME [-q] [--dir] ... SOURCE ARCHIVE".
std::string UsageLine(const CLI::App& command);

// text broken at spaces into lines of at most 80 columns, each but the first
// indented by indent spaces (the first by firstIndent).
std::string Wrap(const std::string& text, size_t firstIndent, size_t indent);

}  // namespace vamor::cli
