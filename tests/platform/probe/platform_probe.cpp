// platform_probe OUTPUT [ARGUMENT...]: writes each argument as a line of
// UTF-8 to OUTPUT, whole or not at all (it appears by a rename), so a test
// can see exactly what a started process received.

#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

namespace {
std::string utf8(const wchar_t *text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(size > 0 ? size - 1 : 0), '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

// The program's arguments as Windows parses its command line, in UTF-8.
std::vector<std::string> arguments(int, char **) {
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i)
        result.push_back(utf8(wide[i]));
    LocalFree(wide);
    return result;
}

bool replace(const std::string &from, const std::string &to) {
    const int fromSize = MultiByteToWideChar(CP_UTF8, 0, from.c_str(), -1, nullptr, 0);
    const int toSize = MultiByteToWideChar(CP_UTF8, 0, to.c_str(), -1, nullptr, 0);
    std::wstring wideFrom(size_t(fromSize), L'\0'), wideTo(size_t(toSize), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, from.c_str(), -1, wideFrom.data(), fromSize);
    MultiByteToWideChar(CP_UTF8, 0, to.c_str(), -1, wideTo.data(), toSize);
    return MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}
} // namespace
#else
#include <cstdio>

namespace {
std::vector<std::string> arguments(int argc, char **argv) { return std::vector<std::string>(argv, argv + argc); }
bool replace(const std::string &from, const std::string &to) { return std::rename(from.c_str(), to.c_str()) == 0; }
} // namespace
#endif

int main(int argc, char **argv) {
    const std::vector<std::string> all = arguments(argc, argv);
    if (all.size() < 2)
        return 2;
    // The output is named in UTF-8 only on Linux; the tests give an ASCII name.
    const std::string part = all[1] + ".part";
    std::FILE *file = std::fopen(part.c_str(), "wb");
    if (!file)
        return 1;
    for (size_t i = 2; i < all.size(); ++i) {
        std::fwrite(all[i].data(), 1, all[i].size(), file);
        std::fputc('\n', file);
    }
    if (std::fclose(file) != 0)
        return 1;
    return replace(part, all[1]) ? 0 : 1;
}
