// Resource ids of VamorPub.dll (dialog templates, controls, icons).
#pragma once

// Dialog templates
#define IDD_PROGRESS 282
#define IDD_SELECTDIR 1003
#define IDD_CALENDAR 1012

// Icons
#define IDI_FLOPPY 1008
#define IDI_FOLDER 1009
#define IDI_EXIT 1011
#define IDI_CALENDAR 1016

// Controls of the floppy-or-other chooser (1003)
#define IDC_OTHER 1016
#define IDC_FLOPPY_PICTURE 1017
#define IDC_FOLDER_PICTURE 1018
#define IDC_EXIT_PICTURE 1019

// Controls of the calendar (1012)
#define IDC_MONTHCALENDAR 1020

// Controls of the progress window (282)
#define IDC_PROGRESS_STATUS 1002
#define IDC_PROGRESS_BAR 1129
#define IDC_PROGRESS_PERCENT 1130

// Window message carrying a percentage in WPARAM to the progress window
#define WM_PROGRESS_PERCENT (WM_USER + 5)
