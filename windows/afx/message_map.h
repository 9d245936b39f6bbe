// Message maps: a static table per window class routing a button click or a
// window message to a member operation, chained to the base class's table.
//
//   class CMyDlg : public CDialog { ... DECLARE_MESSAGE_MAP() };
//
//   BEGIN_MESSAGE_MAP(CMyDlg, CDialog)
//     ON_BN_CLICKED(IDC_OTHER, OnOther)          // void OnOther()
//     ON_MESSAGE(WM_USER + 5, OnPercent)         // LRESULT OnPercent(WPARAM, LPARAM)
//   END_MESSAGE_MAP()
#pragma once

#include <windows.h>

class CWnd;

using AfxCommandHandler = void (CWnd::*)();
using AfxMessageHandler = LRESULT (CWnd::*)(WPARAM, LPARAM);

struct AfxMessageMapEntry {
  UINT message;                // WM_COMMAND for command entries; 0 ends the table
  UINT code;                   // notification code of a WM_COMMAND entry
  UINT id;                     // control or command id of a WM_COMMAND entry
  AfxCommandHandler onCommand; // set for WM_COMMAND entries
  AfxMessageHandler onMessage; // set for window-message entries
};

struct AfxMessageMap {
  const AfxMessageMap* base;   // the base class's table, or null
  const AfxMessageMapEntry* entries;
};

#define DECLARE_MESSAGE_MAP()                                 \
 protected:                                                   \
  static const AfxMessageMap* GetThisMessageMap();            \
  const AfxMessageMap* GetMessageMap() const override;        \
                                                              \
 private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                      \
  const AfxMessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AfxMessageMap* theClass::GetThisMessageMap() {                              \
    using ThisClass [[maybe_unused]] = theClass;                                    \
    using TheBaseClass = baseClass;                                                 \
    static const AfxMessageMapEntry entries[] = {

#define END_MESSAGE_MAP()                                                 \
      {0, 0, 0, nullptr, nullptr}};                                       \
    static const AfxMessageMap map = {TheBaseClass::GetThisMessageMap(), entries}; \
    return &map;                                                          \
  }

#define ON_COMMAND(id, memberFxn) \
  {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<AfxCommandHandler>(&ThisClass::memberFxn), nullptr},

#define ON_CONTROL(code, id, memberFxn)                                                   \
  {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id),                            \
   static_cast<AfxCommandHandler>(&ThisClass::memberFxn), nullptr},

#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)

#define ON_MESSAGE(message, memberFxn) \
  {static_cast<UINT>(message), 0, 0, nullptr, static_cast<AfxMessageHandler>(&ThisClass::memberFxn)},
