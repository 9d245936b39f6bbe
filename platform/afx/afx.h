// Our class-library layer: everything the module's windows are built from.
#pragma once

#include "platform/afx/afx_app.h"
#include "platform/afx/afx_ddx.h"
#include "platform/afx/afx_dialog.h"
#include "platform/afx/afx_gdi.h"
#include "platform/afx/afx_static.h"
#include "platform/afx/afx_wnd.h"
#include "platform/cstring.h"
