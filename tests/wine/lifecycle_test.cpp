// Loading and unloading the module, as a host does it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/host.h"

namespace {

// The buffer is zeroed first, so an unset variable reads as an empty trace. It holds 63 events and
// the terminator.
std::string AppEvents() {
  char trace[64] = {};
  GetEnvironmentVariableA("VAMOR_APP_EVENTS", trace, sizeof trace);
  return trace;
}

BOOL CALLBACK CountWindow(HWND, LPARAM counter) {
  ++*reinterpret_cast<int*>(counter);
  return TRUE;
}

// Counts the calling thread's top-level windows, hidden ones included, so a window that was
// created but never shown is noticed too.
int ThreadWindows() {
  int count = 0;
  EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&count));
  return count;
}

}  // namespace

// The probe build of the DLL notes "C" when its application object is
// constructed and "D" when it is destroyed.
TEST(Lifecycle, LoadAndUnloadConstructAndDestroyTheAppObjectOnce) {
  // The trace is reset only here and then grows with each load and unload: "C", "CD", "CDC",
  // "CDCD". The order of the checks below therefore matters.
  SetEnvironmentVariableA("VAMOR_APP_EVENTS", "");
  // The thread may own windows already, so later counts are compared with this one and not with
  // zero.
  const int windowsBefore = ThreadWindows();
  HMODULE dll = LoadLibraryA((host::ProgramDir() + "VamorPubProbe.dll").c_str());
  ASSERT_NE(dll, nullptr) << GetLastError();
  EXPECT_EQ(AppEvents(), "C");
  EXPECT_EQ(ThreadWindows(), windowsBefore) << "loading created a window";
  // The destructor runs here only if this drops the last reference. Another holder of the probe
  // DLL in the process would keep the trace at "C".
  ASSERT_TRUE(FreeLibrary(dll));
  EXPECT_EQ(AppEvents(), "CD");
  EXPECT_EQ(ThreadWindows(), windowsBefore) << "a window outlived the module";

  // A second load starts afresh.
  dll = LoadLibraryA((host::ProgramDir() + "VamorPubProbe.dll").c_str());
  ASSERT_NE(dll, nullptr);
  EXPECT_EQ(AppEvents(), "CDC");
  FreeLibrary(dll);
  EXPECT_EQ(AppEvents(), "CDCD");
}

TEST(Lifecycle, VersionRecordReadsBack) {
  const std::string path = host::ProgramDir() + "VamorPub.dll";
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  // VerQueryValueA hands out pointers into this buffer, so info must outlive fixed, translation
  // and each value read below.
  ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &len));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &len));
  // The length is in bytes, and one translation entry is two WORDs, so anything under 4 would make
  // translation[1] an overread.
  ASSERT_GE(len, 4u);
  EXPECT_EQ(translation[0], 0x0804);
  EXPECT_EQ(translation[1], 0x04B0);

  const struct {
    const char* key;
    const char* value;
  } strings[] = {
      {"FileDescription", "VamorPub DLL"},
      {"InternalName", "VamorPub"},
      {"OriginalFilename", "VamorPub.DLL"},
      {"ProductName", "VamorPub Dynamic Link Library"},
      {"LegalTrademarks", "Vamor"},
      {"FileVersion", "1, 0, 0, 1"},
      {"ProductVersion", "1, 0, 0, 1"},
  };
  for (const auto& s : strings) {
    char* value = nullptr;
    // The table name is the translation pair checked above, written as eight hex digits: 0804
    // followed by 04b0.
    const std::string query = std::string("\\StringFileInfo\\080404b0\\") + s.key;
    ASSERT_TRUE(VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &len)) << s.key;
    EXPECT_STREQ(value, s.value) << s.key;
  }
}
