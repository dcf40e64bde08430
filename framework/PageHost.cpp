#include "framework/PageHost.h"

#include "framework/Module.h"

PageHostKind GetPageHostKind() {
    wchar_t value[16] = L"";
    const DWORD length = GetEnvironmentVariableW(L"ZANDREL_PAGE_HOST", value, 16);
    return length > 0 && length < 16 && wcscmp(value, L"loopback") == 0 ? PageHostKind::Loopback
                                                                        : PageHostKind::WebBrowser;
}

std::unique_ptr<CPageHost> CreatePageHost(IPageHostSite* site) {
    return GetPageHostKind() == PageHostKind::Loopback ? CreateLoopbackHost(site)
                                                       : CreateWebBrowserHost(site);
}

CString MakeResourceUrl(UINT htmlId) {
    CString url;
    url.Format(L"res://%s/%u", AfxGetModuleFileName().GetString(), htmlId);
    return url;
}
