// The intent record's reader and the recovery behind it, on arbitrary
// record bytes, in a set's folder laid out as a killed backup leaves it:
// volumes in place, a staging folder and a folder of old files of a dead
// run, a file of the user's beside them, and a folder outside. Whatever the
// record says, nothing outside the set's folder changes, nor the user's
// file in it; a record that is not read is reported and nothing at all
// moves; a record that is read is exactly what the writer writes for what
// it holds, and afterwards it is gone; no file appears with bytes that no
// file had before.
#include <set>
#include <string>

#include "fileio/journal.h"
#include "tests/fuzz/fuzz_support.h"

using namespace vamor::fuzz;

namespace {

// A run no system has: its pid is past any pid_max.
constexpr const char* kDeadTag = "2147483646-5";

void LayOut(const std::string& root) {
  MakeDir(root + "/outside");
  WriteFile(root + "/outside/S.VXC", std::string("a set outside the folder"));
  const std::string place = root + "/place";
  MakeDir(place);
  WriteFile(place + "/keep.txt", std::string("the user's own file"));
  WriteFile(place + "/S.VXC", std::string("new volume 1"));
  WriteFile(place + "/S.SHA256", std::string("old manifest"));
  const std::string staging = place + "/.vamor-backup-" + kDeadTag + "-AAAAAA";
  const std::string aside = place + "/.vamor-old-" + kDeadTag + "-BBBBBB";
  MakeDir(staging);
  MakeDir(aside);
  WriteFile(staging + "/S.001", std::string("new volume 2"));
  WriteFile(staging + "/S.SHA256", std::string("new manifest"));
  WriteFile(aside + "/S.VXC", std::string("old volume 1"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Scratch::Get("journal");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scratch& scratch = Scratch::Get("journal");
  scratch.Reset();
  const std::string root = scratch.root();
  LayOut(root);
  const std::string text(reinterpret_cast<const char*>(data), size);
  WriteFile(root + "/place/.S.journal", text);
  const Tree before = Snapshot(root);

  vamor::fileio::Journal parsed;
  std::string why;
  const bool readable = vamor::fileio::ParseJournal(text, &parsed, &why);
  if (readable) FUZZ_CHECK(vamor::fileio::FormatJournal(parsed) == text, "a record read is not the one the writer writes");
  FUZZ_CHECK(readable || !why.empty(), "a record refused without a reason");

  const vamor::fileio::Tidying t = vamor::fileio::TidyPlace(root + "/place", ".S.journal", "S.");
  const Tree after = Snapshot(root);
  using Kind = vamor::fileio::Recovery::Kind;
  if (!readable) {
    FUZZ_CHECK(t.recovery.kind == Kind::kDamaged, "a record that cannot be read is not reported");
    FUZZ_CHECK(before == after, "a record that cannot be read moved something:\n" + Diff(before, after));
    return 0;
  }
  std::set<std::string> contents;
  for (const auto& [path, node] : before) {
    if (node.kind == Node::kFile) contents.insert(node.bytes);
    if (path.compare(0, 8, "outside/") == 0 || path == "outside" || path == "place/keep.txt") {
      const auto now = after.find(path);
      FUZZ_CHECK(now != after.end() && now->second == node, path + " was changed by the recovery");
    }
  }
  for (const auto& [path, node] : after) {
    FUZZ_CHECK(before.count(path) || path.compare(0, 6, "place/") == 0, path + " appeared outside the set's folder");
    if (node.kind == Node::kFile) FUZZ_CHECK(contents.count(node.bytes), path + " holds bytes no file had");
  }
  if (t.recovery.kind == Kind::kForward || t.recovery.kind == Kind::kBack) {
    FUZZ_CHECK(!after.count("place/.S.journal"), "the record stays after its run was finished or undone");
  }
  return 0;
}
