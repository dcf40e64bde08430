// Ids of the HTML dialog tests' resources.
#pragma once

#define IDD_HTML_TEST 200
#define IDH_HTML_TEST 201
#define IDI_HTML_TEST 202
#define IDB_HTML_TEST 203
