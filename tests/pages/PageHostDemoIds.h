// Resource ids of the page host demo.
#pragma once

#define IDD_BRIDGE 101
#define IDD_SECOND 102
#define IDD_MODAL 103
#define IDD_PLAIN 104
#define IDC_BROWSER 1025
#define IDH_BRIDGE 301
#define IDH_SECOND 302
#define IDH_PLAIN 303
#define IDR_PAGE_CSS 401
#define IDR_PAGE_JS 402
#define IDR_JQUERY 196
#define IDR_DOT_PNG 403
