#include "platform/detached_process.h"

#include <windows.h>

namespace vedurix {
namespace {
std::wstring wide(const std::string &utf8) {
    if (utf8.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring text(size_t(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), size);
    return text;
}

// One argument quoted so that the C runtime's command-line parsing (and
// CommandLineToArgvW) gives it back unchanged: backslashes count only before
// a quote, where each is doubled.
void appendQuoted(std::wstring &line, const std::wstring &argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            line.append(backslashes * 2 + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}
} // namespace

bool startDetached(const std::filesystem::path &program, const std::vector<std::string> &arguments) {
    const std::wstring application = program.wstring();
    std::wstring commandLine;
    appendQuoted(commandLine, application);
    for (const std::string &argument : arguments) {
        commandLine += L' ';
        appendQuoted(commandLine, wide(argument));
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The program is named explicitly, so no search path and no shell is
    // involved; the command line is writable, as CreateProcessW requires.
    const BOOL started = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT,
                                        nullptr, nullptr, &startup, &process);
    if (!started)
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

} // namespace vedurix
