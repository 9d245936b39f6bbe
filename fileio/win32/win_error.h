// The failures of the Windows API as the error codes the commands word
// (the same ones, and so the same words, as on POSIX).
#pragma once

#include <windows.h>

#include <system_error>

namespace vamor::fileio {

std::error_code CodeOf(DWORD error);
// CodeOf(GetLastError()).
std::error_code LastWinError();

}  // namespace vamor::fileio
