// Extracts a package shaped like a large add-on pack (about 2,000 files, 60 MB: mostly small
// text files, a few large binary ones) with the zip reader into a fresh folder, the way the
// add-on update does, and prints the throughput.
#include "core/ZipReader.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ZipBuilder.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The add-on update's loop; answers the number of entries that failed.
int ExtractAll(const CString& zip, const CString& folder, int& count) {
    ZipHandle* handle = OpenZipReader(zip);
    ZipItemInfo info{};
    GetZipItem(handle, -1, &info);
    count = info.nIndex;
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        info.szName[0] = L'\0';
        GetZipItem(handle, i, &info);
        CString target;
        target.Format(L"%s%s", folder.GetString(), info.szName);
        if (ExtractZipItem(handle, i, target) != kZipOk) ++failed;
    }
    CloseZipReader(handle);
    return failed;
}

}  // namespace

int main() {
    TempFolder work(L"bench");
    std::vector<ZipEntry> entries;
    const std::uint64_t bytes = MakeAddonPackage(entries, 40, 49, 4, 4 << 20);
    int files = 0;
    for (const ZipEntry& entry : entries)
        if (!(entry.externalAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++files;

    const CString zip = work / L"package.zip";
    Clock::time_point start = Clock::now();
    WriteZip(zip, entries);
    const int entryCount = int(entries.size());
    entries.clear();
    const std::string packed = ReadBytes(zip);
    std::printf(
        "package: %d entries, %d files, %.1f MB uncompressed, %.1f MB packed (built in "
        "%.1f s)\n",
        entryCount, files, bytes / 1e6, packed.size() / 1e6, Seconds(start));

    for (int run = 1; run <= 3; ++run) {
        CString folder;
        folder.Format(L"%s\\run%d\\Interface\\Addons\\", work.Path().GetString(), run);
        int count = 0;
        start = Clock::now();
        const int failed = ExtractAll(zip, folder, count);
        const double seconds = Seconds(start);
        std::printf("run %d: %d entries in %.2f s: %.1f MB/s, %.0f files/s%s\n", run, count,
                    seconds, bytes / 1e6 / seconds, files / seconds,
                    failed ? " (some entries failed)" : "");
    }

    // A damaged package whose end record announces far more entries than it holds: every index
    // past the real ones must be answered at once, not by walking the directory again.
    std::string damaged = packed;
    const size_t end = damaged.rfind("PK\x05\x06");
    if (end != std::string::npos && end + 12 <= damaged.size()) {
        for (const size_t at : {end + 8, end + 10})
            damaged[at] = damaged[at + 1] = char(0xFF);
        const CString damagedZip = work / L"damaged.zip";
        WriteBytes(damagedZip, damaged);
        CString folder;
        folder.Format(L"%s\\damaged\\Interface\\Addons\\", work.Path().GetString());
        int count = 0;
        start = Clock::now();
        const int failed = ExtractAll(damagedZip, folder, count);
        const double seconds = Seconds(start);
        std::printf("damaged: %d announced entries, %d failed, in %.2f s: %.0f entries/s\n",
                    count, failed, seconds, count / seconds);
    }
    return 0;
}
