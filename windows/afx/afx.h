// Our class-library layer: everything the module's windows are built from.
#pragma once

#include "platform/cstring.h"
#include "windows/afx/app.h"
#include "windows/afx/ddx.h"
#include "windows/afx/dialog.h"
#include "windows/afx/gdi.h"
#include "windows/afx/static.h"
#include "windows/afx/window.h"
