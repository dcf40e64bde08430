// The page policy of the loopback page server: what the pages it serves may load and who may
// frame them, sent with every reply.
#pragma once

#include <string>

// The Content-Security-Policy of the served pages, with the frame sources that
// SetPageFrameSources (PageHost.h) gave.
std::string PageSecurityPolicy();
// Every reply's header lines of the policy, each ending in CR LF: the security policy above, no
// caching, no type sniffing, no referrer.
std::string PageSecurityHeaders();
