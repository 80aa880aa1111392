#include "database/remote/supabase_storage.h"

#include "database/remote/backend_endpoint.h"
#include "database/remote/backend_errors.h"
#include "database/remote/supabase_auth.h"
#include "database/remote/waiting_policy.h"

#include "common/joined_device.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

namespace vedurix {
namespace {
// The bytes to upload could not be read: the file's row is gone, for one.
class StorageBodyError : public VedurixError {
public:
    using VedurixError::VedurixError;
};

// Turns a failed storage answer into its error; returns for a 2xx answer. The
// service answers most refusals with HTTP 400 and names the real code in the
// body's "statusCode", so that code is the one kept.
void throwStorageFailure(const HttpResponse &response) {
    if (!response.answered())
        throw BackendUnreachableError(response.failure);
    if (response.ok())
        return;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        StorageError error(QString::fromUtf8(response.body), {}, QString::number(response.status));
        error.setRetryAfter(WaitingPolicy::retryAfterOf(response));
        throw error;
    }
    const QJsonObject body = document.object();
    const QJsonValue message = body.value(QStringLiteral("message"));
    const QJsonValue status = body.value(QStringLiteral("statusCode"));
    StorageError error(message.isUndefined() || message.isNull()
                           ? QString::fromUtf8(document.toJson(QJsonDocument::Compact))
                           : jsonText(message),
                       jsonText(body.value(QStringLiteral("error"))),
                       status.isUndefined() || status.isNull() ? QString::number(response.status) : jsonText(status));
    error.setRetryAfter(WaitingPolicy::retryAfterOf(response));
    throw error;
}

// The error of a failed storage answer; none for a 2xx answer.
std::exception_ptr storageFailure(const HttpResponse &response) {
    try {
        throwStorageFailure(response);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

QString objectUrlPath(const QString &bucket, const QString &path) {
    return QStringLiteral("/storage/v1/object/") + bucket + QLatin1Char('/') + path;
}
} // namespace

QByteArray SupabaseStorage::contentTypeFor(const QString &path) {
    static const QList<QPair<QString, QByteArray>> known = {
        {QStringLiteral(".json"), "application/json"}, {QStringLiteral(".txt"), "text/plain"},
        {QStringLiteral(".xml"), "application/xml"},   {QStringLiteral(".html"), "text/html"},
        {QStringLiteral(".png"), "image/png"},         {QStringLiteral(".jpg"), "image/jpeg"},
        {QStringLiteral(".jpeg"), "image/jpeg"},       {QStringLiteral(".pdf"), "application/pdf"},
    };
    for (const auto &[extension, type] : known)
        if (path.endsWith(extension, Qt::CaseInsensitive))
            return type;
    return "application/octet-stream";
}

namespace {
QByteArray multipartHead(const QByteArray &boundary, const QString &path) {
    QByteArray head;
    head += "--" + boundary + "\r\n";
    head += "Content-Disposition: form-data; name=\"cacheControl\"\r\n\r\n";
    head += "3600\r\n";
    head += "--" + boundary + "\r\n";
    head += "Content-Disposition: form-data; name=\"\"; filename=\"\"\r\n";
    head += "Content-Type: " + SupabaseStorage::contentTypeFor(path) + "\r\n\r\n";
    return head;
}

QByteArray multipartTail(const QByteArray &boundary) { return "\r\n--" + boundary + "--\r\n"; }
} // namespace

QByteArray SupabaseStorage::multipartBody(const QByteArray &boundary, const QString &path, const QByteArray &bytes) {
    return multipartHead(boundary, path) + bytes + multipartTail(boundary);
}

std::unique_ptr<QIODevice> SupabaseStorage::multipartBody(const QByteArray &boundary, const QString &path,
                                                          std::unique_ptr<QIODevice> bytes) {
    return std::make_unique<JoinedDevice>(multipartHead(boundary, path), std::move(bytes), multipartTail(boundary));
}

QCoro::Task<QString> SupabaseStorage::upload(QString bucket, QString path, QByteArray bytes) {
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    co_return co_await upload(std::move(bucket), std::move(path), std::unique_ptr<QIODevice>(std::move(buffer)));
}

QCoro::Task<QString> SupabaseStorage::upload(QString bucket, QString path, std::unique_ptr<QIODevice> bytes) {
    const QByteArray token = co_await auth_.authorizationForRequest();
    const QByteArray boundary =
        QByteArrayLiteral("vedurix-") +
        QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0');
    HttpRequest request = endpoint_.request("POST", endpoint_.url(objectUrlPath(bucket, path)), token);
    addHeader(request.headers, "Content-Type", "multipart/form-data; boundary=" + boundary);
    // The service must refuse rather than replace an object that is there.
    addHeader(request.headers, "x-upsert", "false");
    std::shared_ptr<QIODevice> body = multipartBody(boundary, path, std::move(bytes));
    if (!body->open(QIODevice::ReadOnly))
        throw StorageBodyError(QStringLiteral("Could not read the bytes to upload: ") + body->errorString());
    request.bodyDevice = std::move(body);
    const HttpResponse response = co_await endpoint_.send(std::move(request));
    co_await auth_.throwRequestFailure(storageFailure(response), token);
    const QJsonValue key = parseJsonObject(response.body).value(QStringLiteral("Key"));
    if (!key.isString())
        throw BackendFormatError(QStringLiteral("The upload answer has no \"Key\""));
    co_return key.toString();
}

QCoro::Task<QList<StorageObject>> SupabaseStorage::list(QString bucket, QByteArray jsonBody) {
    const QByteArray token = co_await auth_.authorizationForRequest();
    HttpRequest request =
        endpoint_.request("POST", endpoint_.url(QStringLiteral("/storage/v1/object/list/") + bucket), token);
    addHeader(request.headers, "Content-Type", "application/json");
    request.body = std::move(jsonBody);
    const HttpResponse response = co_await endpoint_.send(std::move(request));
    co_await auth_.throwRequestFailure(storageFailure(response), token);
    const QJsonDocument document = parseJson(response.body);
    if (!document.isArray())
        throw BackendFormatError(QStringLiteral("The list answer is no JSON list"));
    QList<StorageObject> objects;
    for (const QJsonValue &element : document.array()) {
        if (!element.isObject())
            throw BackendFormatError(QStringLiteral("A list element is no JSON object"));
        objects.append(parseStorageObject(element.toObject()));
    }
    co_return objects;
}

QCoro::Task<QByteArray> SupabaseStorage::download(QString bucket, QString path) {
    const QByteArray token = co_await auth_.authorizationForRequest();
    HttpRequest request = endpoint_.request("GET", endpoint_.url(objectUrlPath(bucket, path)), token);
    request.maxResponseBytes = HttpRequest::maxDownloadBytes;
    const HttpResponse response = co_await endpoint_.send(std::move(request));
    co_await auth_.throwRequestFailure(storageFailure(response), token);
    co_return response.body;
}

} // namespace vedurix
