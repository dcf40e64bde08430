#include "core/Download.h"

#include "core/SafeName.h"
#include "core/Settings.h"
#include "framework/base/File.h"
#include "framework/base/Module.h"
#include "framework/internet/Internet.h"

#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <string_view>

namespace {

constexpr wchar_t kFallbackName[] = L"download";

// The pacing pause after a chunk, which is also where a cancel request is seen; true when the
// download is to stop.
bool PauseAfterChunk(const CancelSignal* cancel) {
    if (cancel) return cancel->Wait(10);
    Sleep(10);
    return false;
}

}  // namespace

void PublishProgress(float* progress, float value) {
    if (progress) std::atomic_ref<float>(*progress).store(value, std::memory_order_relaxed);
}

std::optional<float> DownloadFraction(long long received, int total) {
    if (total <= 0) return std::nullopt;
    if (received >= total) return 1.0f;
    return float(received) / float(total);
}

CString LocalDownloadName(const CString& segment) {
    if (!IsSafeNamePart(std::wstring_view(segment.GetString(), size_t(segment.GetLength()))))
        return kFallbackName;
    const wchar_t last = segment[segment.GetLength() - 1];
    if (last == L'.' || last == L' ') return kFallbackName;
    return segment;
}

namespace {

// The download itself: opens the address, asks localPathFor for the file to write once the reply
// is in (it may refuse the reply by raising), and writes the body there.
void Fetch(float* progress, const CString& url, const CancelSignal* cancel,
           const std::function<CString(CHttpFile&)>& localPathFor) {
    if (cancel && cancel->IsSet()) throw CInternetException(ERROR_INTERNET_OPERATION_CANCELLED, 1);
    CInternetSession session(AfxGetAppName(), 1, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    session.SetCancelSignal(cancel);  // also ends a wait for the reply or for the next bytes
    // Fetched afresh and kept out of the user's browser cache: the file is ours alone.
    std::unique_ptr<CHttpFile> remote = session.OpenURL(
        url, 1, INTERNET_FLAG_TRANSFER_BINARY | INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE,
        nullptr, 0);

    // Only a declared length tells a whole body from one cut short, so a reply without one is
    // refused before anything is written (the seek raises). A length that 32 bits cannot hold
    // leaves the total unknown (0).
    const ULONGLONG length = remote->SeekToEnd();
    remote->SeekToBegin();
    const int total = length <= ULONGLONG(INT_MAX) ? int(length) : 0;

    const CString localPath = localPathFor(*remote);
    CFile local(localPath, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
    try {
        char chunk[2048];
        long long received = 0;
        for (UINT n; (n = remote->Read(chunk, sizeof(chunk))) > 0;) {
            received += n;
            if (const std::optional<float> fraction = DownloadFraction(received, total))
                PublishProgress(progress, *fraction);
            local.Write(chunk, n);
            if (PauseAfterChunk(cancel))
                throw CInternetException(ERROR_INTERNET_OPERATION_CANCELLED, 1);
        }
        // A connection that ends early reads like the end of the body; the declared length tells.
        if (ULONGLONG(received) < length)
            throw CInternetException(ERROR_INTERNET_CONNECTION_RESET, 1);
        if (total == 0 && received > 0) PublishProgress(progress, 1.0f);
        local.Close();
    } catch (...) {
        // Whatever stopped the download, the file would stand under the address's name as if it
        // were whole.
        local.Abort();
        DeleteFileW(localPath);
        throw;
    }
    remote->Close();
    session.Close();
}

}  // namespace

void DownloadFile(CString& fileName, float* progress, CString url, CString folder,
                  const CancelSignal* cancel) {
    Fetch(progress, url, cancel, [&](CHttpFile& remote) {
        fileName = LocalDownloadName(remote.GetFileName());
        return PathInFolder(folder, fileName);
    });
}

void DownloadFileTo(CString path, float* progress, CString url, const CancelSignal* cancel,
                    const std::function<void(CHttpFile&)>& checkReply) {
    Fetch(progress, url, cancel, [&](CHttpFile& remote) {
        if (checkReply) checkReply(remote);
        return path;
    });
}
