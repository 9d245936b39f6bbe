#pragma once

#include "windows/afx/app.h"

// The module's one application object; it adds no behaviour of its own.
class CPubApp : public CWinApp {
 public:
  CPubApp();
  ~CPubApp() override;
};
