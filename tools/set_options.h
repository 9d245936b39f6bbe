// The arguments that list, verify and extract share: positional paths and
// flags, with options that take a value declared up front.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace vamor::cli {

struct ParsedArgs {
  std::vector<std::string> paths;
  std::set<std::string> flags;                 // "--json", "--quiet", ...
  std::map<std::string, std::string> values;   // "--name-encoding" -> "raw"

  bool Has(const std::string& flag) const { return flags.count(flag) != 0; }
};

// False with error set for an option not in flags or valued, a valued
// option without its value, or a count of paths outside minPaths..maxPaths.
bool ParseSetArgs(const std::vector<std::string>& args, const std::set<std::string>& flags,
                  const std::set<std::string>& valued, size_t minPaths, size_t maxPaths, ParsedArgs* out,
                  std::string* error);

}  // namespace vamor::cli
