// The export table as a host program sees it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scrambler/scrambler.h"
#include "support/host.h"

namespace {

// argBytes serves only to build the decorated spellings. It is four bytes per argument, so the
// four arguments of FolderDialogFn give 16.
struct ExportRow {
  const char* name;
  int argBytes;
};

// Name and bytes removed, as the interface table gives them.
const ExportRow kExports[] = {
    {"FolderDialog", 16}, {"XzmlDialog", 8}, {"ShowCalendar", 8}, {"VamorZip", 20},
    {"VamorUnZip", 16},   {"Encrypt", 12},   {"Decrypt", 12},     {"ZwDosToWin", 4},
};

}  // namespace

// For Encrypt the lookups that must fail are "_Encrypt", "Encrypt@12" and "_Encrypt@12". A host
// that binds by plain name depends on the first check, and the others catch a build that exports
// stdcall decoration.
TEST(Exports, EveryNameBindsAndNoDecoratedFormExists) {
  ASSERT_NE(host::Dll(), nullptr);
  for (const auto& e : kExports) {
    EXPECT_NE(GetProcAddress(host::Dll(), e.name), nullptr) << e.name;
    const std::string n = e.name, bytes = std::to_string(e.argBytes);
    for (const std::string& decorated : {"_" + n, n + "@" + bytes, "_" + n + "@" + bytes}) {
      EXPECT_EQ(GetProcAddress(host::Dll(), decorated.c_str()), nullptr) << decorated;
    }
  }
}

TEST(Exports, ScramblerRemovesItsArgumentsAndAgreesWithTheCore) {
  const char* texts[] = {"AB", "a", "", "\xbb\xe1\xbc\xc6\xc6\xbe\xd6\xa4", "\x80\x80\x80\x80\x80"};
  for (const char* text : texts) {
    char viaDll[64] = {}, native[64] = {}, back[64] = {};
    // Pointers travel as DWORDs, so this works only where a pointer has 32 bits.
    const DWORD encArgs[] = {2, reinterpret_cast<DWORD>(text), reinterpret_cast<DWORD>(viaDll)};
    // Starts nonzero, so the first balance check cannot pass unless the call really stored a
    // result.
    int delta = -1;
    EXPECT_EQ(host::CallCheckingStack(host::Export("Encrypt"), encArgs, 3, &delta), 0);
    EXPECT_EQ(delta, 0) << "Encrypt left the stack off by " << delta;
    // The same text goes through the directly linked core with the same first argument, so a
    // difference can only come from the DLL's side.
    vamor::Encrypt(2, text, native);
    EXPECT_STREQ(viaDll, native);
    const DWORD decArgs[] = {2, reinterpret_cast<DWORD>(viaDll), reinterpret_cast<DWORD>(back)};
    EXPECT_EQ(host::CallCheckingStack(host::Export("Decrypt"), decArgs, 3, &delta), 0);
    EXPECT_EQ(delta, 0) << "Decrypt left the stack off by " << delta;
    EXPECT_STREQ(back, text);
  }
}

TEST(Exports, ZwDosToWinRemovesItsArgument) {
  // A base path shorter than 10 bytes returns at once, without a window.
  const DWORD dosArgs[] = {reinterpret_cast<DWORD>("short")};
  int delta = -1;
  EXPECT_EQ(host::CallCheckingStack(host::Export("ZwDosToWin"), dosArgs, 1, &delta), -1);
  EXPECT_EQ(delta, 0) << "ZwDosToWin left the stack off by " << delta;
}
