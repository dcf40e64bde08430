// The client of the add-on service: synchronous GETs of paths on the service host, whose replies
// come back as text, and the usage counters.
#pragma once

#include "framework/base/String.h"

#include <wininet.h>

#include <cstddef>

// Where the service answers. The program has one, fixed when it is built
// (ConfiguredServiceEndpoint()); the tests aim the same code at a loopback server.
struct ServiceEndpoint {
    CStringA host;
    INTERNET_PORT port;
};
ServiceEndpoint ConfiguredServiceEndpoint();

// The longest a whole request to the service may take, redirects and the body included.
inline constexpr DWORD kServiceRequestTimeoutMs = 60000;
// The largest reply body taken, far above any real catalogue.
inline constexpr size_t kMaxServiceReplyBytes = size_t(16) << 20;
// The whole-request deadline for every later HttpGet of the process; tests shorten it.
void SetServiceRequestTimeoutForTests(DWORD ms);

// GET of a path (8-bit, without a leading "/", e.g. "api/GetAllPlugins") on the service. Answers
// the reply body decoded from UTF-8, whatever the status; the empty text on any failure: a
// service that stays silent past a step's deadline (InternetRequest), a request that takes longer
// than kServiceRequestTimeoutMs in all, a body larger than kMaxServiceReplyBytes, a body that ends
// short of the length the reply declared, more redirects than CInternetSession follows. Nothing
// of it goes into the user's browser cache.
CString HttpGet(const CStringA& path);
CString HttpGet(const ServiceEndpoint& endpoint, const CStringA& path);

// A request path built as UTF-16 text, in the thread's 8-bit code page as it is sent.
CStringA RequestPath(const CString& path);

// Sends the usage counter "api/SavePluginStatics/<counter>/1" and drops the reply.
void SavePluginStatics(CString counter);
void SavePluginStatics(const ServiceEndpoint& endpoint, CString counter);
