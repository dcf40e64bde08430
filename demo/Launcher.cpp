// Stand-in for the game's launcher ("quorvathpatchchinese.exe"). It appends one line to
// "launcher-started.txt" beside itself (its full path, its current folder and its command line,
// tab-separated, UTF-8) and shows a small window saying that it was started, which closes itself
// after a few seconds.
//
//   quorvathpatchchinese.exe [--stay]     --stay keeps the window until it is closed
#include "StandIn.h"

#include <algorithm>

namespace {

constexpr wchar_t kRecordName[] = L"launcher-started.txt";
constexpr wchar_t kWindowClass[] = L"ZandrelDemoLauncher";
constexpr UINT kCloseAfterMs = 4000;
constexpr UINT_PTR kCloseTimer = 1;
constexpr int kWidth = 460;
constexpr int kHeight = 170;

class UniqueFont {
public:
    UniqueFont(int height, int weight)
        : m_font(CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                             DEFAULT_PITCH, L"Microsoft YaHei")) {}
    ~UniqueFont() {
        if (m_font) DeleteObject(m_font);
    }
    UniqueFont(const UniqueFont&) = delete;
    UniqueFont& operator=(const UniqueFont&) = delete;
    HFONT Get() const { return m_font; }

private:
    HFONT m_font;
};

// What the window shows; set before the window is made, read by its paint routine.
struct Shown {
    std::wstring status;
    std::wstring detail;
    std::wstring closing;
    HFONT titleFont = nullptr;
    HFONT textFont = nullptr;
};
Shown g_shown;

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr,
                                   nullptr);
    std::string bytes(size_t(std::max(size, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    return bytes;
}

std::wstring CurrentFolder() {
    DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return std::wstring();
    std::wstring folder(size, L'\0');
    DWORD length = GetCurrentDirectoryW(size, folder.data());
    folder.resize(length < size ? length : 0);
    return folder;
}

// Appends the start record with one write to the end of the file, so that starts close together
// never mix their lines.
bool RecordStart(const std::wstring& program) {
    std::string line = Utf8(program + L"\t" + CurrentFolder() + L"\t" + GetCommandLineW()) + "\r\n";
    const std::wstring file = standin::FolderOf(program) + kRecordName;
    standin::UniqueHandle record(CreateFileW(file.c_str(), FILE_APPEND_DATA,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!record.Valid()) return false;
    DWORD written = 0;
    return WriteFile(record.Get(), line.data(), DWORD(line.size()), &written, nullptr) &&
           written == line.size();
}

void Paint(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    SetBkMode(dc, TRANSPARENT);

    RECT title = {24, 20, client.right - 24, 56};
    HGDIOBJ previous = SelectObject(dc, g_shown.titleFont);
    SetTextColor(dc, RGB(30, 60, 120));
    DrawTextW(dc, g_shown.status.c_str(), -1, &title, DT_SINGLELINE | DT_LEFT | DT_VCENTER);

    SelectObject(dc, g_shown.textFont);
    SetTextColor(dc, RGB(60, 60, 60));
    RECT detail = {24, 64, client.right - 24, 100};
    DrawTextW(dc, g_shown.detail.c_str(), -1, &detail, DT_LEFT | DT_WORDBREAK | DT_PATH_ELLIPSIS);
    RECT closing = {24, 104, client.right - 24, client.bottom - 8};
    DrawTextW(dc, g_shown.closing.c_str(), -1, &closing, DT_SINGLELINE | DT_LEFT);

    SelectObject(dc, previous);
    EndPaint(window, &paint);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            Paint(window);
            return 0;
        case WM_TIMER:
            if (wParam == kCloseTimer) DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

int Run(HINSTANCE instance) {
    const std::vector<std::wstring> args = standin::Arguments();
    const bool stay = std::find(args.begin(), args.end(), L"--stay") != args.end();

    const std::wstring program = standin::ModulePath();
    const bool recorded = RecordStart(program);

    UniqueFont titleFont(-22, FW_BOLD);
    UniqueFont textFont(-14, FW_NORMAL);
    g_shown.status = L"演示启动器已启动";
    g_shown.detail = recorded ? program : L"无法写入 " + standin::FolderOf(program) + kRecordName;
    g_shown.closing = stay ? L"关闭此窗口即可结束。" : L"此窗口几秒后自动关闭。";
    g_shown.titleFont = titleFont.Get();
    g_shown.textFont = textFont.Get();

    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    windowClass.lpszClassName = kWindowClass;
    if (!RegisterClassExW(&windowClass)) return 1;

    const int x = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
    HWND window = CreateWindowExW(0, kWindowClass, L"Quorvath 演示启动器",
                                  WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, x, y, kWidth, kHeight,
                                  nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    if (!stay) SetTimer(window, kCloseTimer, kCloseAfterMs, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    SetForegroundWindow(window);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return recorded ? 0 : 1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    try {
        return Run(instance);
    } catch (...) {
        return 1;
    }
}
