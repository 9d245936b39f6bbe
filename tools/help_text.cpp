/*
 * Builds the help pages from what the CLI11 parsers already hold: names, descriptions, options and
 * footers. make_help is the way in, giving the app without a parent the list of commands and a
 * subcommand its own page. Running text goes through Wrap, AddEntry sets explanations in a column
 * beside the names, and a command's examples are copied from its footer unwrapped.
 */
#include "tools/help_text.h"

#include <vector>

namespace vamor::cli {
namespace {

constexpr size_t kColumns = 80;
constexpr size_t kNameColumn = 24;  // where an option's explanation begins

// A flag takes no value, so its expected maximum is 0; anything else is shown with a place-holder.
bool IsFlag(const CLI::Option* option) { return option->get_expected_max() == 0; }

// The place-holder of an option's value as the command gave it ("KB").
std::string ValueName(const CLI::Option* option) { return option->get_option_text(); }

// "-q, --quiet" or "--volume-size KB"; positionals by their place-holder.
std::string OptionNames(const CLI::Option* option) {
  if (option->get_positional()) return option->get_name();
  std::string names;
  for (const std::string& s : option->get_snames()) names += (names.empty() ? "-" : ", -") + s;
  for (const std::string& l : option->get_lnames()) names += (names.empty() ? "--" : ", --") + l;
  if (!IsFlag(option)) names += " " + ValueName(option);
  return names;
}

void AddEntry(std::string& out, const std::string& names, const std::string& what) {
  const std::string head = "  " + names;
  // The first line of body also starts with kNameColumn spaces, and the names take the place of as
  // many as they are long. "  -q, --quiet" has 13 characters, so 11 spaces remain before the text.
  // Names that would leave fewer than two get a line of their own.
  const std::string body = Wrap(what, kNameColumn, kNameColumn);
  if (body.empty()) {
    out += head + "\n";
  } else if (head.size() + 2 <= kNameColumn) {
    out += head + body.substr(head.size()) + "\n";
  } else {
    out += head + "\n" + body + "\n";
  }
}

// Up to the first full stop that ends a sentence (not one of "...").
std::string FirstSentence(const std::string& text) {
  for (size_t dot = text.find(". "); dot != std::string::npos; dot = text.find(". ", dot + 1)) {
    // In "ARCHIVE.001, ... without writing anything. Exit status" the third dot is followed by a
    // space but preceded by a dot, so the search goes on and the sentence ends after "anything."
    if (dot == 0 || text[dot - 1] != '.') return text.substr(0, dot + 1);
  }
  return text;
}

std::string CommandHelp(const CLI::App* command) {
  std::string out = Wrap("usage: " + UsageLine(*command), 0, 8) + "\n\n";
  out += Wrap(command->get_description(), 0, 0) + "\n";
  const auto positionals = command->get_options([](const CLI::Option* o) { return o->get_positional(); });
  if (!positionals.empty()) {
    out += "\narguments:\n";
    for (const CLI::Option* o : positionals) AddEntry(out, OptionNames(o), o->get_description());
  }
  out += "\noptions:\n";
  for (const CLI::Option* o : command->get_options([](const CLI::Option* o) { return !o->get_positional(); })) {
    AddEntry(out, OptionNames(o), o->get_description());
  }
  const std::string examples = command->get_footer();
  // AddCommand ends each example with a newline, so text after the first newline means there is
  // more than one.
  if (!examples.empty()) out += "\nexample" + std::string(examples.find('\n') + 1 < examples.size() ? "s" : "") + ":\n" + examples;
  return out;
}

std::string MainHelp(const CLI::App* vamor) {
  std::string out = "usage: vamor [-h] [-V] COMMAND [ARGS...]\n\n" + Wrap(vamor->get_description(), 0, 0) + "\n\ncommands:\n";
  // With a filter get_subcommands goes through all the commands; without one it returns only those
  // parsed, which would leave the list empty here.
  for (const CLI::App* c : vamor->get_subcommands([](const CLI::App*) { return true; })) {
    out += Wrap(UsageLine(*c), 2, 8) + "\n";
    const std::string& d = c->get_description();
    out += Wrap(FirstSentence(d), 6, 6) + "\n";
  }
  out += "\n";
  for (const CLI::Option* o : vamor->get_options()) AddEntry(out, OptionNames(o), o->get_description());
  out += "\n" + Wrap("vamor COMMAND --help explains a command's options and gives an example.", 0, 0) + "\n";
  out += "\nexit status: 0 success, 1 the operation failed or was declined, 2 usage error;\n"
         "             a signal: 128 + its number.\n";
  return out;
}

}  // namespace

std::string Wrap(const std::string& text, size_t firstIndent, size_t indent) {
  std::string out;
  size_t pos = 0;
  size_t margin = firstIndent;
  while (pos < text.size()) {
    const size_t width = kColumns - margin;
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    if (end - pos > width) {
      // The search starts one character past the width, so a line that fills it exactly is kept
      // whole. Without a space to break at, a long word is cut at the width, which also guarantees
      // that pos moves on.
      const size_t space = text.rfind(' ', pos + width);
      end = space != std::string::npos && space > pos ? space : pos + width;
    }
    if (!out.empty()) out += "\n";
    out += std::string(margin, ' ') + text.substr(pos, end - pos);
    pos = end;
    // The break takes up one space or newline; a second newline stays and becomes a line without
    // text.
    if (pos < text.size() && (text[pos] == ' ' || text[pos] == '\n')) ++pos;
    margin = indent;
  }
  return out;
}

std::string UsageLine(const CLI::App& command) {
  std::string line = "vamor " + command.get_name();
  for (const CLI::Option* o : command.get_options()) {
    // Options are shown by their long name only, so each one needs it. They come before the
    // positionals, whatever order the command added them in.
    if (o->get_positional() || o->get_lnames() == std::vector<std::string>{"help"}) continue;
    line += " [--" + o->get_lnames().front() + (IsFlag(o) ? "" : " " + ValueName(o)) + "]";
  }
  for (const CLI::Option* o : command.get_options([](const CLI::Option* o) { return o->get_positional(); })) {
    line += o->get_required() ? " " + o->get_name() : " [" + o->get_name() + "]";
  }
  return line;
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const {
  return app->get_parent() ? CommandHelp(app) : MainHelp(app);
}

}  // namespace vamor::cli
