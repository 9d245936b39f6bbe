// Which entries of a bundle become files, and under which names: the one
// set of rules of vamor restore and vamor extract. A name reaches a target
// only when it is a plain file name (not empty, not "." or "..", no
// separator of either kind, no drive colon), converts to a name on disk
// when a conversion is asked for, and is the first of its name; a field
// that holds more after a NUL is refused unless the name is taken as the
// DLL's restore takes it, up to the NUL. The caller words what the gate
// refused.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "inspect/bundle_scan.h"
#include "unpack/extract_target.h"

namespace vamor {

// Decides, entry by entry, which entries reach the target.
class EntryGate {
 public:
  virtual ~EntryGate() = default;
  // Before the entry's bytes arrive. kWritten: the entry is handed to the
  // target; any other outcome passes its bytes over, with why (which may be
  // empty) in the report.
  virtual EntryOutcome Admit(const BundleEntryInfo& entry, std::string* why) = 0;
};

enum class NameRefusal {
  kNone,
  kNotConvertible,  // not GBK text, and a conversion was asked for
  kNulByte,
  kEmpty,
  kDots,       // "." or ".."
  kSeparator,  // '\', '/' or a drive colon
  kDuplicate,  // an earlier entry has this name (on disk, when converted)
};

// Why an unsafe name never reaches a target, as extract words it; empty
// when it is safe.
std::string UnsafeNameReason(const BundleEntryInfo& entry);

// The name a stored name gets on disk; false when it has none (it is not
// text of the encoding the names are taken in).
using DiskNameOf = std::function<bool(const std::string& stored, std::string* name)>;

struct NameRules {
  // Empty: names are taken as stored (the target converts them); else each
  // is converted here and held to the rules as the name it gets on disk.
  DiskNameOf diskNameOf;
  // False: the name is what precedes a NUL in its field, as the DLL's
  // restore takes it; true: such a field is refused (extract).
  bool refuseNulInField = true;
  // Once a name was refused, no further entry is admitted (a restore
  // writes all or nothing).
  bool stopAtRefusal = false;
};

class NameGate final : public EntryGate {
 public:
  explicit NameGate(NameRules rules = {}) : m_rules(std::move(rules)) {}

  EntryOutcome Admit(const BundleEntryInfo& entry, std::string* why) override;
  // The rule an entry breaks, and its name on disk (when it has one).
  NameRefusal Judge(const BundleEntryInfo& entry, std::string* diskName);

  struct Refused {
    std::string name;  // as stored (GBK)
    NameRefusal refusal;
  };
  const std::vector<Refused>& refused() const { return m_refused; }
  // The names on disk of the entries that were not refused, in order.
  const std::vector<std::string>& names() const { return m_names; }

 private:
  NameRules m_rules;
  std::set<std::string> m_seen;
  std::vector<Refused> m_refused;
  std::vector<std::string> m_names;
};

}  // namespace vamor
