// Unpacking arbitrary bundle bytes into a target directory that holds a file,
// a subdirectory and (POSIX) a link to a directory outside. Whatever the
// entries say, the result is one of the unpacking's codes, nothing is
// created or changed outside the target directory, and the directory ends up
// exactly as the model of the unpacking says: every entry with a plain name
// as a file of its bytes, the rest passed over.
#include <cstdio>
#include <string>

#include "archive/bundle_unpack.h"
#include "common/text.h"
#include "archive/bundle_format.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/unpack_model.h"

using namespace vamor::fuzz;

namespace {
vamor::CopyBuffer g_copyBuffer;

// What the directory restore does with the bundle it expanded: walked whole
// before anything of the target is touched (-2 otherwise, the bundle left),
// unpacked, and deleted after 0.
int UnpackAsTheRestoreDoes(const std::string& target, const std::string& bundlePath) {
  FILE* bundle = std::fopen(bundlePath.c_str(), "rb");
  if (!bundle) return -13;
  std::fseek(bundle, 0, SEEK_END);
  const long size = std::ftell(bundle);
  int result = -2;
  if (size >= 0 && vamor::BundleWalksWhole(bundle, static_cast<uint64_t>(size))) {
    result = vamor::UnpackOpenBundle(target.c_str(), bundle, g_copyBuffer);
  }
  std::fclose(bundle);
  if (result == 0) std::remove(bundlePath.c_str());
  return result;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Scratch::Get("bundle");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scratch& scratch = Scratch::Get("bundle");
  scratch.Reset();
  const std::string root = scratch.root();
  PlaceTargetScene(root);
  const Bytes bundle(data, data + size);
  const std::string bundleRelative = std::string("tmp/") + vamor::kBundleFileName;
  WriteFile(root + "/" + bundleRelative, bundle);

  const Tree before = Snapshot(root);
  QuietUi ui;
  const int result = UnpackAsTheRestoreDoes(root + "/target", root + "/" + bundleRelative);
  const Tree after = Snapshot(root);

  Note("result " + std::to_string(result) + ", " + std::to_string(after.size()) + " paths after");
  FUZZ_CHECK(result == 0 || result == -10 || result == -2, "unpacking gave " + std::to_string(result));
  FUZZ_CHECK(ui.messages().empty() && !ui.opened(), "the unpacking shows nothing");
#ifdef _WIN32
  // Names compare without case there, and trailing dots and spaces vanish:
  // only containment is checked.
  for (const auto& [path, node] : after) {
    const bool inTarget = path.rfind("target/", 0) == 0 && path.find('/', 7) == std::string::npos;
    FUZZ_CHECK(before.count(path) || inTarget, "created outside the target directory: " + path);
  }
#else
  const UnpackOutcome expected = ModelUnpack(before, bundle, bundleRelative);
  FUZZ_CHECK(result == expected.result,
             "unpacking gave " + std::to_string(result) + ", expected " + std::to_string(expected.result));
  const std::string diff = Diff(expected.after, after);
  FUZZ_CHECK(diff.empty(), "the scratch directory differs from the model:\n" + diff);
#endif
  return 0;
}
