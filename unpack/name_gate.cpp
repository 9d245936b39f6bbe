/*
 * Sorts bundle entries into those that become files and those passed over. Admit asks Judge for
 * the first rule an entry breaks, files the entry under m_names or m_refused, and turns a refusal
 * into an outcome and a reason. Names seen and refused carry over between entries, so each entry
 * is admitted once, in order.
 */
#include "unpack/name_gate.h"

#include "archive/bundle_format.h"

namespace vamor {

std::string UnsafeNameReason(const BundleEntryInfo& entry) {
  if (entry.field.find('\0') != std::string::npos) return "the name holds a NUL byte";
  if (entry.name.empty()) return "the name is empty";
  if (entry.name == "." || entry.name == "..") return "the name is '" + entry.name + "'";
  if (!IsPlainFileName(entry.name.c_str())) return "the name holds a path separator or a drive colon";
  return "";
}

NameRefusal NameGate::Judge(const BundleEntryInfo& entry, std::string* diskName) {
  *diskName = entry.name;
  if (m_rules.diskNameOf && !m_rules.diskNameOf(entry.name, diskName)) return NameRefusal::kNotConvertible;
  if (m_rules.refuseNulInField && entry.field.find('\0') != std::string::npos) return NameRefusal::kNulByte;
  if (entry.name.empty()) return NameRefusal::kEmpty;
  if (entry.name == "." || entry.name == "..") return NameRefusal::kDots;
  if (!IsPlainFileName(entry.name.c_str()) || diskName->find('/') != std::string::npos) return NameRefusal::kSeparator;
  // The insert both tests and records: judging an entry twice gives kDuplicate the second time.
  // Names refused above are not recorded here.
  if (!m_seen.insert(*diskName).second) return NameRefusal::kDuplicate;
  return NameRefusal::kNone;
}

EntryOutcome NameGate::Admit(const BundleEntryInfo& entry, std::string* why) {
  std::string diskName;
  const NameRefusal refusal = Judge(entry, &diskName);
  if (refusal == NameRefusal::kNone) {
    m_names.push_back(diskName);
    // After a refusal under stopAtRefusal, a good name still joins m_names but is passed over,
    // with why left untouched.
    return m_rules.stopAtRefusal && !m_refused.empty() ? EntryOutcome::kUnsafeName : EntryOutcome::kWritten;
  }
  m_refused.push_back({entry.name, refusal});
  switch (refusal) {
    case NameRefusal::kDuplicate:
      *why = "an earlier entry of the bundle has the same name";
      return EntryOutcome::kRefused;
    case NameRefusal::kNotConvertible:
      *why = "the name is not GBK text (--name-encoding raw keeps its bytes)";
      return EntryOutcome::kUnsafeName;
    default:
      *why = UnsafeNameReason(entry);
      return EntryOutcome::kUnsafeName;
  }
}

}  // namespace vamor
