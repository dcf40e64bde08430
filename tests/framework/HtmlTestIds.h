// Ids of the HTML dialog tests' resources.
#pragma once

#define IDD_HTML_TEST 200
#define IDH_HTML_TEST 201
