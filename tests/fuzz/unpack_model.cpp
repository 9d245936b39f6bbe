#include "tests/fuzz/unpack_model.h"

#include <cstdint>

#include "tests/fuzz/restore_model.h"

namespace vamor::fuzz {
namespace {

// The name of one entry: up to a NUL, white space removed at both ends.
std::string EntryName(const uint8_t* field) {
  size_t end = 0;
  while (end < 80 && field[end] != 0) ++end;
  std::string name(reinterpret_cast<const char*>(field), end);
  while (!name.empty() && IsTrimmedSpace(name.back())) name.pop_back();
  size_t begin = 0;
  while (begin < name.size() && IsTrimmedSpace(name[begin])) ++begin;
  return name.substr(begin);
}

bool IsTopLevel(const std::string& path, const std::string& dir) {
  return path.size() > dir.size() + 1 && path.compare(0, dir.size() + 1, dir + "/") == 0 &&
         path.find('/', dir.size() + 1) == std::string::npos;
}

}  // namespace

void PlaceTargetScene(const std::string& root) {
  MakeDir(root + "/target/sub");
  MakeDir(root + "/outside");
  WriteFile(root + "/target/keep.txt", std::string("kept until the target is emptied"));
  WriteFile(root + "/target/sub/inner.txt", std::string("survives in a subdirectory"));
  WriteFile(root + "/victim.txt", std::string(kVictimBytes));
  MakeLink("../outside", root + "/target/" + kLinkName);
}

bool IsSafeEntryName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (size_t k = 0; k < name.size(); ++k) {
    const auto c = static_cast<unsigned char>(name[k]);
    // Reached here, a backslash is no trail byte: it stands for itself.
    if (c == '/' || c == ':' || c == '\\') return false;
    // A lead byte and a trail byte form one character, passed over whole.
    if (c >= 0x81 && c <= 0xFE && k + 1 < name.size()) {
      const auto next = static_cast<unsigned char>(name[k + 1]);
      if (next >= 0x40 && next <= 0xFE && next != 0x7F) ++k;
    }
  }
  return true;
}

UnpackOutcome ModelUnpack(const Tree& before, const Bytes& bundle, const std::string& bundleRelative) {
  UnpackOutcome outcome;
  outcome.after = before;
  Tree& after = outcome.after;
  const std::string target = "target";
  // Walked whole first; otherwise nothing is touched and the bundle stays.
  if (!BundleWalksWhole(bundle)) {
    outcome.result = -2;
    return outcome;
  }

  // Emptied of its files; subdirectories, and links to directories, stay.
  for (auto it = after.begin(); it != after.end();) {
    if (IsTopLevel(it->first, target) && it->second.kind == Node::kFile) {
      it = after.erase(it);
    } else {
      ++it;
    }
  }
  after[target] = Node{Node::kDirectory, ""};

  size_t at = 0;
  while (at + 84 <= bundle.size()) {
    const int32_t size = Le32(&bundle[at]);
    const std::string name = EntryName(&bundle[at + 4]);
    at += 84;
    const size_t present = static_cast<size_t>(size);
    if (!IsSafeEntryName(name)) {
      at += static_cast<size_t>(size);
      continue;
    }
    const std::string path = target + "/" + name;
    const auto existing = after.find(path);
    if (existing != after.end() && existing->second.kind != Node::kFile) {
      // A directory, or a link to one, of that name cannot be opened as a file.
      outcome.result = -10;
      return outcome;
    }
    after[path] = Node{Node::kFile, std::string(bundle.begin() + static_cast<long>(at),
                                                bundle.begin() + static_cast<long>(at + present))};
    at += present;
  }
  after.erase(bundleRelative);
  return outcome;
}

}  // namespace vamor::fuzz
