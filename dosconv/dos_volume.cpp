#include "dosconv/dos_volume.h"

namespace vamor::dosconv {

CString DosVolumeName(const CString& basePath, int volume) {
  // At least three digits: .00n below 10, .0n below 100, .n from 100 on.
  CString extension;
  extension.Format(".%03d", volume);
  return basePath + extension;
}

}  // namespace vamor::dosconv
