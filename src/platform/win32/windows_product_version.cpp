#include "platform/product_version.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace vedurix {
namespace {
std::string wideToUtf8(const wchar_t *text, int length) {
    if (length <= 0)
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}
} // namespace

std::optional<std::string> productVersion(const std::filesystem::path &executable) {
    const std::wstring file = executable.wstring();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0)
        return std::nullopt;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data()))
        return std::nullopt;

    // The strings live in a table per language and code page; the resource
    // lists which it has. The first listed is the one Explorer shows.
    struct Translation {
        WORD language;
        WORD codePage;
    };
    std::vector<Translation> tables;
    Translation *listed = nullptr;
    UINT listedBytes = 0;
    if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&listed),
                       &listedBytes) &&
        listed)
        tables.assign(listed, listed + listedBytes / sizeof(Translation));
    // Resources without the list commonly use US English in Unicode.
    tables.push_back({0x0409, 1200});

    for (const Translation &table : tables) {
        wchar_t key[64];
        std::swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\ProductVersion", table.language, table.codePage);
        wchar_t *value = nullptr;
        UINT length = 0;
        if (VerQueryValueW(block.data(), key, reinterpret_cast<void **>(&value), &length) && value && length > 0) {
            // The length counts the terminating null when there is one.
            int characters = int(length);
            while (characters > 0 && value[characters - 1] == L'\0')
                --characters;
            return wideToUtf8(value, characters);
        }
    }
    return std::nullopt;
}

} // namespace vedurix
