// The wizard's pictures at the size their controls have on this screen.
//
// The pages place their pictures in dialog units, so the pixel size of a picture control follows
// the dialog font and differs from the bitmap's own. The picture control stretches a bitmap by
// dropping (or, in its default mode, AND-ing) pixels, which breaks the pictures' fine rings and
// edges. Fit draws each picture once more at its control's exact size, every pixel the average of
// the source area it covers, and gives that bitmap to the control.
#pragma once

#include <windows.h>

#include <vector>

class WizardPictures {
public:
    WizardPictures() = default;
    // Frees the fitted bitmaps; the page's controls are gone by then.
    ~WizardPictures();
    WizardPictures(const WizardPictures&) = delete;
    WizardPictures& operator=(const WizardPictures&) = delete;

    // Fits every bitmap picture control of page (a page's OnInitDialog calls it). A picture
    // that already has its control's size, or that cannot be scaled, is left as it is.
    void Fit(HWND page);

private:
    void Free();

    std::vector<HBITMAP> m_bitmaps;
};

// The layout of 32-bit pixels, top row first, for reading and making bitmaps.
inline BITMAPINFO TopDown32(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// bitmap scaled to width x height by area averaging, as a bitmap compatible with the screen;
// nullptr when it cannot be made.
HBITMAP ScaleBitmapSmoothly(HBITMAP bitmap, int width, int height);
