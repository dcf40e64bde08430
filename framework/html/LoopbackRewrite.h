// What the browser gets of a page in place of its resource: the res: addresses rewritten to the
// loopback page server's, and the script that gives the page its window.external put in.
#pragma once

#include <string>
#include <string_view>

// Rewrites the res: addresses in text ("res:/css/#167", "res://x.exe/104") into prefix +
// "<TYPE>/<ID>" (type 23, RT_HTML, when none is given; "#" dropped, names upper-cased).
std::string RewriteResourceUrls(std::string_view text, std::string_view prefix);
// Puts markup right after the <head> tag, else after <html>, else after a doctype, else first
// (after a byte-order mark): before any of the page's own scripts.
std::string InjectIntoHead(std::string_view html, std::string_view markup);
// The script that defines window.external from the page's bridge, served beside the page.
std::string_view BridgeScript();
