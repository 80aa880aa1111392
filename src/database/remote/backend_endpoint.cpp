/*
 * Builds the requests that go to the backend and reads JSON out of its answers. A caller gets an
 * address from url(), passes it to request() for the shared headers, adds its own headers and
 * body, and hands the result to send(). The parsing helpers throw rather than return an empty
 * document, so the code after them can rely on the shape.
 */
#include "database/remote/backend_endpoint.h"

#include "build_settings.h"
#include "database/remote/backend_errors.h"

#include <QJsonArray>
#include <QUrlQuery>

namespace vedurix {

BackendEndpoint::BackendEndpoint(QString baseUrl, QString publishableKey, Clock &clock,
                                 std::chrono::milliseconds transferTimeout)
    : baseUrl_(std::move(baseUrl)), publishableKey_(std::move(publishableKey)), transport_(clock, transferTimeout) {
    // Paths start with a slash, so one left here would double it; a base ending in "//" loses
    // both.
    while (baseUrl_.endsWith(QLatin1Char('/')))
        baseUrl_.chop(1);
}

QUrl BackendEndpoint::url(const QString &path, const QueryItems &query) const {
    QUrl result(baseUrl_ + path);
    if (!query.isEmpty()) {
        QUrlQuery items;
        for (const auto &[name, value] : query)
            items.addQueryItem(name, value);
        // Replaces a query that path brought along; with no items given, such a query stays.
        result.setQuery(items);
    }
    return result;
}

HttpRequest BackendEndpoint::request(QByteArray method, QUrl url, QByteArray authorization) const {
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    addHeader(request.headers, "apikey", publishableKey_.toUtf8());
    addHeader(request.headers, "X-Client-Info", clientInfo());
    addHeader(request.headers, "Authorization", authorization);
    return request;
}

QByteArray BackendEndpoint::clientInfo() { return QByteArrayLiteral("vedurix-qt/") + QByteArray(build::version); }

QByteArray bearer(const QString &token) { return QByteArrayLiteral("Bearer ") + token.toUtf8(); }

// Appends even when the name is already there; the transport sets headers in list order, so the
// last value is the one sent.
void addHeader(HttpHeaders &headers, const QByteArray &name, const QByteArray &value) {
    headers.append(qMakePair(name, value));
}

QueryItems queryItem(const char *name, const char *value) {
    return {qMakePair(QString::fromLatin1(name), QString::fromLatin1(value))};
}

QString jsonText(const QJsonValue &value) {
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    // Six significant digits: 404 gives "404", but 1234567 gives "1.23457e+06".
    if (value.isDouble())
        return QString::number(value.toDouble());
    // Booleans and null come out as an empty string.
    return value.toString();
}

QJsonDocument parseJson(const QByteArray &body) {
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw BackendFormatError(QStringLiteral("The answer is no JSON: ") + error.errorString());
    return document;
}

QJsonObject parseJsonObject(const QByteArray &body) {
    const QJsonDocument document = parseJson(body);
    if (!document.isObject())
        throw BackendFormatError(QStringLiteral("The answer is no JSON object"));
    return document.object();
}

} // namespace vedurix
