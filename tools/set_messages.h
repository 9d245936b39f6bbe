// How list, verify and extract put a set's problems and names into words.
#pragma once

#include <string>
#include <vector>

#include "inspect/bundle_scan.h"
#include "inspect/set_walk.h"

namespace vamor::cli {

// DescribeProblem, with the entry's name added for a bundle entry cut short.
std::string ProblemLine(const SetProblem& problem, const std::vector<BundleEntryInfo>& entries);

// Text in the terminal's encoding with its control characters shown as
// ls -b shows them (\n, \t, ..., \ooo for the others), so that a name takes
// one line. A backslash stays as it is: no name a set can restore holds one,
// and the messages that refuse such names show them as stored.
std::string Escaped(const std::string& text);
// A GBK name from a bundle for the terminal, escaped; and the same quoted.
std::string ShownName(const std::string& gbk);
std::string QuotedName(const std::string& gbk);

// When neither the first nor the second volume of the set at base exists
// (BASE.VXC in any case, BASE.001), says "no such set: 'BASE.VXC'" for
// command on stderr and returns true.
bool NoSuchSet(const char* command, const std::string& base);

}  // namespace vamor::cli
