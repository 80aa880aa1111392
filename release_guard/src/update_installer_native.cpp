#include "update_installer_native.h"

#include "common/filesystem_path.h"
#include "common/worker.h"
#include "platform/detached_process.h"
#include "platform/held_file.h"
#include "release_signature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdlib>
#include <filesystem>
#include <string>

#if defined(Q_OS_WIN)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vedurix {
namespace {
bool defaultStart(const QString &program, const QStringList &arguments) {
    std::vector<std::string> texts;
    for (const QString &argument : arguments)
        texts.push_back(argument.toStdString());
    return startDetached(filesystemPath(program), texts);
}

// Writes bytes to the ".part" file beside path, flushes them to disk and only
// then moves them over path, so a crash leaves either the old or the new file.
bool writeInPlace(const QString &path, const QByteArray &bytes) {
    const QString partPath = path + QStringLiteral(".part");
    QFile part(partPath);
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (part.write(bytes) != bytes.size() || !part.flush())
        return false;
#if defined(Q_OS_WIN)
    // FlushFileBuffers is behind QFile's handle; commit through the C runtime.
    if (_commit(part.handle()) != 0)
        return false;
#else
    if (::fsync(part.handle()) != 0)
        return false;
    // Installers on this platform are programs to be run by their owner.
    if (!part.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return false;
#endif
    part.close();
    if (QFile::exists(path) && !QFile::remove(path))
        return false;
    return QFile::rename(partPath, path);
}
} // namespace

QStringList silentInstallerArguments() {
    return {QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"), QStringLiteral("/NORESTART")};
}

QString InstallerEnvironment::folder() const {
    if (!updateFolder.isEmpty())
        return updateFolder;
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/updates");
}

QStringList InstallerEnvironment::keys() const { return trustedKeys.isEmpty() ? trustedReleaseKeys() : trustedKeys; }

bool InstallerEnvironment::startProgram(const QString &program, const QStringList &arguments) const {
    return start ? start(program, arguments) : defaultStart(program, arguments);
}

bool isPlainFileName(const QString &name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char(':'))
            return false;
    return true;
}

bool isInstallerFileName(const QString &name) {
    return isPlainFileName(name) && name.size() > 4 && name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive);
}

QCoro::Task<std::optional<QString>> updateDirectory(const InstallerEnvironment &environment) {
    const QString folder = environment.folder();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        co_return std::nullopt;
    co_return QDir::cleanPath(QDir(folder).absolutePath());
}

QCoro::Task<std::optional<QString>> saveInstaller(QString fileName, QByteArray bytes,
                                                  InstallerEnvironment environment) {
    try {
        if (!isInstallerFileName(fileName))
            co_return std::nullopt;
        auto made = updateDirectory(environment);
        const std::optional<QString> folder = co_await std::move(made);
        if (!folder)
            co_return std::nullopt;
        const QString path = QDir(*folder).filePath(fileName);
        auto write = runOn(backgroundPool(), [path, bytes] { return writeInPlace(path, bytes); });
        if (!co_await std::move(write))
            co_return std::nullopt;
        co_return QDir::toNativeSeparators(path);
    } catch (...) {
        co_return std::nullopt;
    }
}

namespace {

// Whether the held file's bytes, as they are now, carry the release's signature.
bool carriesReleaseSignature(HeldFile &file, const QString &signature, BuildNumber version, const QStringList &keys,
                             const QString &application) {
    const std::optional<std::string> bytes = file.readAll();
    return bytes &&
           verifyReleaseSignature(QByteArray::fromStdString(*bytes), signature, version, keys, nullptr, application);
}

// The installer at path, held so that nothing swaps it until it has started;
// none when the name is not an installer's or there is no file.
std::shared_ptr<HeldFile> holdInstaller(const QString &path) {
    if (!isInstallerFileName(QFileInfo(path).fileName()))
        return nullptr;
    return HeldFile::open(filesystemPath(path));
}

} // namespace

QCoro::Task<bool> installerFileIsTrusted(QString path, QString signature, BuildNumber version,
                                         InstallerEnvironment environment, QString application) {
    try {
        const QStringList keys = environment.keys();
        auto check = runOn(backgroundPool(), [path, signature, version, keys, application] {
            const std::unique_ptr<HeldFile> file = HeldFile::open(filesystemPath(path));
            return file && carriesReleaseSignature(*file, signature, version, keys, application);
        });
        co_return co_await std::move(check);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> launchInstaller(QString path, InstallerEnvironment environment) {
    try {
        const std::shared_ptr<HeldFile> held = holdInstaller(path);
        if (!held)
            co_return false;
        co_return environment.startProgram(path, silentInstallerArguments());
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> launchTrustedInstaller(QString path, QString signature, BuildNumber version,
                                         InstallerEnvironment environment, QString application) {
    try {
        // Held from here until the process has started.
        const std::shared_ptr<HeldFile> held = holdInstaller(path);
        if (!held)
            co_return false;
        const QStringList keys = environment.keys();
        // An installer is tens of megabytes: reading and hashing run off the UI thread.
        auto check = runOn(backgroundPool(), [held, signature, version, keys, application] {
            return carriesReleaseSignature(*held, signature, version, keys, application);
        });
        if (!co_await std::move(check))
            co_return false;
        co_return environment.startProgram(path, silentInstallerArguments());
    } catch (...) {
        co_return false;
    }
}

void closeApplication() {
    // At once: no window closes, nothing is asked, the installer runs on.
    std::_Exit(0);
}

} // namespace vedurix
