#include "platform/win32/windows_pipe_owner.h"

#include <windows.h>

#include <memory>
#include <vector>

namespace vedurix {
namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle)
            CloseHandle(handle);
    }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// The user's SID of the process, copied out of its token; empty when unknown.
std::vector<BYTE> processUser(HANDLE process) {
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &rawToken))
        return {};
    const OwnedHandle token(rawToken);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0)
        return {};
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return {};
    const PSID sid = reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid;
    if (!IsValidSid(sid))
        return {};
    const auto *bytes = static_cast<const BYTE *>(sid);
    return std::vector<BYTE>(bytes, bytes + GetLengthSid(sid));
}

} // namespace

bool pipeServerIsThisUser(void *pipe) {
    ULONG serverId = 0;
    if (!pipe || pipe == INVALID_HANDLE_VALUE || !GetNamedPipeServerProcessId(pipe, &serverId) || serverId == 0)
        return false;
    const OwnedHandle server(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, serverId));
    if (!server)
        return false; // a process this user may not look into is not this user's
    const std::vector<BYTE> theirs = processUser(server.get());
    const std::vector<BYTE> ours = processUser(GetCurrentProcess());
    return !ours.empty() && theirs == ours;
}

} // namespace vedurix
