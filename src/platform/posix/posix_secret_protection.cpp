#include "platform/posix/posix_secret_protection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vedurix {
namespace {
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext() { return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }

const unsigned char *bytes(std::string_view text) { return reinterpret_cast<const unsigned char *>(text.data()); }

bool writeAll(int fd, const unsigned char *data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}
} // namespace

PosixSecretProtection::PosixSecretProtection(QString keyFolder, std::string entropy)
    : keyFolder_(std::move(keyFolder)), entropy_(std::move(entropy)) {}

QString PosixSecretProtection::defaultKeyFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/vedurix_uploader/keys");
}

QString PosixSecretProtection::keyFile() const { return keyFolder_ + QStringLiteral("/secret.key"); }

std::optional<PosixSecretProtection::Key> PosixSecretProtection::key(bool create) const {
    std::lock_guard lock(mutex_);
    if (!key_)
        key_ = readKey();
    if (!key_ && create)
        key_ = createKey();
    return key_;
}

std::optional<PosixSecretProtection::Key> PosixSecretProtection::readKey() const {
    const int fd = ::open(QFile::encodeName(keyFile()).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    Key key;
    unsigned char extra;
    size_t got = 0;
    while (got < key.size()) {
        const ssize_t n = ::read(fd, key.data() + got, key.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    const bool whole = got == key.size() && ::read(fd, &extra, 1) == 0;
    ::close(fd);
    if (!whole)
        return std::nullopt; // damaged: never replaced, so secrets sealed with it are not lost for good
    return key;
}

std::optional<PosixSecretProtection::Key> PosixSecretProtection::createKey() const {
    const QByteArray folder = QFile::encodeName(keyFolder_);
    const QFileInfo folderInfo(keyFolder_);
    if (!QDir().mkpath(folderInfo.absolutePath()))
        return std::nullopt;
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;

    Key key;
    if (RAND_bytes(key.data(), int(key.size())) != 1)
        return std::nullopt;
    // Written under a temporary name and linked into place, so another process
    // creating its key at the same moment never sees a partial one: the first
    // link wins and both use that key.
    QByteArray temporary = folder + "/secret.key.XXXXXX";
    const int fd = ::mkstemp(temporary.data()); // mode 0600
    if (fd < 0)
        return std::nullopt;
    const bool written = writeAll(fd, key.data(), key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    const QByteArray target = QFile::encodeName(keyFile());
    const bool linked = written && (::link(temporary.constData(), target.constData()) == 0 || errno == EEXIST);
    ::unlink(temporary.constData());
    if (!linked)
        return std::nullopt;
    return readKey();
}

std::optional<std::string> PosixSecretProtection::protect(std::string_view data) const {
    const auto secretKey = key(true);
    if (!secretKey)
        return std::nullopt;
    std::string out(size_t(nonceSize) + data.size() + size_t(tagSize), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(out.data());
    auto *cipher = nonce + nonceSize;
    if (RAND_bytes(nonce, nonceSize) != 1)
        return std::nullopt;
    CipherContext context = newContext();
    int length = 0;
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) != 1 ||
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, secretKey->data(), nonce) != 1 ||
        EVP_EncryptUpdate(context.get(), nullptr, &length, bytes(entropy_), int(entropy_.size())) != 1 ||
        EVP_EncryptUpdate(context.get(), cipher, &length, bytes(data), int(data.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), cipher + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagSize, cipher + data.size()) != 1)
        return std::nullopt;
    return out;
}

std::optional<std::string> PosixSecretProtection::unprotect(std::string_view sealed) const {
    if (sealed.size() < size_t(nonceSize + tagSize))
        return std::nullopt;
    // Nothing sealed can open without a key, so opening never creates one.
    const auto secretKey = key(false);
    if (!secretKey)
        return std::nullopt;
    const std::string_view nonce = sealed.substr(0, nonceSize);
    const std::string_view cipher = sealed.substr(nonceSize, sealed.size() - nonceSize - tagSize);
    std::string tag(sealed.substr(sealed.size() - tagSize));
    std::string out(cipher.size(), '\0');
    auto *plain = reinterpret_cast<unsigned char *>(out.data());
    CipherContext context = newContext();
    int length = 0;
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) != 1 ||
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, secretKey->data(), bytes(nonce)) != 1 ||
        EVP_DecryptUpdate(context.get(), nullptr, &length, bytes(entropy_), int(entropy_.size())) != 1 ||
        EVP_DecryptUpdate(context.get(), plain, &length, bytes(cipher), int(cipher.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(context.get(), plain + length, &length) != 1)
        return std::nullopt; // wrong key or entropy, or damaged
    return out;
}

std::unique_ptr<SecretSealer> createUserSecretSealer(std::string entropy) {
    return std::make_unique<PosixSecretProtection>(PosixSecretProtection::defaultKeyFolder(), std::move(entropy));
}

} // namespace vedurix
