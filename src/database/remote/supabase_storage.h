#pragma once

#include "database/remote/auth_session.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>

class QIODevice;

namespace vedurix {

class BackendEndpoint;
class SupabaseAuth;

// The storage side of the connection: objects in buckets, sent with the
// current session's token.
class SupabaseStorage {
public:
    SupabaseStorage(BackendEndpoint &endpoint, SupabaseAuth &auth) : endpoint_(endpoint), auth_(auth) {}

    // Stores bytes at path in bucket, never over an existing object; the
    // object's key as the service reports it.
    QCoro::Task<QString> upload(QString bucket, QString path, QByteArray bytes);
    // The same with the bytes read from a random-access device in pieces as
    // they are sent; the device is opened here, and need not be open.
    QCoro::Task<QString> upload(QString bucket, QString path, std::unique_ptr<QIODevice> bytes);
    QCoro::Task<QList<StorageObject>> list(QString bucket, QByteArray jsonBody);
    QCoro::Task<QByteArray> download(QString bucket, QString path);

    // The upload body: the "cacheControl" field, then the file part.
    static QByteArray multipartBody(const QByteArray &boundary, const QString &path, const QByteArray &bytes);
    // The same body, made of what comes before the file's bytes, the bytes
    // read from bytes in pieces, and what comes after them.
    static std::unique_ptr<QIODevice> multipartBody(const QByteArray &boundary, const QString &path,
                                                    std::unique_ptr<QIODevice> bytes);
    static QByteArray contentTypeFor(const QString &path);

private:
    BackendEndpoint &endpoint_;
    SupabaseAuth &auth_;
};

} // namespace vedurix
