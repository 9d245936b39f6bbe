#include "tools/set_messages.h"

#include "terminal/encoding.h"

namespace vamor::cli {

std::string QuotedName(const std::string& gbk) { return "'" + FromGbk(gbk) + "'"; }

std::string ProblemLine(const SetProblem& problem, const std::vector<BundleEntryInfo>& entries) {
  std::string line = DescribeProblem(problem);
  if (problem.kind != SetProblemKind::kBundleEntryCut) return line;
  for (const BundleEntryInfo& entry : entries) {
    if (entry.offset == problem.offset) return line + " (" + QuotedName(entry.name) + ")";
  }
  return line;
}

}  // namespace vamor::cli
