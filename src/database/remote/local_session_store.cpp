/*
 * Keeps text items in one JSON object that is sealed as a whole in a single file. A change reads
 * the whole map, alters one entry, then seals and replaces the file. A failed read yields an empty
 * map, so after one the next setItem() writes a file with just its own item. The coroutines await
 * nothing, so calls on one thread cannot interleave between reading and writing.
 */
#include "database/remote/local_session_store.h"

#include "common/errors.h"
#include "common/fire_and_forget.h"
#include "services/secret_protection/secret_protection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

namespace vedurix {
namespace {
// Local to this file, so callers can catch it only as a VedurixError.
class SessionFileError : public VedurixError {
public:
    using VedurixError::VedurixError;
};

// Qt indents by four spaces; the file is written with two.
QByteArray toJsonWithTwoSpaces(const QJsonObject &map) {
    const QList<QByteArray> lines = QJsonDocument(map).toJson(QJsonDocument::Indented).split('\n');
    QByteArray out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        qsizetype spaces = 0;
        while (spaces < line.size() && line[spaces] == ' ')
            ++spaces;
        // Eight leading spaces become four. Line breaks inside values are escaped in JSON, so the
        // spaces counted are indentation and never part of a text.
        out += QByteArray(spaces / 2, ' ') + line.mid(spaces);
        if (i + 1 < lines.size())
            out += '\n';
    }
    return out;
}
} // namespace

LocalSessionStore::LocalSessionStore(const SecretProtection &protection, QString path)
    : protection_(protection), path_(std::move(path)) {}

QString LocalSessionStore::defaultPath() {
#ifdef Q_OS_WIN
    return QDir::fromNativeSeparators(QDir::tempPath()) + QStringLiteral("/") + QLatin1String(fileName);
#else
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QString folder = base + QStringLiteral("/vedurix");
    QDir().mkpath(folder);
    // Runs on every call, so a folder that already existed with wider permissions is narrowed too.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder + QStringLiteral("/") + QLatin1String(fileName);
#endif
}

QJsonObject LocalSessionStore::readMapFromSystemTemp() const {
    QFile file(path_);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got before an error, so only this check reveals a partial read.
    if (file.error() != QFileDevice::NoError)
        return {};
    const auto opened = protection_.open(QString::fromUtf8(bytes));
    if (!opened)
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(opened->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    return document.object();
}

void LocalSessionStore::storeMapToFile(const QJsonObject &map) const {
    // Sealing first: when it is refused, the file stays as it was.
    const QString sealed = protection_.seal(QString::fromUtf8(toJsonWithTwoSpaces(map)));
    // Writes to a temporary file that replaces the old one on commit(); a failure before that
    // leaves the old content in place.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly))
        throw SessionFileError(QStringLiteral("Could not write %1: %2").arg(path_, file.errorString()));
    // A failed write is remembered by the file and makes commit() return false.
    file.write(sealed.toUtf8());
    if (!file.commit())
        throw SessionFileError(QStringLiteral("Could not write %1: %2").arg(path_, file.errorString()));
}

QCoro::Task<std::optional<QString>> LocalSessionStore::getItem(QString key) {
    const QJsonValue value = readMapFromSystemTemp().value(key);
    if (!value.isString())
        co_return std::nullopt;
    co_return value.toString();
}

QCoro::Task<> LocalSessionStore::setItem(QString key, QString value) {
    QJsonObject map = readMapFromSystemTemp();
    map.insert(key, value);
    storeMapToFile(map);
    co_return;
}

QCoro::Task<bool> LocalSessionStore::removeItem(QString key) {
    QJsonObject map = readMapFromSystemTemp();
    map.remove(key);
    // SupabaseAuth::signOutLocally() awaits this before it announces signedOut; an exception
    // escaping here would suppress that event.
    try {
        storeMapToFile(map);
    } catch (...) {
        reportUncaughtError(std::current_exception());
    }
    co_return true;
}

} // namespace vedurix
