// The program's own resources as the loopback page server serves them: named by type and id
// ("CSS/167", "PNG/LOGO"; type 23 is RT_HTML), loaded from the program's module.
#pragma once

#include <string>
#include <string_view>

// A resource type or id as an address gives it: "#167" or "167" is a number, else a name of
// letters, digits, "_", "." and "-".
bool IsResourceToken(std::string_view text);
// A type or id as the server's addresses carry it: "#" dropped, upper-cased.
std::string ResourceTokenPart(std::string_view text);
// Splits "<TYPE>/<ID>" into its upper-cased type and id; false when it is not such a path.
bool ParseResourcePath(std::string_view path, std::string& type, std::string& id);

struct ProgramResource {
    std::string bytes;
    const char* contentType = nullptr;
    bool text = false;  // text that may carry res: addresses
};
// Loads resource id of type (as ParseResourcePath gives them); false when there is none.
bool LoadProgramResource(const std::string& type, const std::string& id, ProgramResource& resource);
