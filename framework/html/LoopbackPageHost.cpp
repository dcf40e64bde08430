// The loopback page host: a child window that stands where the page would be, registers its
// page with the loopback server, announces the page's address, and runs the page's
// window.external calls on the window's thread.
#include "framework/automation/CmdTarget.h"
#include "framework/base/Handle.h"
#include "framework/html/LoopbackServer.h"
#include "framework/html/PageHost.h"

#include <sddl.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Window class name that Create passes to CreatePageHostWindow together with WindowProc.
const wchar_t kWindowClass[] = L"LoopbackPageHost";

// ----- JSON, just what the bridge sends: an array of strings, numbers, booleans and nulls -----

struct JsonValue {
    // Only the field that matches kind carries meaning: boolean for Bool, number for Number, text
    // for String, and items for Array.
    enum Kind { Null, Bool, Number, String, Array } kind = Null;
    bool boolean = false;
    double number = 0;
    std::wstring text;
    std::vector<JsonValue> items;
};

// Recursive reader for the small subset of JSON described above. It holds a reference to the text,
// so the string it was given must outlive the reader; each use here builds one on a request body
// and drops it in the same statement.
class JsonReader {
public:
    explicit JsonReader(const std::string& text) : m_text(text) {}

    // A document is exactly one value with nothing but blanks after it, so text such as ["a"] x is
    // refused even though its start parses.
    bool ReadDocument(JsonValue& value) {
        if (!ReadValue(value, 0)) return false;
        SkipSpace();
        return m_at == m_text.size();
    }

private:
    // Skips only the four whitespace characters JSON allows: space, tab, line feed and carriage
    // return.
    void SkipSpace() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' ||
                                        m_text[m_at] == '\n' || m_text[m_at] == '\r'))
            ++m_at;
    }
    // Advances past word only when the text at m_at matches it, and never moves otherwise. The
    // caller judges whatever follows, so "nullx" fails later on the separator check or the
    // end-of-document check.
    bool Literal(const char* word) {
        const size_t length = strlen(word);
        if (m_text.compare(m_at, length, word) != 0) return false;
        m_at += length;
        return true;
    }
    // Nesting is capped: the top value is at depth 0, array elements at 1, and elements of a
    // nested array at 2. In [[[1]]] the 1 sits at depth 3 and is refused. An empty innermost array
    // reads no element, so it still passes.
    bool ReadValue(JsonValue& value, int depth) {
        SkipSpace();
        if (m_at >= m_text.size() || depth > 2) return false;
        const char c = m_text[m_at];
        // The comma operator sets the kind first, then returns whatever ReadString answers.
        if (c == '"') return value.kind = JsonValue::String, ReadString(value.text);
        if (c == '[') return ReadArray(value, depth);
        if (Literal("null")) return value.kind = JsonValue::Null, true;
        if (Literal("true")) return value.kind = JsonValue::Bool, value.boolean = true, true;
        if (Literal("false")) return value.kind = JsonValue::Bool, value.boolean = false, true;
        // strtod reads from m_at up to the first character that cannot be part of a number, and
        // the NUL from c_str stops it at the text's end. An overflowing value such as 1e999 comes
        // back infinite and is refused.
        if (c == '-' || (c >= '0' && c <= '9')) {
            const char* start = m_text.c_str() + m_at;
            char* end = nullptr;
            value.kind = JsonValue::Number;
            value.number = std::strtod(start, &end);
            if (end == start || !std::isfinite(value.number)) return false;
            m_at += size_t(end - start);
            return true;
        }
        return false;
    }
    // Entered with m_at on '['. Each element slot is appended before it is read, so on failure
    // items may hold a partial element, but the false result makes the caller discard it. A
    // trailing comma, as in [1,], fails because ']' is not a value.
    bool ReadArray(JsonValue& value, int depth) {
        value.kind = JsonValue::Array;
        ++m_at;
        SkipSpace();
        if (m_at < m_text.size() && m_text[m_at] == ']') return ++m_at, true;
        for (;;) {
            value.items.emplace_back();
            if (!ReadValue(value.items.back(), depth + 1)) return false;
            SkipSpace();
            if (m_at >= m_text.size()) return false;
            if (m_text[m_at] == ']') return ++m_at, true;
            if (m_text[m_at++] != ',') return false;
        }
    }
    // Entered with m_at on the opening quote. Raw bytes are collected in run and converted from
    // UTF-8 in batches, so a multibyte character is never split across two conversions. The string
    // must end in an unescaped quote; running out of text is refused.
    bool ReadString(std::wstring& out) {
        ++m_at;
        std::string run;  // UTF-8 bytes not yet converted
        auto flush = [&] {
            if (run.empty()) return;
            const CString wide = MultiByteToWide(run.c_str(), int(run.size()), CP_UTF8);
            out.append(wide.GetString(), size_t(wide.GetLength()));
            run.clear();
        };
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"') return flush(), true;
            // The cast to unsigned char keeps bytes of 0x80 and above, the UTF-8 lead and
            // continuation bytes, from reading as negative and being refused as control
            // characters.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                run += c;
                continue;
            }
            if (m_at >= m_text.size()) return false;
            const char e = m_text[m_at++];
            switch (e) {
                case '"':
                    run += '"';
                    break;
                case '\\':
                    run += '\\';
                    break;
                case '/':
                    run += '/';
                    break;
                case 'b':
                    run += '\b';
                    break;
                case 'f':
                    run += '\f';
                    break;
                case 'n':
                    run += '\n';
                    break;
                case 'r':
                    run += '\r';
                    break;
                case 't':
                    run += '\t';
                    break;
                case 'u': {
                    if (m_at + 4 > m_text.size()) return false;
                    unsigned unit = 0;
                    for (int i = 0; i < 4; ++i) {
                        const char h = m_text[m_at++];
                        unit <<= 4;
                        if (h >= '0' && h <= '9')
                            unit |= unsigned(h - '0');
                        else if (h >= 'a' && h <= 'f')
                            unit |= unsigned(h - 'a' + 10);
                        else if (h >= 'A' && h <= 'F')
                            unit |= unsigned(h - 'A' + 10);
                        else
                            return false;
                    }
                    // Pending bytes are converted first so the escaped unit lands in its place in
                    // the text. The unit is then appended as a raw UTF-16 unit, so a pair of
                    // escaped surrogates forms one character and a lone surrogate passes through.
                    flush();
                    out += wchar_t(unit);
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }

    // Borrowed, not copied: see the class comment on lifetime.
    const std::string& m_text;
    size_t m_at = 0;
};

// Text as a JSON string in plain ASCII: every unit outside it is escaped, so UTF-16 crosses
// unchanged, lone surrogates included.
void AppendJsonString(std::string& out, const wchar_t* text, size_t length) {
    out += '"';
    for (size_t i = 0; i < length; ++i) {
        const wchar_t c = text[i];
        if (c == L'"' || c == L'\\') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7f && c != L'<' && c != L'>' && c != L'&') {
            out += char(c);
        } else {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
            out += escape;
        }
    }
    out += '"';
}

// Builds the failure shape the bridge replies with: {"ok":false,"error":"..."}.
std::string ErrorReply(const CString& text) {
    std::string reply = "{\"ok\":false,\"error\":";
    AppendJsonString(reply, text.GetString(), size_t(text.GetLength()));
    return reply + "}";
}

// Invoke counts argErr from the last argument, because DISPPARAMS lists arguments in reverse.
// argCount - argErr therefore gives the 1-based position from the first argument: with 3
// arguments, argErr 0 reports argument 3 and argErr 2 reports argument 1. An argErr outside the
// range reports 0.
CString DescribeFailure(const CString& name, HRESULT hr, const EXCEPINFO& error, UINT argErr,
                        UINT argCount) {
    CString text;
    switch (hr) {
        case DISP_E_EXCEPTION:
            // A description from the called method is preferred as it stands. The CString is built
            // as a copy, and RunCall frees the BSTRs afterwards.
            if (error.bstrDescription && *error.bstrDescription) return error.bstrDescription;
            text.Format(L"%s failed", name.GetString());
            break;
        case DISP_E_UNKNOWNNAME:
        case DISP_E_MEMBERNOTFOUND:
            text.Format(L"%s is not a method of window.external", name.GetString());
            break;
        case DISP_E_BADPARAMCOUNT:
            text.Format(L"%s: wrong number of arguments", name.GetString());
            break;
        case DISP_E_TYPEMISMATCH:
        case DISP_E_OVERFLOW:
            text.Format(L"%s: argument %u is of the wrong type or out of range", name.GetString(),
                        argErr < argCount ? argCount - argErr : 0u);
            break;
        default:
            text.Format(L"%s failed (0x%08lX)", name.GetString(), static_cast<unsigned long>(hr));
    }
    return text;
}

// Runs one bridge call on the window's thread, through the same IDispatch::Invoke that the
// WebBrowser host's page uses.
std::string RunCall(IDispatch* external, const std::string& body) {
    // The call arrives as an array whose first element is the method name and whose remaining
    // elements are its arguments, as in ["Save","a.txt",3].
    JsonValue call;
    if (!JsonReader(body).ReadDocument(call) || call.kind != JsonValue::Array ||
        call.items.empty() || call.items[0].kind != JsonValue::String)
        return ErrorReply(L"window.external: malformed call");
    const CString name(call.items[0].text.c_str());
    // Checked after parsing, so a malformed call is reported as malformed even when no external
    // object exists.
    if (!external) return ErrorReply(L"window.external is not available to this page");

    LPOLESTR names[] = {const_cast<LPOLESTR>(name.GetString())};
    DISPID id = DISPID_UNKNOWN;
    EXCEPINFO error{};
    // On failure EXCEPINFO is still zeroed, so DescribeFailure has only hr to go on.
    HRESULT hr = external->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return ErrorReply(DescribeFailure(name, hr, error, 0, 0));

    // Arguments go last first.
    const UINT count = UINT(call.items.size() - 1);
    // Each slot is filled reversed, as Invoke expects. With two arguments, the first lands in
    // args[1] and the second in args[0].
    std::vector<VARIANT> args(count);
    for (UINT i = 0; i < count; ++i) {
        VARIANT& arg = args[count - 1 - i];
        // Every slot is initialized before it is filled, so the VariantClear loop after Invoke is
        // valid for each one.
        VariantInit(&arg);
        const JsonValue& item = call.items[i + 1];
        switch (item.kind) {
            case JsonValue::String:
                arg.vt = VT_BSTR;
                // The length is given explicitly, so embedded NUL characters are kept.
                arg.bstrVal = SysAllocStringLen(item.text.data(), UINT(item.text.size()));
                break;
            case JsonValue::Number:
                // Whole numbers cross as VT_I4, as a script engine passes them.
                if (item.number == std::floor(item.number) &&
                    std::fabs(item.number) <= 2147483647.0) {
                    arg.vt = VT_I4;
                    arg.lVal = LONG(item.number);
                } else {
                    arg.vt = VT_R8;
                    arg.dblVal = item.number;
                }
                break;
            case JsonValue::Bool:
                arg.vt = VT_BOOL;
                arg.boolVal = item.boolean ? VARIANT_TRUE : VARIANT_FALSE;
                break;
            // Null, and any nested array, cross as VT_NULL.
            default:
                arg.vt = VT_NULL;
        }
    }
    // No named arguments are passed: rgdispidNamedArgs is null and cNamedArgs is 0.
    DISPPARAMS params{args.data(), nullptr, count, 0};
    VARIANT result;
    VariantInit(&result);
    UINT argErr = 0;
    hr = external->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                          &error, &argErr);
    // Argument BSTRs are freed whether Invoke succeeded or failed.
    for (VARIANT& arg : args)
        VariantClear(&arg);
    std::string reply;
    if (FAILED(hr)) {
        reply = ErrorReply(DescribeFailure(name, hr, error, argErr, count));
    } else {
        reply = "{\"ok\":true";
        char number[40];
        // Only numeric, boolean and string results become a "value"; any other variant type leaves
        // the key out.
        switch (result.vt) {
            case VT_R4:
            case VT_R8: {
                // A VT_R4 result is widened to double before formatting. Infinities and NaN have
                // no JSON form, so they become null.
                const double value = result.vt == VT_R4 ? result.fltVal : result.dblVal;
                if (std::isfinite(value)) {
                    // As many digits as make the same double: the page sees what a script engine
                    // would.
                    snprintf(number, sizeof number, "%.17g", value);
                    reply += ",\"value\":" + std::string(number);
                } else {
                    reply += ",\"value\":null";
                }
                break;
            }
            case VT_I4:
            case VT_I2:
            case VT_INT:
                // VT_I2 is read from iVal; VT_I4 and VT_INT are both read from lVal.
                snprintf(number, sizeof number, "%ld",
                         long(result.vt == VT_I2 ? result.iVal : result.lVal));
                reply += ",\"value\":" + std::string(number);
                break;
            case VT_BOOL:
                reply += result.boolVal ? ",\"value\":true" : ",\"value\":false";
                break;
            case VT_BSTR:
                reply += ",\"value\":";
                // A null BSTR is written as an empty string; SysStringLen returns 0 for it.
                AppendJsonString(reply, result.bstrVal ? result.bstrVal : L"",
                                 SysStringLen(result.bstrVal));
                break;
            default:
                break;  // no result: the script sees undefined
        }
        reply += "}";
    }
    // The EXCEPINFO strings are freed on both paths; they stay null when Invoke did not fill them,
    // since error was zero-initialized.
    SysFreeString(error.bstrDescription);
    SysFreeString(error.bstrSource);
    SysFreeString(error.bstrHelpFile);
    VariantClear(&result);
    return reply;
}

// Lists window.external's methods from its dispatch map, as in [{"name":"Save","args":1}]. The
// reply is an empty array when external is not a CDispatchObject or has no target.
std::string NamesReply(IDispatch* external) {
    std::string reply = "[";
    CDispatchObject* object = CDispatchObject::FromIDispatch(external);
    if (object && object->GetTarget()) {
        bool first = true;
        for (const DispatchEntry& entry : object->GetTarget()->GetDispatchMap()) {
            if (!first) reply += ",";
            first = false;
            reply += "{\"name\":";
            AppendJsonString(reply, entry.name, wcslen(entry.name));
            reply += ",\"args\":" + std::to_string(entry.argCount) + "}";
        }
    }
    return reply + "]";
}

// A security descriptor that lets the user of this process, and no one else, at a new file (to
// be freed with LocalFree); null when it cannot be built. (Wine turns it into a file mode that
// keeps other accounts out, within the umask it runs with.)
PSECURITY_DESCRIPTOR NewPrivateFileSecurity() {
    // The first GetTokenInformation call passes no buffer and only learns the needed size. If size
    // stays 0, nothing is built and the answer is null.
    HANDLE process = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &process)) return nullptr;
    const UniqueHandle token(process);
    PSECURITY_DESCRIPTOR security = nullptr;
    DWORD size = 0;
    GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    LPWSTR sid = nullptr;
    if (size && GetTokenInformation(token.Get(), TokenUser, user.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) {
        // D:P makes the DACL protected, so no ACE is inherited from the folder. The single allow
        // ACE grants the process user file read, file write and delete.
        const CString sddl = CString(L"D:P(A;;FRFWSD;;;") + sid + L")";
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &security,
                                                                  nullptr))
            security = nullptr;
        // The string SID from ConvertSidToStringSidW is freed with LocalFree.
        LocalFree(sid);
    }
    return security;
}

// Appends "label<TAB>url<TAB>width<TAB>height" as one line to the file that
// ZANDREL_PAGE_HOST_FILE names, if set; size is the page's place in its window. A name that
// starts with "/" is a Unix path (Wine's own conversion turns it into a Windows path); anything
// else is a Windows path. The addresses carry the pages' tokens: a file made here is the user's
// alone.
void AnnouncePage(const CString& label, const CString& url, SIZE size) {
    // GetEnvironmentVariableW returns 0 when the variable is unset. When the buffer is too small
    // it returns the size it would need, so a length at or above the buffer size means the value
    // did not fit and nothing is written.
    wchar_t value[MAX_PATH * 2];
    const DWORD length = GetEnvironmentVariableW(L"ZANDREL_PAGE_HOST_FILE", value, MAX_PATH * 2);
    if (length == 0 || length >= MAX_PATH * 2) return;
    CString path = value;
    // path[0] exists here, because length was checked to be non-zero.
    if (path[0] == L'/') {
        // Under Wine a Unix path is turned into the Windows path of the same file.
        using ToDos = LPWSTR(CDECL*)(LPCSTR);
        auto toDos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
        if (toDos) {
            const CStringA unixPath = WideToMultiByte(path, CP_UTF8);
            if (LPWSTR dos = toDos(unixPath.GetString())) {
                path = dos;
                HeapFree(GetProcessHeap(), 0, dos);
            }
        }
    }
    // Security may be null, and then the file gets default security. It is freed right after
    // CreateFileW because only creation needs it; it applies only when the file is new, since
    // OPEN_ALWAYS keeps an existing file's security.
    PSECURITY_DESCRIPTOR security = NewPrivateFileSecurity();
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security, FALSE};
    // FILE_APPEND_DATA makes every write go to the current end of the file. The read and write
    // sharing lets other windows and processes append to it at the same time.
    const UniqueHandle file(CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        security ? &attributes : nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    LocalFree(security);
    if (!file.IsValid()) return;
    CString text;
    // For example, resource 101 in an 800 by 600 client area gives "101<TAB>url<TAB>800<TAB>600"
    // and a line feed.
    text.Format(L"%s\t%s\t%ld\t%ld\n", label.GetString(), url.GetString(), size.cx, size.cy);
    // One write per line, so that lines of several windows never mix.
    const CStringA line = WideToMultiByte(text, CP_UTF8);
    DWORD written = 0;
    WriteFile(file.Get(), line.GetString(), DWORD(line.GetLength()), &written, nullptr);
}

// The HTML resource id of "res://<module>/<id>" (or "#<id>", or ".../23/<id>"); 0 for any other
// address. The module is always taken to be this program; its path may hold spaces.
UINT HtmlResourceId(const CString& url) {
    if (url.Left(4).CompareNoCase(L"res:") != 0) return 0;
    const int slash = url.ReverseFind(L'/');
    CString id = url.Mid(slash + 1);
    if (!id.IsEmpty() && id[0] == L'#') id = id.Mid(1);
    // At most five digits, all decimal, so wcstoul cannot overflow. "99999" still fails the 0xffff
    // check below.
    if (id.IsEmpty() || id.GetLength() > 5 || id.FindOneOf(L"0123456789") != 0) return 0;
    for (int i = 0; i < id.GetLength(); ++i)
        if (id[i] < L'0' || id[i] > L'9') return 0;
    const CString before = url.Left(slash);
    const int typeSlash = before.ReverseFind(L'/');
    const CString type = before.Mid(typeSlash + 1);
    // "res://module/CSS/12" is no page; "res://module/23/12" and "res://module/12" are.
    if (typeSlash > 5 && type != L"23" && type != L"#23" && type.Find(L'.') == -1) return 0;
    const unsigned long number = wcstoul(id, nullptr, 10);
    return number <= 0xffff ? UINT(number) : 0;
}

// Holds at most one registered page token at a time. Navigate replaces the token, and EndPage, the
// destructor and WM_NCDESTROY drop it. Requests from the server arrive as window messages and are
// answered on the window's thread.
class CLoopbackPageHost final : public CPageHost {
public:
    explicit CLoopbackPageHost(IPageHostSite* site) : m_site(site) {}
    // EndPage clears the token, so the unregistration done here and the one done in WM_NCDESTROY
    // never run twice for the same token.
    ~CLoopbackPageHost() override {
        EndPage();
        DestroyPageHostWindow(m_hwnd);
    }
    CLoopbackPageHost(const CLoopbackPageHost&) = delete;
    CLoopbackPageHost& operator=(const CLoopbackPageHost&) = delete;

    // this is handed to CreatePageHostWindow, and WindowProc later gets the object back through
    // PageHostOfWindow.
    bool Create(HWND parent, const RECT& rect, UINT id) override {
        m_hwnd = CreatePageHostWindow(kWindowClass, &CLoopbackPageHost::WindowProc,
                                      LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)), 0, parent,
                                      rect, id, this);
        return m_hwnd != nullptr;
    }

    // The previous page's token is unregistered first, so its address stops answering before a new
    // one is issued.
    void Navigate(const CString& url) override {
        EndPage();
        m_location = url;
        CString shownUrl = url;
        // What the window paints where the page would be. Never the page's address: its token
        // is the page's key, and a window's content is anyone's to read on this desktop.
        CString text = L"This page is shown in a browser at\n" + url;
        const UINT htmlId = HtmlResourceId(url);
        // Only a resource page with a live window is registered. For any other address, label
        // becomes the top-level window's title, and the URL is announced as it stands.
        CLoopbackServer* server = htmlId && m_hwnd ? CLoopbackServer::Get() : nullptr;
        CString label;
        label.Format(L"%u", htmlId);
        if (server) {
            // If the server hands back an empty token, shownUrl remains the raw address and the
            // painted text keeps its generic wording.
            m_token = server->Register(m_hwnd, htmlId, m_site != nullptr);
            if (!m_token.empty()) {
                shownUrl = server->GetPageUrl(m_token);
                text.Format(L"This page is shown in a browser, served on 127.0.0.1:%u",
                            unsigned(server->GetPort()));
            }
        } else {
            // Not one of ours: the outside browser goes there itself.
            wchar_t title[256] = L"";
            GetWindowTextW(GetAncestor(m_hwnd, GA_ROOT), title, 256);
            label = title;
        }
        // Without a window, client stays all zero, and the page is announced with size 0 by 0.
        RECT client{};
        if (m_hwnd) GetClientRect(m_hwnd, &client);
        AnnouncePage(label, shownUrl, SIZE{client.right, client.bottom});
        if (m_hwnd) {
            // The window text holds the painted message; OnPaint reads it back, and InvalidateRect
            // makes it repaint now.
            SetWindowTextW(m_hwnd, text);
            InvalidateRect(m_hwnd, nullptr, TRUE);
        }
    }

    void SetRect(const RECT& rect) override {
        // MoveWindow takes a width and height, so they are derived from the rect's edges.
        if (m_hwnd)
            MoveWindow(m_hwnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                       TRUE);
    }
    HWND GetSafeHwnd() const override { return m_hwnd; }
    CString GetLocationURL() const override { return m_location; }

private:
    // Unregisters and clears the token; it does nothing when no page is registered. If the server
    // is gone, the token is cleared anyway.
    void EndPage() {
        if (m_token.empty()) return;
        if (CLoopbackServer* server = CLoopbackServer::Get()) server->Unregister(m_token);
        m_token.clear();
    }

    // A request carrying another page's token is left unhandled, with handled still false. No
    // exception may leave the window procedure, so any throw becomes an error reply.
    void OnRequest(LoopbackRequest& request) {
        if (m_token.empty() || request.token != m_token) return;
        request.handled = true;
        // External is fetched per request, not cached, so each call sees the site's current
        // object.
        IDispatch* external = m_site ? m_site->GetPageExternal() : nullptr;
        try {
            switch (request.kind) {
                case LoopbackRequest::Names:
                    request.reply = NamesReply(external);
                    break;
                case LoopbackRequest::Call:
                    request.reply = RunCall(external, request.body);
                    break;
                case LoopbackRequest::Title: {
                    JsonValue title;
                    // A title update must be a single JSON string, and a site must exist to
                    // receive it. The reply is {} either way.
                    if (JsonReader(request.body).ReadDocument(title) &&
                        title.kind == JsonValue::String && m_site)
                        m_site->OnPageTitleChange(CString(title.text.c_str()));
                    request.reply = "{}";
                    break;
                }
            }
        } catch (...) {
            request.reply = ErrorReply(L"window.external: the call failed");
        }
    }

    void OnPaint() {
        PAINTSTRUCT paint;
        // The text is drawn inside an 8-pixel margin. Window text beyond 1023 characters is cut
        // off, because GetWindowTextW's returned count sets the CString length.
        HDC dc = BeginPaint(m_hwnd, &paint);
        RECT rect;
        GetClientRect(m_hwnd, &rect);
        InflateRect(&rect, -8, -8);
        // This is a raw window procedure: a text that cannot be built is left out, and the
        // paint still ends.
        try {
            wchar_t shown[1024] = L"";
            const CString text(shown, GetWindowTextW(m_hwnd, shown, 1024));
            SetBkMode(dc, TRANSPARENT);
            // The previous font is selected back before EndPaint, so the device context leaves as
            // it came.
            HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
            DrawTextW(dc, text, text.GetLength(), &rect, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
            SelectObject(dc, old);
        } catch (...) {
        }
        EndPaint(m_hwnd, &paint);
    }

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        // self is null for messages that arrive before binding or after unbinding; those get only
        // the default handling.
        auto* self = static_cast<CLoopbackPageHost*>(PageHostOfWindow(hwnd, message, lParam));
        if (self) {
            switch (message) {
                case WM_LOOPBACK_REQUEST:
                    // lParam points at the server's request, and the reply is written into that
                    // request in place.
                    self->OnRequest(*reinterpret_cast<LoopbackRequest*>(lParam));
                    return 0;
                case WM_PAINT:
                    self->OnPaint();
                    return 0;
                case WM_NCDESTROY:
                    // The token dies with the window.
                    self->EndPage();
                    // After cleanup the message still falls through to DefWindowProcW. m_hwnd is
                    // nulled so that later calls see no window.
                    self->m_hwnd = nullptr;
                    UnbindPageHostWindow(hwnd);
                    break;
                default:
                    break;
            }
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    // m_site may be null; external is then unavailable to the page, and Register is told so.
    IPageHostSite* m_site;
    HWND m_hwnd = nullptr;
    // An empty token means no page is registered with the server.
    std::string m_token;
    // The last address given to Navigate, whether or not it was registered.
    CString m_location;
};

}  // namespace

// The only way to create the host from outside; the class itself stays in the unnamed namespace.
std::unique_ptr<CPageHost> CreateLoopbackHost(IPageHostSite* site) {
    return std::make_unique<CLoopbackPageHost>(site);
}
