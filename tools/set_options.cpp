/*
 * Sorts arguments into paths, flags and valued options in one left-to-right pass, then checks the
 * number of paths. *out is filled on the way, so after false it may hold part of them.
 */
#include "tools/set_options.h"

namespace vamor::cli {

bool ParseSetArgs(const std::vector<std::string>& args, const std::set<std::string>& flags,
                  const std::set<std::string>& valued, size_t minPaths, size_t maxPaths, ParsedArgs* out,
                  std::string* error) {
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
      out->paths.push_back(a);
    } else if (a == "--") {
      optionsEnded = true;
    } else if (flags.count(a)) {
      out->flags.insert(a);
    } else if (valued.count(a)) {
      if (i + 1 == args.size()) {
        *error = a + " needs a value";
        return false;
      }
      // The next argument is taken whatever it looks like, even "--" or "-q"; a repeated option
      // keeps its last value.
      out->values[a] = args[++i];
    } else {
      *error = "unknown option " + a;
      return false;
    }
  }
  if (out->paths.size() < minPaths) {
    *error = "missing arguments";
    return false;
  }
  if (out->paths.size() > maxPaths) {
    *error = "too many arguments";
    return false;
  }
  return true;
}

}  // namespace vamor::cli
