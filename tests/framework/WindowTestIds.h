// Ids of the window tests' dialog templates and controls.
#pragma once

#define IDD_TEST_DIALOG 100
#define IDD_TEST_PAGE_ONE 101
#define IDD_TEST_PAGE_TWO 102
#define IDC_TEST_EDIT 1001
#define IDC_TEST_CHECK 1002
#define IDC_TEST_BUTTON 1003
#define IDC_TEST_TEXT 1004
