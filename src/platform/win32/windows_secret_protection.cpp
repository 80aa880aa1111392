#include "platform/win32/windows_secret_protection.h"

#include <windows.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace vedurix {
namespace {
// DATA_BLOB as the native functions expect it: a 32-bit count, then (after
// padding on 64-bit) the pointer to the bytes.
struct Blob {
    DWORD cbData;
    BYTE *pbData;
};
static_assert(sizeof(void *) != 8 || sizeof(Blob) == 16, "DATA_BLOB is 16 bytes on x86-64");

constexpr DWORD uiForbidden = 0x1; // CRYPTPROTECT_UI_FORBIDDEN

// CryptProtectData and CryptUnprotectData share this shape: input, description
// (always null), entropy, reserved, prompt (null), flags, output.
using CryptCall = BOOL(WINAPI *)(Blob *, void *, Blob *, void *, void *, DWORD, Blob *);
using LocalFreeCall = HLOCAL(WINAPI *)(HLOCAL);

struct Native {
    CryptCall protect = nullptr;
    CryptCall unprotect = nullptr;
    LocalFreeCall localFree = nullptr;
};

template <class F>
F resolve(HMODULE library, const char *name, const char *libraryName) {
    FARPROC found = GetProcAddress(library, name);
    if (!found)
        throw std::runtime_error(std::string("The function ") + name + " was not found in " + libraryName);
    void *untyped = reinterpret_cast<void *>(found);
    return reinterpret_cast<F>(untyped);
}

HMODULE load(const wchar_t *name, const char *printable) {
    HMODULE library = LoadLibraryW(name);
    if (!library)
        throw std::runtime_error(std::string("The library ") + printable + " could not be loaded");
    return library;
}

// Resolved once, at first use; the handles stay loaded for the life of the process.
const Native &native() {
    static const Native resolved = [] {
        Native n;
        HMODULE crypt32 = load(L"crypt32.dll", "crypt32.dll");
        HMODULE kernel32 = load(L"kernel32.dll", "kernel32.dll");
        n.protect = resolve<CryptCall>(crypt32, "CryptProtectData", "crypt32.dll");
        n.unprotect = resolve<CryptCall>(crypt32, "CryptUnprotectData", "crypt32.dll");
        n.localFree = resolve<LocalFreeCall>(kernel32, "LocalFree", "kernel32.dll");
        return n;
    }();
    return resolved;
}

// A blob over a buffer of its own, at least one byte long even for no input,
// freed when it goes out of scope whatever happens.
class ScopedBlob {
public:
    explicit ScopedBlob(std::string_view bytes) : buffer_(bytes.empty() ? 1 : bytes.size()) {
        if (!bytes.empty())
            std::memcpy(buffer_.data(), bytes.data(), bytes.size());
        blob_.cbData = DWORD(bytes.size());
        blob_.pbData = buffer_.data();
    }
    Blob *get() { return &blob_; }

private:
    std::vector<BYTE> buffer_;
    Blob blob_{};
};

std::optional<std::string> call(CryptCall function, std::string_view data, const std::string &purpose) {
    const Native &n = native();
    ScopedBlob input(data);
    ScopedBlob entropy(purpose);
    Blob output{0, nullptr};
    if (function(input.get(), nullptr, entropy.get(), nullptr, nullptr, uiForbidden, &output) == 0)
        return std::nullopt; // Windows allocated nothing
    struct Release {
        LocalFreeCall localFree;
        BYTE *bytes;
        ~Release() { localFree(bytes); } // after the copy, whether or not it succeeded
    } release{n.localFree, output.pbData};
    return std::string(reinterpret_cast<const char *>(output.pbData), output.cbData);
}
} // namespace

WindowsSecretProtection::WindowsSecretProtection(std::string entropy) : purpose_(std::move(entropy)) {}

std::optional<std::string> WindowsSecretProtection::protect(std::string_view data) const {
    return call(native().protect, data, purpose_);
}

std::optional<std::string> WindowsSecretProtection::unprotect(std::string_view sealed) const {
    return call(native().unprotect, sealed, purpose_);
}

std::unique_ptr<SecretSealer> createUserSecretSealer(std::string entropy) {
    return std::make_unique<WindowsSecretProtection>(std::move(entropy));
}

} // namespace vedurix
