/*
 * Loads the program's own resources for the loopback server and picks each one's content type.
 * ParseResourcePath and ResourceTokenPart upper-case the type and id parts of an address, and
 * IsResourceToken checks their characters. LoadProgramResource turns each part into a Win32
 * resource name with ResourceName, then finds, loads and copies the resource from the program's
 * module. It marks the text types so their res: addresses can be rewritten.
 */
#include "framework/html/LoopbackResources.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

std::string Upper(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

// A part made only of digits becomes an integer id. 0 and values above 0xffff yield null, so
// "70000" loads nothing. Any other part is widened byte by byte into storage. The returned pointer
// points into storage, so storage must outlive it.
LPCWSTR ResourceName(const std::string& part, std::wstring& storage) {
    if (!part.empty() && std::all_of(part.begin(), part.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        })) {
        const unsigned long number = std::strtoul(part.c_str(), nullptr, 10);
        if (number == 0 || number > 0xffff) return nullptr;
        return MAKEINTRESOURCEW(WORD(number));
    }
    storage.assign(part.begin(), part.end());
    return storage.c_str();
}

bool LoadResourceBytes(LPCWSTR type, LPCWSTR name, std::string& out) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, name, type);
    if (!found) return false;
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return false;
    // The bytes are copied out of the module's locked data, with SizeofResource giving the length.
    out.assign(static_cast<const char*>(data), SizeofResource(module, found));
    return true;
}

const char* ContentType(const std::string& type, bool& text) {
    text = true;
    // "23" is the numeric RT_HTML type. Types arrive upper-cased, so "html" matches as "HTML".
    if (type == "23" || type == "HTML" || type == "HTM") return "text/html; charset=utf-8";
    if (type == "CSS") return "text/css; charset=utf-8";
    if (type == "JS") return "text/javascript; charset=utf-8";
    text = false;
    if (type == "PNG") return "image/png";
    if (type == "GIF") return "image/gif";
    if (type == "JPG" || type == "JPEG") return "image/jpeg";
    if (type == "BMP") return "image/bmp";
    if (type == "ICO") return "image/x-icon";
    return "application/octet-stream";
}

}  // namespace

bool IsResourceToken(std::string_view text) {
    // Only one leading "#" is skipped, so "#167" and "167" both pass but "#" alone fails.
    if (!text.empty() && text[0] == '#') text.remove_prefix(1);
    if (text.empty()) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-';
    });
}

std::string ResourceTokenPart(std::string_view text) {
    if (!text.empty() && text[0] == '#') text.remove_prefix(1);
    return Upper(text);
}

bool ParseResourcePath(std::string_view path, std::string& type, std::string& id) {
    const size_t cut = path.find('/');
    if (cut == std::string_view::npos) return false;
    // Only the first "/" splits the path, so "PNG/A/B" gives the id "A/B", which IsResourceToken
    // rejects.
    type = Upper(path.substr(0, cut));
    id = Upper(path.substr(cut + 1));
    return IsResourceToken(type) && IsResourceToken(id);
}

bool LoadProgramResource(const std::string& type, const std::string& id,
                         ProgramResource& resource) {
    std::wstring typeStorage, idStorage;
    LPCWSTR typeName = ResourceName(type, typeStorage);
    LPCWSTR idName = ResourceName(id, idStorage);
    if (!typeName || !idName || !LoadResourceBytes(typeName, idName, resource.bytes)) return false;
    resource.contentType = ContentType(type, resource.text);
    return true;
}
