#pragma once

// The information dialog and its controls.
#define IDI_APP 101
#define IDD_INFO 102
#define IDC_VERSION 1001
#define IDC_PAGE_TEXT 1002
#define IDC_PAGE_LIST 1010
