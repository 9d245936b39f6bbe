// How list, verify and extract put a set's problems and names into words.
#pragma once

#include <string>
#include <vector>

#include "inspect/bundle_scan.h"
#include "inspect/set_walk.h"

namespace vamor::cli {

// DescribeProblem, with the entry's name added for a bundle entry cut short.
std::string ProblemLine(const SetProblem& problem, const std::vector<BundleEntryInfo>& entries);

// A GBK name from a bundle for the terminal, quoted.
std::string QuotedName(const std::string& gbk);

}  // namespace vamor::cli
