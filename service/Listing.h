#pragma once
// Folder listings for the service lists.
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"

// The names of the plain files in `folder` whose extension is `extension`
// (with its dot, matched without regard to case), leaving out names that
// begin with "." and names that are not UTF-8; sorted in descending order of
// their wide characters.
std::vector<std::wstring> filesWithExtension(const platform::Path& folder,
                                             std::wstring_view extension);
