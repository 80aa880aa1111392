#pragma once

#include "common/clock.h"
#include "database/remote/http_transport.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>

namespace vedurix {

using QueryItems = QList<QPair<QString, QString>>;

// Where the backend project lives and what every request to it carries: the
// publishable key and the client identification. The authentication, storage
// and REST parts of the connection all send through one endpoint.
class BackendEndpoint {
public:
    BackendEndpoint(QString baseUrl, QString publishableKey, Clock &clock,
                    std::chrono::milliseconds transferTimeout = HttpTransport::defaultTransferTimeout);

    const QString &publishableKey() const { return publishableKey_; }
    // The base URL followed by path (which starts with the service, "/auth/v1/..."), with the query items in order.
    QUrl url(const QString &path, const QueryItems &query = {}) const;
    // A request with the headers every request carries and the given "Authorization".
    HttpRequest request(QByteArray method, QUrl url, QByteArray authorization) const;
    QCoro::Task<HttpResponse> send(HttpRequest request) { return transport_.send(std::move(request)); }

    static QByteArray clientInfo();

private:
    QString baseUrl_;
    QString publishableKey_;
    HttpTransport transport_;
};

QByteArray bearer(const QString &token);
void addHeader(HttpHeaders &headers, const QByteArray &name, const QByteArray &value);
QueryItems queryItem(const char *name, const char *value);
// A JSON value as text: compact JSON for objects and lists, the text itself for a string.
QString jsonText(const QJsonValue &value);
// Throw BackendFormatError when the answer is not what they read.
QJsonDocument parseJson(const QByteArray &body);
QJsonObject parseJsonObject(const QByteArray &body);

} // namespace vedurix
