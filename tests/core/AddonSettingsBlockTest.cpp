/*
 * Checks that ReadAddonSettingsBlock returns the text between the first start marker and the first
 * end marker after it in the settings file in the program's folder, with carriage returns dropped.
 * It returns an empty block when no end follows, and a default block when the file, the markers or
 * their exact case are missing.
 */
#include "core/AddonSettingsBlock.h"
#include "core/Settings.h"
#include "tests/support/Printers.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

TEST(AddonSettingsBlockTest, TheTextBetweenTheFirstMarkers) {
    struct Case {
        const char* file;
        CString block;
    };
    const Case cases[] = {
        {"--zandrelstart\r\nAddons = {a=1}\r\n--zandrelend\r\n", L"\nAddons = {a=1}\n"},
        {"no markers\n", L"Addons ={}"},
        {"", L"Addons ={}"},
        {"--zandrelstart\nx\n", L""},
        {"--zandrelend\n--zandrelstart\nx\n", L""},
        {"--zandrelstart\nfirst\n--zandrelend\n--zandrelstart\nsecond\n--zandrelend\n",
         L"\nfirst\n"},
        {"one--zandrelstarttwo--zandrelendthree", L"two"},
        {"--ZandrelStart\nx\n--ZANDRELEND\n", L"Addons ={}"},
    };
    const CString path = GetAppDir() + L"\\" + addon_settings::kFileName;
    for (const Case& c : cases) {
        // Every case overwrites the same file, so no case sees another's text.
        WriteBytes(path, c.file);
        EXPECT_EQ(ReadAddonSettingsBlock(), c.block) << c.file;
    }
    DeleteFileW(path);
    // With the file gone the reader falls back to the same default as a file without markers.
    EXPECT_EQ(ReadAddonSettingsBlock(), L"Addons ={}");
}
