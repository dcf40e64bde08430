// The eyes and hands on the Windows side for the program tests, the journey tests and the run
// script: a console program under the same Wine prefix that reads one command per line on its
// input and answers one JSON line for each. It looks at what a user would see (top-level
// windows, the notification icon, the screen) and acts as a user would (keys, clicks).
//
//   window <title>           the dialog window of that title, not a message box:
//                            {"hwnd","visible","iconic",...}
//   class <name>             whether a visible top-level window of that class is shown, and
//                            where
//   tray <hwnd>              whether the window's notification icon (id 128) exists
//   traymsg <hwnd> <mouse>   the icon's callback as the notification area sends it
//   menu [<pid>]             whether a popup menu (of that process) is shown, and where
//   keys <vk> [<vk>...]      presses and releases each key (virtual-key codes, decimal)
//   decoy <title>            shows a plain window (no dialog) of that title, as a folder window
//                            of another program may have
//   foreground               a window of the probe's own takes the foreground, as another
//                            program the user works in
//   close <hwnd>             asks the window to close, as the system's close command does
//   denylock <name>          denies everyone every right on the named mutex, as on the lock of
//                            a copy that runs elevated: {"denied":bool}
//   screenshot <path.bmp>    the whole screen as a 24-bit bitmap
//   handler <scheme> <cmd>   makes cmd the shell's open command for addresses of the scheme;
//                            answers the one it had (the empty text for none)
//   wizard <pid>             the wizard sheet of that process, if one is shown: its page (0 to
//                            4), that page's window, and whether Back, Next and Finish are
//                            shown and enabled: {"hwnd","page","pageHwnd","back",...,"rect"}
//   msgbox [<pid>]           a message box (of that process), if one is shown:
//                            {"hwnd","caption","text"}
//   dialogs <pid>            the shown dialog windows of that process: [{"hwnd","title","rect"}]
//   press <dialog> <id>      clicks the dialog's control of that id, as a user can: only when
//                            it is shown and enabled ({"pressed":false,"why":...} otherwise)
//   type <dialog> <id> <text>  replaces the text of the dialog's control of that id
//   quit
#include "res/resource.h"

#include <windows.h>

#include <aclapi.h>
#include <commctrl.h>
#include <prsht.h>
#include <sddl.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr UINT kTrayMessage = WM_USER + 1;
// A message box shows its text in the static control of this id.
constexpr int kMessageText = 0xFFFF;

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(size_t(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    return bytes;
}

std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(size > 0 ? size : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), size);
    return wide;
}

std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string Hwnd(HWND hwnd) { return std::to_string(reinterpret_cast<uintptr_t>(hwnd)); }
HWND ToHwnd(const std::string& text) {
    return reinterpret_cast<HWND>(uintptr_t(std::stoull(text.empty() ? "0" : text)));
}

// A process id argument; none stands for every process.
DWORD Pid(const std::string& text) { return DWORD(std::stoul(text.empty() ? "0" : text)); }

bool IsMessageBox(HWND hwnd) { return GetDlgItem(hwnd, kMessageText) != nullptr; }

std::string Rect(const RECT& r) {
    std::ostringstream out;
    out << "[" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "]";
    return out.str();
}

std::string DescribeWindow(const std::wstring& title) {
    // A message box of the program carries its name as caption too: it is not the window.
    HWND hwnd = nullptr;
    while ((hwnd = FindWindowExW(nullptr, hwnd, L"#32770", title.c_str())) && IsMessageBox(hwnd)) {
    }
    if (!hwnd) return "{\"hwnd\":0}";
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    std::ostringstream out;
    out << "{\"hwnd\":" << Hwnd(hwnd)
        << ",\"visible\":" << (IsWindowVisible(hwnd) ? "true" : "false")
        << ",\"iconic\":" << (IsIconic(hwnd) ? "true" : "false") << ",\"pid\":" << pid
        << ",\"layered\":"
        << ((GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED) ? "true" : "false")
        << ",\"foreground\":" << (GetForegroundWindow() == hwnd ? "true" : "false")
        << ",\"rect\":" << Rect(rect) << "}";
    return out.str();
}

bool TrayIconExists(HWND hwnd) {
    NOTIFYICONDATAW probe{};
    probe.cbSize = sizeof probe;
    probe.hWnd = hwnd;
    probe.uID = IDR_MAINFRAME;
    // Modifying nothing succeeds only for an icon that is there.
    return Shell_NotifyIconW(NIM_MODIFY, &probe) != FALSE;
}

// The shown top-level windows of a class, of the given process when pid is not 0, in Z order.
// Hidden windows of the class (other programs' menu windows, say) may come first, so every one
// is looked at.
std::vector<HWND> ShownWindows(const wchar_t* className, DWORD pid) {
    struct Search {
        const wchar_t* className;
        DWORD pid;
        std::vector<HWND> found;
    } search{className, pid, {}};
    EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            wchar_t name[256] = {};
            GetClassNameW(hwnd, name, int(std::size(name)));
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            if (lstrcmpW(name, s->className) == 0 && IsWindowVisible(hwnd) &&
                (!s->pid || owner == s->pid))
                s->found.push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A shown popup menu, of the given process when pid is not 0.
std::string DescribeMenu(DWORD pid) {
    const std::vector<HWND> menus = ShownWindows(L"#32768", pid);
    if (menus.empty()) return "{\"shown\":false}";
    RECT rect{};
    GetWindowRect(menus.front(), &rect);
    return "{\"shown\":true,\"rect\":" + Rect(rect) + "}";
}

void Keys(const std::vector<WORD>& keys) {
    for (const WORD key : keys) {
        INPUT input[2]{};
        input[0].type = input[1].type = INPUT_KEYBOARD;
        input[0].ki.wVk = input[1].ki.wVk = key;
        input[1].ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput(2, input, sizeof(INPUT));
        Sleep(100);
    }
}

// The probe's own window, standing for another program in the foreground.
HWND OwnWindow() {
    static HWND window = CreateWindowExW(0, L"STATIC", L"probe", WS_POPUP | WS_VISIBLE, 0, 0, 1, 1,
                                         nullptr, nullptr, nullptr, nullptr);
    return window;
}

void PumpOwnWindow() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

bool Screenshot(const std::wstring& path) {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as a bitmap file stores it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        const DWORD stride = DWORD((width * 3 + 3) & ~3);
        const DWORD size = stride * DWORD(height);
        BITMAPFILEHEADER header{};
        header.bfType = 0x4D42;
        header.bfOffBits = sizeof header + sizeof info.bmiHeader;
        header.bfSize = header.bfOffBits + size;
        HANDLE file =
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            ok = WriteFile(file, &header, sizeof header, &written, nullptr) &&
                 WriteFile(file, &info.bmiHeader, sizeof info.bmiHeader, &written, nullptr) &&
                 WriteFile(file, bits, size, &written, nullptr);
            CloseHandle(file);
        }
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

// The shell's open command for a scheme's addresses, in the machine's classes (Wine reads those).
std::wstring SetSchemeHandler(const std::wstring& scheme, const std::wstring& command) {
    const std::wstring key = L"Software\\Classes\\" + scheme + L"\\shell\\open\\command";
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                        nullptr, &handle, nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot open the scheme's key");
    wchar_t previous[1024] = L"";
    DWORD size = sizeof previous - sizeof(wchar_t);
    if (RegQueryValueExW(handle, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(previous),
                         &size) != ERROR_SUCCESS)
        previous[0] = L'\0';
    if (command.empty()) {
        RegDeleteValueW(handle, nullptr);
    } else {
        RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                       DWORD((command.size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(handle);
    return previous;
}

bool DenyLock(const std::wstring& name) {
    HANDLE lock = OpenMutexW(WRITE_DAC, FALSE, name.c_str());
    if (!lock) return false;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    const bool denied = ConvertStringSecurityDescriptorToSecurityDescriptorW(
                            L"D:(D;;GA;;;WD)", SDDL_REVISION_1, &descriptor, nullptr) &&
                        GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) &&
                        SetSecurityInfo(lock, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, dacl, nullptr) == ERROR_SUCCESS;
    if (descriptor) LocalFree(descriptor);
    CloseHandle(lock);
    return denied;
}

bool Shown(HWND control) { return control && IsWindowVisible(control); }

// A shown dialog window of the process that fits.
HWND FindDialogOf(DWORD pid, bool (*fits)(HWND)) {
    for (HWND hwnd : ShownWindows(L"#32770", pid)) {
        if (fits(hwnd)) return hwnd;
    }
    return nullptr;
}

constexpr int kWizardBack = 12323;
constexpr int kWizardNext = 12324;
constexpr int kWizardFinish = 12325;
constexpr UINT kSendBoundMs = 2000;

std::string TextOf(HWND hwnd) {
    wchar_t text[1024] = L"";
    DWORD_PTR length = 0;
    SendMessageTimeoutW(hwnd, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text),
                        SMTO_ABORTIFHUNG, kSendBoundMs, &length);
    return Utf8(text);
}

std::string DescribeWizard(DWORD pid) {
    HWND sheet =
        FindDialogOf(pid, [](HWND hwnd) { return GetDlgItem(hwnd, kWizardNext) != nullptr; });
    if (!sheet) return "{\"hwnd\":0}";
    DWORD_PTR page = 0, index = DWORD_PTR(-1);
    SendMessageTimeoutW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0, SMTO_ABORTIFHUNG, kSendBoundMs, &page);
    if (page)
        SendMessageTimeoutW(sheet, PSM_HWNDTOINDEX, page, 0, SMTO_ABORTIFHUNG, kSendBoundMs,
                            &index);
    auto button = [&](int id) {
        HWND control = GetDlgItem(sheet, id);
        return std::string(Shown(control) && IsWindowEnabled(control) ? "true" : "false");
    };
    RECT rect{};
    GetWindowRect(sheet, &rect);
    std::ostringstream out;
    out << "{\"hwnd\":" << Hwnd(sheet) << ",\"page\":" << int(index)
        << ",\"pageHwnd\":" << Hwnd(reinterpret_cast<HWND>(page))
        << ",\"title\":" << Quote(TextOf(sheet)) << ",\"back\":" << button(kWizardBack)
        << ",\"next\":" << button(kWizardNext) << ",\"finish\":" << button(kWizardFinish)
        << ",\"rect\":" << Rect(rect) << "}";
    return out.str();
}

// A shown message box, of the given process when pid is not 0.
std::string DescribeMessageBox(DWORD pid) {
    HWND box = FindDialogOf(pid, IsMessageBox);
    if (!box) return "{\"hwnd\":0}";
    return "{\"hwnd\":" + Hwnd(box) + ",\"caption\":" + Quote(TextOf(box)) +
           ",\"text\":" + Quote(TextOf(GetDlgItem(box, kMessageText))) + "}";
}

std::string DescribeDialogs(DWORD pid) {
    std::string list;
    for (HWND hwnd : ShownWindows(L"#32770", pid)) {
        RECT rect{};
        GetWindowRect(hwnd, &rect);
        list += std::string(list.empty() ? "" : ",") + "{\"hwnd\":" + Hwnd(hwnd) +
                ",\"title\":" + Quote(TextOf(hwnd)) + ",\"rect\":" + Rect(rect) + "}";
    }
    return "[" + list + "]";
}

std::string Press(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    const char* why = !control                    ? "no such control"
                      : !IsWindowVisible(control) ? "hidden"
                      : !IsWindowEnabled(control) ? "disabled"
                                                  : nullptr;
    if (why) return std::string("{\"pressed\":false,\"why\":\"") + why + "\"}";
    // Posted: a press may open a modal loop (a box, the next page's work) in the program.
    const BOOL posted = PostMessageW(control, BM_CLICK, 0, 0);
    return std::string("{\"pressed\":") + (posted ? "true" : "false") + "}";
}

std::string Type(HWND dialog, int id, const std::wstring& text) {
    HWND control = GetDlgItem(dialog, id);
    DWORD_PTR done = 0;
    const bool typed =
        control &&
        SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                            SMTO_ABORTIFHUNG, kSendBoundMs, &done) &&
        done;
    return std::string("{\"typed\":") + (typed ? "true" : "false") + "}";
}

std::string Run(const std::vector<std::string>& words) {
    const std::string& command = words[0];
    auto arg = [&](size_t i) { return i < words.size() ? words[i] : std::string(); };
    if (command == "window") return DescribeWindow(Wide(arg(1)));
    if (command == "class") {
        const std::vector<HWND> shown = ShownWindows(Wide(arg(1)).c_str(), 0);
        RECT rect{};
        if (!shown.empty()) GetWindowRect(shown.front(), &rect);
        return std::string("{\"shown\":") + (shown.empty() ? "false" : "true") +
               ",\"rect\":" + Rect(rect) + "}";
    }
    if (command == "tray")
        return std::string("{\"icon\":") + (TrayIconExists(ToHwnd(arg(1))) ? "true" : "false") +
               "}";
    if (command == "traymsg") {
        const BOOL posted =
            PostMessageW(ToHwnd(arg(1)), kTrayMessage, IDR_MAINFRAME, LPARAM(std::stol(arg(2))));
        return std::string("{\"posted\":") + (posted ? "true" : "false") + "}";
    }
    if (command == "menu") return DescribeMenu(Pid(arg(1)));
    if (command == "keys") {
        std::vector<WORD> keys;
        for (size_t i = 1; i < words.size(); ++i)
            keys.push_back(WORD(std::stoi(words[i])));
        Keys(keys);
        return "{}";
    }
    if (command == "decoy") {
        HWND decoy = CreateWindowExW(0, L"STATIC", Wide(arg(1)).c_str(), WS_POPUP | WS_VISIBLE, 20,
                                     20, 200, 60, nullptr, nullptr, nullptr, nullptr);
        return "{\"hwnd\":" + Hwnd(decoy) + "}";
    }
    if (command == "foreground") {
        HWND own = OwnWindow();
        SetForegroundWindow(own);
        PumpOwnWindow();
        return std::string("{\"foreground\":") + (GetForegroundWindow() == own ? "true" : "false") +
               "}";
    }
    if (command == "minimize") {
        // As the taskbar does it: the window's own thread carries it out.
        const BOOL done = ShowWindowAsync(ToHwnd(arg(1)), SW_MINIMIZE);
        return std::string("{\"done\":") + (done ? "true" : "false") + "}";
    }
    if (command == "close") {
        const BOOL posted = PostMessageW(ToHwnd(arg(1)), WM_CLOSE, 0, 0);
        return std::string("{\"posted\":") + (posted ? "true" : "false") + "}";
    }
    if (command == "denylock")
        return std::string("{\"denied\":") + (DenyLock(Wide(arg(1))) ? "true" : "false") + "}";
    if (command == "handler")
        return "{\"previous\":" + Quote(Utf8(SetSchemeHandler(Wide(arg(1)), Wide(arg(2))))) + "}";
    if (command == "wizard") return DescribeWizard(DWORD(std::stoul(arg(1))));
    if (command == "msgbox") return DescribeMessageBox(Pid(arg(1)));
    if (command == "dialogs") return DescribeDialogs(DWORD(std::stoul(arg(1))));
    if (command == "press") return Press(ToHwnd(arg(1)), std::stoi(arg(2)));
    if (command == "type") return Type(ToHwnd(arg(1)), std::stoi(arg(2)), Wide(arg(3)));
    if (command == "screenshot")
        return std::string("{\"saved\":") + (Screenshot(Wide(arg(1))) ? "true" : "false") + "}";
    return "{\"error\":" + Quote("unknown command " + command) + "}";
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> words;
        std::string word;
        std::istringstream in(line);
        while (std::getline(in, word, '\t'))
            words.push_back(word);
        if (words.empty()) continue;
        if (words[0] == "quit") break;
        std::string answer;
        try {
            answer = Run(words);
        } catch (const std::exception& e) {
            answer = "{\"error\":" + Quote(e.what()) + "}";
        }
        PumpOwnWindow();
        std::cout << answer << std::endl;
    }
    return 0;
}
