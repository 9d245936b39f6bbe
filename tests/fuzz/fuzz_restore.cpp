// The whole restore road on arbitrary volume bytes: VamorUnZip over a set of
// one to eight volume files cut from the input, in every mode, with a
// scripted answerer. Compared with a model of the reader (the volumes read
// in order, every record expanded by the reference decoder) and, in
// directory mode, of the unpacking: the result code, the messages, the
// percentages, and every byte of the scratch directory afterwards. So the
// restore never writes outside its target, never touches the target
// directory before every volume was read, and leaves what the design says.
//
// Input: one byte of flags, then the volumes (fuzz_support.h, SplitPieces).
//   bits 0-1  0: directory mode; 1: single file, mode 2; 2 and 3: single
//             file, mode 0, over an existing target, answering Yes (2) or No (3)
//   bits 2-4  number of volumes - 1
//   bit 5     the archive lies on drive A: ("A:/ARC", relative to the scratch root)
//   bit 6     a link to victim.txt stands at the bundle's name (directory mode)
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "archive/restore_reader.h"
#include "archive/bundle_format.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/restore_model.h"
#include "tests/fuzz/unpack_model.h"

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace vamor::fuzz;

namespace {

vamor::ArchiveStorage g_storage;

constexpr const char* kLabel = "正在恢复...";
constexpr const char* kExistingTarget = "an older copy of the restored file";
const std::string kBundleRelative = std::string("tmp/") + vamor::kBundleFileName;

struct Setup {
  int nMode = 1;
  bool existingTarget = false;
  int answer = vamor::kIdYes;
  bool floppy = false;
  bool bundleLink = false;
  std::vector<Bytes> volumes;
  std::string archiveDir;  // relative to the root
};

Setup Parse(const uint8_t* data, size_t size) {
  InputReader in(data, size);
  const uint8_t flags = in.Byte();
  Setup s;
  switch (flags & 3) {
    case 0: s.nMode = 1; break;
    case 1: s.nMode = 2; break;
    default:
      s.nMode = 0;
      s.existingTarget = true;
      s.answer = (flags & 3) == 2 ? vamor::kIdYes : vamor::kIdNo;
  }
  s.floppy = flags & 0x20;
  s.bundleLink = (flags & 0x40) && s.nMode == 1;
  s.volumes = SplitPieces(in, 1 + ((flags >> 2) & 7));
  s.archiveDir = s.floppy ? "A:" : "set";
  return s;
}

std::string Show(const std::vector<QuietUi::Shown>& shown) {
  std::string text;
  for (const auto& s : shown) text += "[" + s.caption + "] " + s.text + "\n";
  return text;
}

std::string Show(const std::vector<Message>& messages) {
  std::string text;
  for (const auto& m : messages) text += "[" + m.second + "] " + m.first + "\n";
  return text;
}

std::string Show(const std::vector<int>& values) {
  std::string text;
  for (const int v : values) text += std::to_string(v) + " ";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  [[maybe_unused]] Scratch& scratch = Scratch::Get("restore");
#ifndef _WIN32
  // "A:/..." is then a path below the scratch root.
  if (chdir(scratch.root().c_str()) != 0) FUZZ_CHECK(false, "cannot enter the scratch directory");
#endif
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scratch& scratch = Scratch::Get("restore");
  scratch.Reset();
  const std::string root = scratch.root();
  const Setup s = Parse(data, size);
#ifdef _WIN32
  // No drive A: to point into the scratch directory.
  if (s.floppy) return 0;
#endif

  PlaceTargetScene(root);
  MakeDir(root + "/" + s.archiveDir);
  const std::vector<std::string> names = ArchiveVolumeNames(s.archiveDir + "/ARC", s.volumes.size());
  for (size_t k = 0; k < names.size(); ++k) WriteFile(root + "/" + names[k], s.volumes[k]);
  const std::string targetRelative = s.nMode == 1 ? "target" : "restored.bin";
  if (s.existingTarget) WriteFile(root + "/" + targetRelative, std::string(kExistingTarget));
  const bool linked = s.bundleLink && MakeLink("../victim.txt", root + "/" + kBundleRelative);
  const Tree before = Snapshot(root);

  QuietUi ui;
  ui.AnswerQuestions(s.answer);
  // Relative to the scratch root on drive A:, absolute otherwise.
  const std::string archive = (s.floppy ? "" : root + "/") + s.archiveDir + "/ARC";
  const int result = vamor::VamorUnZip({g_storage, vamor::BoundEvents(), vamor::Progress()}, archive.c_str(), (root + "/" + targetRelative).c_str(), kLabel, s.nMode);
  const Tree after = Snapshot(root);

  Note("nMode " + std::to_string(s.nMode) + ", " + std::to_string(s.volumes.size()) + " volumes: result " +
       std::to_string(result) + ", " + std::to_string(after.size()) + " paths after");
  FUZZ_CHECK(ui.Balanced(), "the progress window was left open");
  ReadConditions conditions;
  conditions.directory = s.nMode == 1;
  conditions.floppy = s.floppy;
  conditions.existingTarget = s.existingTarget;
  conditions.answer = s.answer;
  conditions.targetRefused = linked;
  const ReadModel read = ModelRead(s.volumes, conditions);
  std::vector<Message> shown;
  for (const auto& m : ui.messages()) shown.push_back({m.text, m.caption});
  FUZZ_CHECK(shown == read.messages, "messages:\n" + Show(ui.messages()) + "expected:\n" + Show(read.messages));
  FUZZ_CHECK(ui.percents() == read.percents, "percentages " + Show(ui.percents()) + "expected " + Show(read.percents));

  // What the reader alone leaves: its target holds what was restored so
  // far, and nothing else has changed.
  Tree expected = before;
  const std::string written = s.nMode == 1 ? kBundleRelative : targetRelative;
  if (read.written) expected[written] = Node{Node::kFile, std::string(read.written->begin(), read.written->end())};
  int expectedResult = read.result;
  if (s.nMode == 1 && read.result == 0) {
#ifdef _WIN32
    // File names there compare without case and lose trailing dots and
    // spaces: the unpacking is held only to its codes and its directory.
    FUZZ_CHECK(result == 0 || result == -10 || result == -12, "unpacking gave " + std::to_string(result));
    for (const auto& [path, node] : after) {
      const bool inTarget = path.rfind("target/", 0) == 0 && path.find('/', 7) == std::string::npos;
      FUZZ_CHECK(before.count(path) || inTarget || path == kBundleRelative, "created outside the target: " + path);
    }
    return 0;
#else
    const UnpackOutcome unpacked = ModelUnpack(expected, *read.written, kBundleRelative);
    expectedResult = unpacked.result;
    expected = unpacked.after;
#endif
  }
  FUZZ_CHECK(result == expectedResult,
             "VamorUnZip gave " + std::to_string(result) + ", expected " + std::to_string(expectedResult));
  const std::string diff = Diff(expected, after);
  FUZZ_CHECK(diff.empty(), "the scratch directory differs from the model:\n" + diff);
  return 0;
}
