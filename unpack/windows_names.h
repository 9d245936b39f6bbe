// Names a Windows disk can hold. A set is restored by the DLL on Windows,
// where a file name may not hold some characters, may not be a device's
// name, and is compared without regard to case: such a name fails there, or
// two files become one.
#pragma once

#include <string>

namespace vamor {

// Why a Windows disk cannot hold the file name gbkName (GBK bytes, as the
// bundle stores it); empty when it can.
std::string WindowsNameProblem(const std::string& gbkName);

// gbkName as Windows compares names: its letters in capitals, those of
// ASCII and GBK's full-width Latin, Greek and Cyrillic ones. Two names with
// the same folded form are one name on a Windows disk.
std::string WindowsFoldedName(const std::string& gbkName);

}  // namespace vamor
