#pragma once

#include "database/remote/auth_session.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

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
    QCoro::Task<QList<StorageObject>> list(QString bucket, QByteArray jsonBody);
    QCoro::Task<QByteArray> download(QString bucket, QString path);

    // The upload body: the "cacheControl" field, then the file part.
    static QByteArray multipartBody(const QByteArray &boundary, const QString &path, const QByteArray &bytes);
    static QByteArray contentTypeFor(const QString &path);

private:
    BackendEndpoint &endpoint_;
    SupabaseAuth &auth_;
};

} // namespace vedurix
