#include "platform/known_folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace vedurix {

std::optional<std::filesystem::path> documentsFolder() {
    PWSTR folder = nullptr;
    const HRESULT found = SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &folder);
    std::optional<std::filesystem::path> result;
    if (SUCCEEDED(found) && folder && *folder)
        result = std::filesystem::path(folder);
    CoTaskMemFree(folder); // also after a failure, which may have allocated
    return result;
}

} // namespace vedurix
