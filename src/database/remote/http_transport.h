#pragma once

#include "common/clock.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

class QIODevice;

namespace vedurix {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method;
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // The largest answer body taken; a larger one is abandoned as soon as it
    // says or shows that it is larger, and counts as no answer.
    qint64 maxResponseBytes = defaultMaxResponseBytes;

    // Sign-in, REST rows and storage listings are small.
    static constexpr qint64 defaultMaxResponseBytes = qint64(8) << 20;
    // A downloaded object, an installer among them.
    static constexpr qint64 maxDownloadBytes = qint64(1) << 30;

    // Sent instead of body when set: an open, random-access device read in
    // pieces as the request goes out, for bodies too large to hold whole.
    std::shared_ptr<QIODevice> bodyDevice{};
};

struct HttpResponse {
    // 0 when no HTTP answer arrived (refused, dropped, timed out); then failure says why.
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    QString failure;

    bool answered() const { return status > 0; }
    bool ok() const { return status >= 200 && status < 300; }
    // The first header of that name, compared without regard to case.
    QByteArray header(const QByteArray &name) const;
};

// Sends HTTP requests on the UI thread's event loop. Certificates are verified
// as Qt does by default; nothing here relaxes that. A request that makes no
// progress for the transfer timeout is abandoned, so a network that goes
// silent cannot hold an upload pass or a renewal forever.
class HttpTransport {
public:
    static constexpr std::chrono::milliseconds defaultTransferTimeout{60'000};

    explicit HttpTransport(Clock &clock, std::chrono::milliseconds transferTimeout = defaultTransferTimeout);

    QCoro::Task<HttpResponse> send(HttpRequest request);

private:
    Clock &clock_;
    std::chrono::milliseconds transferTimeout_;
    QNetworkAccessManager network_;
};

} // namespace vedurix
