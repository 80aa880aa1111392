#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace vedurix {

class SecretProtection;

// The persistent storage the backend connection keeps its items in.
class SessionStorage {
public:
    virtual ~SessionStorage() = default;
    virtual QCoro::Task<std::optional<QString>> getItem(QString key) = 0;
    virtual QCoro::Task<> setItem(QString key, QString value) = 0;
    virtual QCoro::Task<bool> removeItem(QString key) = 0;
};

// A small key-value file of texts, sealed at rest. Every operation reads the
// file afresh; nothing is cached.
class LocalSessionStore final : public SessionStorage {
public:
    static constexpr const char *fileName = "map.json";

    LocalSessionStore(const SecretProtection &protection, QString path);

    // Where the program keeps its session file. On Windows the user's temporary
    // folder. Elsewhere the temporary folder is shared by every user, who could
    // plant or swap the file there, so the user's own runtime (or else cache)
    // folder is used, created with mode 0700.
    static QString defaultPath();

    const QString &path() const { return path_; }

    QCoro::Task<std::optional<QString>> getItem(QString key) override;
    QCoro::Task<> setItem(QString key, QString value) override;
    // Always answers true; a failed write goes to the uncaught-error handler.
    QCoro::Task<bool> removeItem(QString key) override;

    // Empty when the file is missing, cannot be opened or is not a JSON object.
    QJsonObject readMapFromSystemTemp() const;
    // Throws SecretProtectionError when sealing is refused, and a
    // SessionFileError when the file cannot be written.
    void storeMapToFile(const QJsonObject &map) const;

private:
    const SecretProtection &protection_;
    QString path_;
};

} // namespace vedurix
