// Downloads of packages and program files by full address, with a progress value that a page
// polls while the bytes arrive.
#pragma once

#include "framework/base/CancelSignal.h"
#include "framework/base/String.h"

#include <functional>
#include <optional>

class CHttpFile;

// Downloads the address into folder (no trailing backslash) under the address's last path
// segment, which it gives back in fileName, replacing a file of that name. *progress goes from
// the first chunk on to received / total. The reply's status is not examined: the body of an
// error reply is saved like any other. Raises CInternetException when the address cannot be
// opened or read, when the reply declares no length (nothing is written then), or when the
// connection ends before the declared length has arrived; raises CFileException when the local
// file cannot be written. A cancel signal, once set, stops the download with CInternetException
// (ERROR_INTERNET_OPERATION_CANCELLED). A download that fails once the local file was created
// removes it, so that no file under the address's name is ever a part taken for the whole.
// Nothing of the download goes into the user's browser cache.
void DownloadFile(CString& fileName, float* progress, CString url, CString folder,
                  const CancelSignal* cancel = nullptr);

// Downloads the address into the file at path, created or replaced, as DownloadFile does.
// checkReply, when given, sees the reply before anything is written and refuses it by raising.
void DownloadFileTo(CString path, float* progress, CString url,
                    const CancelSignal* cancel = nullptr,
                    const std::function<void(CHttpFile&)>& checkReply = nullptr);

// Sets *progress (nothing for null) for a page that polls it from another thread without a lock:
// one whole aligned store, so that every value the page may see is a real one.
void PublishProgress(float* progress, float value);

// The share of a download that has arrived: received / total in single precision, at most 1;
// nullopt when the total is unknown (0 or less).
std::optional<float> DownloadFraction(long long received, int total);

// The local file name for an address's last path segment: the segment itself when it is a plain
// file name, else "download" (empty, ".", "..", a device name, a trailing dot or space, or a
// character that file names cannot hold), so that a download never lands outside its folder.
CString LocalDownloadName(const CString& segment);
