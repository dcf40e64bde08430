// The HTML windows take their pages' sizes in pixels whatever their templates' dialog units come
// to. This program is built once for each dialog font: the program's templates, compiled at
// another font size, are its resources.
#include "app/MainDlg.h"
#include "app/ZandrelApp.h"
#include "app/ZandrelDlg.h"
#include "res/resource.h"

#include <gtest/gtest.h>

CZandrelApp theApp;

namespace {

SIZE ClientSize(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return {client.right - client.left, client.bottom - client.top};
}

// What the template's units come to in pixels under the window's dialog font.
SIZE TemplateSize(HWND window, int widthUnits, int heightUnits) {
    RECT units{0, 0, widthUnits, heightUnits};
    MapDialogRect(window, &units);
    return {units.right, units.bottom};
}

TEST(PageSizeTest, WindowsTakeTheirPagesSizesUnderTheDialogFont) {
    SetEnvironmentVariableW(L"ZANDREL_PAGE_HOST", L"loopback");
    CMainDlg main;
    ASSERT_TRUE(main.Create(IDD_MAIN_DIALOG));
    theApp.m_pMainWnd = &main;
    ASSERT_TRUE(main.m_pZandrelDlg && main.m_pZandrelDlg->GetSafeHwnd());
    const HWND start = main.m_pZandrelDlg->GetSafeHwnd();

    // The pages' sizes, from their style sheet; and the templates' units.
    struct Case {
        const char* name;
        HWND window;
        SIZE page;
        SIZE units;
    };
    const Case cases[] = {
        {"start", start, {648, 437}, {388, 251}},
        {"main", main.GetSafeHwnd(), {622, 497}, {414, 339}},
    };
    RECT workArea{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This font gives the template another size than the page's.
        const SIZE byUnits = TemplateSize(c.window, c.units.cx, c.units.cy);
        EXPECT_TRUE(byUnits.cx != c.page.cx || byUnits.cy != c.page.cy)
            << byUnits.cx << " x " << byUnits.cy;

        const SIZE client = ClientSize(c.window);
        EXPECT_EQ(client.cx, c.page.cx);
        EXPECT_EQ(client.cy, c.page.cy);
        // Still centred on the screen.
        RECT placed{};
        GetWindowRect(c.window, &placed);
        EXPECT_NEAR(placed.left + placed.right, workArea.left + workArea.right, 2);
        EXPECT_NEAR(placed.top + placed.bottom, workArea.top + workArea.bottom, 2);
        // The page fills the client area.
        CDHtmlDialog* dialog = dynamic_cast<CDHtmlDialog*>(CWnd::FromHandlePermanent(c.window));
        ASSERT_TRUE(dialog && dialog->GetPageHost());
        EXPECT_EQ(ClientSize(dialog->GetPageHost()->GetSafeHwnd()).cx, c.page.cx);
        EXPECT_EQ(ClientSize(dialog->GetPageHost()->GetSafeHwnd()).cy, c.page.cy);
    }

    main.DestroyWindow();
    theApp.m_pMainWnd = nullptr;
    SetEnvironmentVariableW(L"ZANDREL_PAGE_HOST", nullptr);
}

}  // namespace
