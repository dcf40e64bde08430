/*
 * Scales the bitmaps in a page's bitmap picture controls to each control's client size by area
 * averaging, and owns the scaled copies. Fit walks the page's direct child windows, keeps static
 * controls with the SS_BITMAP style whose image size differs from their client area, has
 * ScaleBitmapSmoothly make a copy, stores it in m_bitmaps and swaps it into the control.
 * ScaleBitmapSmoothly reads the source as 32-bit pixels, averages each row across with per-pixel
 * coverage tables from Coverages, then averages down, and makes a new bitmap. Free deletes every
 * stored bitmap; Fit calls it first and the destructor calls it last.
 */
#include "setup/WizardPictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Holds the screen DC for one scope, so every early nullptr return in ScaleBitmapSmoothly still
// releases it; copying is deleted so it is released once.
class ScreenDc {
public:
    ScreenDc() : m_hDC(GetDC(nullptr)) {}
    ~ScreenDc() {
        if (m_hDC) ReleaseDC(nullptr, m_hDC);
    }
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;
    HDC Get() const { return m_hDC; }

private:
    HDC m_hDC;
};

// The source pixels that target pixel i of count covers, with the share each one has.
struct Coverage {
    int first = 0;
    std::vector<float> shares;
};

// Target pixel i spans [i*scale, (i+1)*scale) in source pixels, and each share is a source pixel's
// overlap with that span divided by the span's length, so the shares sum to 1. Example: 3 source
// to 2 target gives scale 1.5; target 0 spans [0,1.5) with shares 0.667 and 0.333; target 1 spans
// [1.5,3) with 0.333 and 0.667. When enlarging, 2 to 4 gives target 1 the span [0.5,1) and one
// share of 1.
std::vector<Coverage> Coverages(int sourceCount, int targetCount) {
    std::vector<Coverage> result(targetCount);
    const double scale = double(sourceCount) / targetCount;
    for (int i = 0; i < targetCount; ++i) {
        const double start = i * scale;
        const double end = (i + 1) * scale;
        Coverage& c = result[i];
        // The clamp keeps the first index inside the source when rounding puts i*scale at
        // sourceCount.
        c.first = std::min(int(start), sourceCount - 1);
        const int last = std::min(int(std::ceil(end)) - 1, sourceCount - 1);
        // The max makes every target pixel read at least one source pixel even when last falls
        // below first, and a negative overlap becomes a share of 0.
        for (int j = c.first; j <= std::max(last, c.first); ++j) {
            const double covered = std::min(end, j + 1.0) - std::max(start, double(j));
            c.shares.push_back(float(std::max(covered, 0.0) / (end - start)));
        }
    }
    return result;
}

}  // namespace

// Returns nullptr for a null bitmap, a non-positive size, or a failed query or read; otherwise the
// caller owns the new bitmap. Only the low three bytes of each pixel are averaged, and the top
// byte of every output pixel is 0.
HBITMAP ScaleBitmapSmoothly(HBITMAP bitmap, int width, int height) {
    BITMAP source{};
    if (!bitmap || width <= 0 || height <= 0 || !GetObjectW(bitmap, sizeof source, &source) ||
        source.bmWidth <= 0 || source.bmHeight <= 0)
        return nullptr;
    const int sourceWidth = source.bmWidth;
    const int sourceHeight = source.bmHeight;

    ScreenDc screen;
    if (!screen.Get()) return nullptr;
    std::vector<uint32_t> pixels(size_t(sourceWidth) * sourceHeight);
    BITMAPINFO sourceInfo = TopDown32(sourceWidth, sourceHeight);
    // The top-down 32-bit layout turns any source format into one 4-byte pixel per source pixel,
    // with row y at y*sourceWidth; anything other than the full row count is a failure.
    if (GetDIBits(screen.Get(), bitmap, 0, UINT(sourceHeight), pixels.data(), &sourceInfo,
                  DIB_RGB_COLORS) != sourceHeight)
        return nullptr;

    // Across first, into rows of the target's width, then down; three channels each.
    const std::vector<Coverage> across = Coverages(sourceWidth, width);
    const std::vector<Coverage> down = Coverages(sourceHeight, height);
    // The across pass keeps floats, so rounding happens once, in the down pass.
    std::vector<float> rows(size_t(width) * sourceHeight * 3);
    for (int y = 0; y < sourceHeight; ++y) {
        for (int x = 0; x < width; ++x) {
            float sum[3] = {};
            const Coverage& c = across[x];
            for (size_t k = 0; k < c.shares.size(); ++k) {
                const uint32_t p = pixels[size_t(y) * sourceWidth + c.first + k];
                for (int channel = 0; channel < 3; ++channel)
                    sum[channel] += c.shares[k] * float((p >> (8 * channel)) & 0xFF);
            }
            std::copy(sum, sum + 3, &rows[(size_t(y) * width + x) * 3]);
        }
    }
    std::vector<uint32_t> scaled(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        const Coverage& c = down[y];
        for (int x = 0; x < width; ++x) {
            uint32_t pixel = 0;
            for (int channel = 0; channel < 3; ++channel) {
                float sum = 0;
                for (size_t k = 0; k < c.shares.size(); ++k)
                    sum += c.shares[k] * rows[((c.first + k) * width + x) * 3 + channel];
                // Rounds and clamps to 0..255, so 254.6 becomes 255, then shifts the channel back
                // into its byte.
                pixel |= uint32_t(std::clamp(std::lround(sum), 0L, 255L)) << (8 * channel);
            }
            scaled[size_t(y) * width + x] = pixel;
        }
    }

    BITMAPINFO targetInfo = TopDown32(width, height);
    return CreateDIBitmap(screen.Get(), &targetInfo.bmiHeader, CBM_INIT, scaled.data(), &targetInfo,
                          DIB_RGB_COLORS);
}

WizardPictures::~WizardPictures() { Free(); }

// Clearing after the deletes means a second call deletes nothing.
void WizardPictures::Free() {
    for (HBITMAP bitmap : m_bitmaps)
        DeleteObject(bitmap);
    m_bitmaps.clear();
}

void WizardPictures::Fit(HWND page) {
    // A page window made again starts over; the old window took its controls with it.
    Free();
    for (HWND control = GetWindow(page, GW_CHILD); control;
         control = GetWindow(control, GW_HWNDNEXT)) {
        // Eight characters hold "Static" and its terminator; a longer class name is cut to seven
        // characters and so never matches.
        wchar_t className[8] = {};
        GetClassNameW(control, className, 8);
        if (lstrcmpiW(className, L"Static") != 0 ||
            (GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK) != SS_BITMAP)
            continue;
        const auto current =
            reinterpret_cast<HBITMAP>(SendMessageW(control, STM_GETIMAGE, IMAGE_BITMAP, 0));
        BITMAP shown{};
        RECT area{};
        if (!current || !GetObjectW(current, sizeof shown, &shown) ||
            !GetClientRect(control, &area))
            continue;
        // A control that already has its bitmap's size gets no copy, and nothing is stored for it.
        if (area.right == shown.bmWidth && area.bottom == shown.bmHeight) continue;
        const HBITMAP fitted = ScaleBitmapSmoothly(current, area.right, area.bottom);
        if (!fitted) continue;
        // Stored before the swap, so Free deletes it when the page is fitted again or destroyed.
        m_bitmaps.push_back(fitted);
        // The control hands back the bitmap it loaded from the template, which is ours to free
        // from now on.
        const auto previous = reinterpret_cast<HBITMAP>(
            SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(fitted)));
        // Nothing is deleted when the control returns no bitmap or returns the new one.
        if (previous && previous != fitted) DeleteObject(previous);
    }
}
