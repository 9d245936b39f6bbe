// CStatic: a static control bound to a member (DDX_Control).
#pragma once

#include "windows/afx/window.h"

class CStatic : public CWnd {};
