#include "dosconv/dos_volume.h"

namespace vamor::dosconv {

CString DosVolumeName(const CString& basePath, int volume) {
  // At least three digits: .00n below 10, .0n below 100, .n from 100 on.
  CString extension;
  extension.Format(".%03d", volume);
  return basePath + extension;
}

CString DosDiskPrompt(const CString& year, const CString& month, int volume) {
  CString number;
  number.Format("%d", volume);
  return "请插入" + year + "年" + month + "月第" + number + "张备份盘！";
}

}  // namespace vamor::dosconv
