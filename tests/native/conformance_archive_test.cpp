// The backup pair where the ordinary road meets a failure that it must not
// pass over as the end of its input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/bundle.h"
#include "tests/native/support_archive_fixture.h"

namespace vamor {
namespace {

using test::ArchiveTest;

class UnpackingReads : public ArchiveTest {};

TEST_F(UnpackingReads, ABundleWhoseReadFailsIsNoEmptyBundle) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a file that opens and cannot be read";
#else
  if (!test::PathExists("/proc/self/mem")) GTEST_SKIP() << "no procfs";
  test::WriteBytes(Path("empty"), "");
  const struct {
    const char* what;
    std::string bundle;
    int result;
  } cases[] = {
      {"an empty bundle ends at once", Path("empty"), 0},
      // Opens, and its first read fails (nothing is mapped at offset 0).
      {"a bundle whose first read fails", "/proc/self/mem", -13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(UnpackBundle(Path("target").c_str(), c.bundle.c_str()), c.result);
    EXPECT_EQ(test::PathExists(c.bundle), c.result != 0) << "the bundle is deleted after success only";
    EXPECT_TRUE(test::PathExists(Path("target")));
  }
  EXPECT_EQ(ui.messages(), None());
#endif
}

}  // namespace
}  // namespace vamor
