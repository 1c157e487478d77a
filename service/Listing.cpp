/*
 * Scans one folder, without descending into it, and keeps the names that pass the type, encoding
 * and extension tests. A folder that cannot be opened gives an empty list, and an error during the
 * scan ends it with the names found so far.
 */
#include "service/Listing.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <functional>
#include <system_error>

#include "platform/Text.h"

namespace {

bool hasExtension(const std::wstring& name, std::wstring_view extension) {
    // A name that is nothing but the extension does not match: ".dfu" has no more characters than
    // the extension itself.
    if (name.size() <= extension.size()) return false;
    const std::size_t at = name.size() - extension.size();
    for (std::size_t i = 0; i < extension.size(); ++i) {
        if (std::towlower(name[at + i]) != std::towlower(extension[i])) return false;
    }
    return true;
}

}  // namespace

std::vector<std::wstring> filesWithExtension(const platform::Path& folder,
                                             std::wstring_view extension) {
    std::vector<std::wstring> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        // A separate error code lets an unreadable entry be skipped without ending the loop, which
        // stops on `ec`.
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        const std::string raw = it->path().filename().native();
        std::wstring name = platform::fromUtf8(raw);
        // A name that does not come back to the same bytes could not be
        // opened again by the name the list keeps.
        if (platform::toUtf8(name) != raw) continue;
        if (name[0] == L'.' || !hasExtension(name, extension)) continue;
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), std::greater<>());
    return names;
}
