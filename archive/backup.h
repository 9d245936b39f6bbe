// The backup pair: VamorZip writes an archive of numbered volumes, VamorUnZip
// reads one back. Both run on the caller's thread and share one set of state.
#pragma once

namespace vamor {

// nVolumeSize: capacity of a volume in units of 1000 bytes. nMode 1: the
// source is a directory. Returns 0 or a negative result code.
int VamorZip(const char* pszSource, const char* pszArchive, int nVolumeSize,
             const char* pszLabel, int nMode);

// nMode 1: directory; 0: single file, asking before overwriting; other:
// single file without asking. Returns 0 or a negative result code.
int VamorUnZip(const char* pszArchive, const char* pszTarget, const char* pszLabel, int nMode);

}  // namespace vamor
