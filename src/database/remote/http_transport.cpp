#include "database/remote/http_transport.h"

#include <QCoro/QCoroNetworkReply>
#include <QIODevice>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>

namespace vedurix {

QByteArray HttpResponse::header(const QByteArray &name) const {
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

HttpTransport::HttpTransport(Clock &clock, std::chrono::milliseconds transferTimeout)
    : clock_(clock), transferTimeout_(transferTimeout) {}

QCoro::Task<HttpResponse> HttpTransport::send(HttpRequest request) {
    QNetworkRequest networkRequest(request.url);
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    // Redirects are not part of any conversation with the backend.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (request.bodyDevice)
        networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, request.bodyDevice->size());
    QNetworkReply *reply = request.bodyDevice
                               ? network_.sendCustomRequest(networkRequest, request.method, request.bodyDevice.get())
                               : network_.sendCustomRequest(networkRequest, request.method, request.body);
    // The network code reads the body until the reply is gone, which may be
    // after this request has ended (an aborted one is deleted later).
    if (request.bodyDevice)
        QObject::connect(reply, &QObject::destroyed, [body = request.bodyDevice] {});

    // The watchdog is re-armed on every sign of progress in either direction.
    struct Watchdog {
        Subscription timer;
        bool fired = false;
    };
    auto watchdog = std::make_shared<Watchdog>();
    const QPointer<QNetworkReply> guarded(reply);
    Clock &clock = clock_;
    const auto timeout = transferTimeout_;
    auto arm = [watchdog, guarded, &clock, timeout] {
        watchdog->timer = clock.singleShot(timeout, [weak = std::weak_ptr<Watchdog>(watchdog), guarded] {
            auto dog = weak.lock();
            if (!dog || !guarded)
                return;
            dog->fired = true;
            guarded->abort();
        });
    };
    arm();
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, arm);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, arm);

    // An answer larger than the request allows is not read to its end: a
    // server or a man in the middle must not fill the memory.
    const qint64 limit = request.maxResponseBytes;
    auto tooLarge = std::make_shared<bool>(false);
    const auto refuse = [guarded, tooLarge] {
        if (*tooLarge || !guarded)
            return;
        *tooLarge = true;
        guarded->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [guarded, limit, refuse] {
        bool known = false;
        const qint64 announced = guarded ? guarded->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known) : 0;
        if (known && announced > limit)
            refuse();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [limit, refuse](qint64 received, qint64) {
        if (received > limit)
            refuse();
    });

    if (!reply->isFinished())
        co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    watchdog->timer.cancel();

    HttpResponse response;
    const QNetworkReply::NetworkError error = reply->error();
    // Errors below 100 are the transport's own (refused, closed, timed out,
    // aborted); an answer cut off midway counts as no answer at all.
    const bool transportFailed = error != QNetworkReply::NoError && int(error) < 100;
    if (*tooLarge || (!watchdog->fired && reply->bytesAvailable() > limit)) {
        response.failure = QStringLiteral("The answer is larger than %1 bytes").arg(limit);
    } else if (watchdog->fired) {
        response.failure = QStringLiteral("No progress for %1 ms").arg(qint64(transferTimeout_.count()));
    } else if (transportFailed) {
        response.failure = reply->errorString();
    } else {
        response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        response.headers = reply->rawHeaderPairs();
        response.body = reply->readAll();
        if (!response.answered())
            response.failure = reply->errorString();
    }
    reply->deleteLater();
    co_return response;
}

} // namespace vedurix
