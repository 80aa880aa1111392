/*
 * Signs the user in and out, keeps the session current and sends storage and table requests under
 * it. Those requests first ask bearerForRequest for their token, which renews an expired session;
 * a periodic tick renews it ahead of expiry. Both ways meet in renew, where callers that overlap
 * share one renewal. Changes of session_ are announced on authStream_, except when a recovered
 * session belongs to the user already signed in. Failed answers are turned into typed errors, and
 * the type decides whether a renewal is retried and whether the session survives it.
 */
#include "database/remote/supabase_connection.h"

#include "build_settings.h"
#include "common/fire_and_forget.h"
#include "database/remote/backend_errors.h"
#include "database/remote/local_session_store.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <vector>

namespace vedurix {
namespace {
// The wait before retry n, counted from 1, is retryBase * 2^n but at most retryCap: 400, 800, 1600
// ms and so on. retryWindow is measured from the start of the first attempt.
constexpr auto retryBase = std::chrono::milliseconds(200);
constexpr auto retryCap = std::chrono::milliseconds(10'000);
constexpr auto retryWindow = std::chrono::milliseconds(10'000);

// The query is set only when there are items, so a plain URL gets no trailing question mark. Items
// keep their order, and a repeated name stays repeated.
QUrl urlWith(const QString &url, const QueryItems &query) {
    QUrl result(url);
    if (!query.isEmpty()) {
        QUrlQuery items;
        for (const auto &[name, value] : query)
            items.addQueryItem(name, value);
        result.setQuery(items);
    }
    return result;
}

// Renders whatever the service put in an error field. Numbers get at most six significant digits,
// so 404 gives "404"; a boolean, null or absent value gives an empty string.
QString jsonText(const QJsonValue &value) {
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isDouble())
        return QString::number(value.toDouble());
    return value.toString();
}

// The API version an answer names in its "x-supabase-api-version" header.
bool namesApiVersion2024OrLater(const HttpResponse &response) {
    // A missing or unreadable header gives an invalid date and so counts as an older version.
    // 2024-01-01 itself counts as new.
    const QDate date = QDate::fromString(QString::fromLatin1(response.header("x-supabase-api-version")).trimmed(),
                                         Qt::ISODate);
    return date.isValid() && date >= QDate(2024, 1, 1);
}

// Turns a failed authentication answer into its error; returns for a 2xx answer.
void throwIfAuthFailed(const HttpResponse &response) {
    // No answer and a 5xx status are the two cases that give AuthRetryableError: renewWithRetries
    // tries again on it, and renew keeps the session. The other failures below give AuthError,
    // which is final for a renewal.
    if (!response.answered())
        throw AuthRetryableError(response.failure);
    if (response.status >= 500)
        throw AuthRetryableError(response.body.isEmpty() ? response.failure : QString::fromUtf8(response.body),
                                 QString::number(response.status));
    if (response.ok())
        return;
    // A refusal whose body is no JSON is still an AuthError; it carries the parser's message in
    // place of the service's.
    const QString status = QString::number(response.status);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw AuthError(parseError.errorString(), status);
    const QJsonObject body = document.object();
    QString message;
    bool found = false;
    // The first field that is present and not null wins: {"msg":null,"error":"denied"} gives
    // "denied". With none of them, the whole document becomes the message.
    for (const char *name : {"msg", "message", "error_description", "error"}) {
        const QJsonValue value = body.value(QLatin1String(name));
        if (!value.isUndefined() && !value.isNull()) {
            message = jsonText(value);
            found = true;
            break;
        }
    }
    if (!found)
        message = QString::fromUtf8(document.toJson(QJsonDocument::Compact));
    // The field holding the error code depends on the version the answer names: "code" from 2024
    // on, "error_code" before.
    const QJsonValue code = body.value(namesApiVersion2024OrLater(response) ? QLatin1String("code")
                                                                             : QLatin1String("error_code"));
    throw AuthError(message, status, code.isUndefined() || code.isNull() ? QString() : jsonText(code));
}

// Turns a failed storage answer into its error; returns for a 2xx answer.
void throwIfStorageFailed(const HttpResponse &response) {
    if (!response.answered())
        throw BackendUnreachableError(response.failure);
    if (response.ok())
        return;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    // A body that is no JSON object, such as a proxy's HTML page, is passed on as the message
    // together with the HTTP status.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw StorageError(QString::fromUtf8(response.body), {}, QString::number(response.status));
    const QJsonObject body = document.object();
    const QJsonValue message = body.value(QStringLiteral("message"));
    const QJsonValue status = body.value(QStringLiteral("statusCode"));
    // The status in the body goes before the one of the HTTP answer: HTTP 400 with
    // "statusCode":"404" is reported as 404.
    throw StorageError(message.isUndefined() || message.isNull()
                           ? QString::fromUtf8(document.toJson(QJsonDocument::Compact))
                           : jsonText(message),
                       jsonText(body.value(QStringLiteral("error"))),
                       status.isUndefined() || status.isNull() ? QString::number(response.status) : jsonText(status));
}

// An empty body is no JSON either and throws, so this is for answers that must have content.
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

QueryItems queryItem(const char *name, const char *value) {
    return {qMakePair(QString::fromLatin1(name), QString::fromLatin1(value))};
}

void addHeader(HttpHeaders &headers, const QByteArray &name, const QByteArray &value) {
    headers.append(qMakePair(name, value));
}

QByteArray bearer(const QString &token) { return QByteArrayLiteral("Bearer ") + token.toUtf8(); }
} // namespace

// A renewal in flight; callers that ask while it runs wait for its outcome.
struct SupabaseConnection::PendingRenewal {
    // Set once the outcome is stored; from then on exactly one of result and error is filled.
    bool done = false;
    std::optional<Session> result;
    std::exception_ptr error;
    // Suspended callers, each resumed once by the renew call that made this object.
    std::vector<std::coroutine_handle<>> waiters;

    // Trivially destructible on purpose: GCC 12 destroys an awaiter built in
    // a co_await expression twice. The caller keeps the renewal alive.
    struct Join {
        PendingRenewal *pending;
        // A caller that comes after the end must not suspend: the waiters have been resumed by
        // then, and nobody would wake it.
        bool await_ready() const noexcept { return pending->done; }
        void await_suspend(std::coroutine_handle<> waiting) { pending->waiters.push_back(waiting); }
        void await_resume() const noexcept {}
    };
};

SupabaseConnection::SupabaseConnection(QString baseUrl, QString publishableKey, SessionStorage &storage, Clock &clock,
                                       std::chrono::milliseconds transferTimeout)
    : baseUrl_(std::move(baseUrl)), publishableKey_(std::move(publishableKey)), storage_(storage), clock_(clock),
      transport_(clock, transferTimeout) {
    // The request paths start with a slash, so the base must not end in one; several trailing
    // slashes are all removed.
    while (baseUrl_.endsWith(QLatin1Char('/')))
        baseUrl_.chop(1);
    // The callback holds a plain this, so the timer must not outlive the connection.
    refreshTimer_ = clock_.periodic(refreshTickInterval, [this] { refreshTick(); });
    refreshTick();
}

SupabaseConnection::~SupabaseConnection() = default;

std::optional<AuthUser> SupabaseConnection::currentUser() const {
    if (!session_)
        return std::nullopt;
    return session_->user;
}

QByteArray SupabaseConnection::clientInfo() {
    return QByteArrayLiteral("vedurix-qt/") + QByteArray(build::version);
}

// Leaves out "Authorization", which differs by request: authentication calls send the publishable
// key or a given token, the others what bearerForRequest returns.
HttpHeaders SupabaseConnection::commonHeaders() const {
    HttpHeaders headers;
    addHeader(headers, "apikey", publishableKey_.toUtf8());
    addHeader(headers, "X-Client-Info", clientInfo());
    return headers;
}

// The session is stored before the event is added, so a listener that asks the connection during
// the event finds the session the event carries.
void SupabaseConnection::setSession(Session session, AuthChangeEvent event) {
    session_ = std::move(session);
    authStream_.add(AuthStateChange{event, session_, nullptr});
}

// The empty session in this element does not mean signed out: session_ is left as it is.
void SupabaseConnection::notifyError(std::exception_ptr error) {
    authStream_.add(AuthStateChange{std::nullopt, std::nullopt, std::move(error)});
}

// Returns the answer whatever its status, so callers must check it themselves, usually with
// throwIfAuthFailed. Without a bearerToken the publishable key takes its place, as in sign-in and
// renewal; sign-out passes the user's token.
QCoro::Task<HttpResponse> SupabaseConnection::authRequest(QString path, QueryItems query, QJsonObject body,
                                                          std::optional<QString> bearerToken) {
    HttpRequest request;
    request.method = "POST";
    request.url = urlWith(baseUrl_ + QStringLiteral("/auth/v1") + path, query);
    request.headers = commonHeaders();
    addHeader(request.headers, "Authorization", bearer(bearerToken.value_or(publishableKey_)));
    addHeader(request.headers, "x-supabase-api-version", "2024-01-01");
    addHeader(request.headers, "Content-Type", "application/json");
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    co_return co_await transport_.send(std::move(request));
}

QCoro::Task<> SupabaseConnection::signInWithPassword(QString email, QString password) {
    QJsonObject body;
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("password"), password);
    // The default QJsonValue is null, so captcha_token is sent as an explicit null and not left
    // out.
    body.insert(QStringLiteral("gotrue_meta_security"), QJsonObject{{QStringLiteral("captcha_token"), QJsonValue()}});
    // Built outside the co_await: GCC 12 mishandles literals in its temporaries.
    const QueryItems query = queryItem("grant_type", "password");
    const HttpResponse response = co_await authRequest(QStringLiteral("/token"), query, body, std::nullopt);
    // Throws before session_ is touched, so a refused sign-in leaves an earlier session in place.
    throwIfAuthFailed(response);
    const QJsonObject answer = parseJsonObject(response.body);
    if (auto session = parseSession(answer))
        setSession(std::move(*session), AuthChangeEvent::signedIn);
}

// Throws without sending anything when there is no session or it has no refresh token. The token
// is copied into renew, so it stays valid when session_ is replaced meanwhile.
QCoro::Task<Session> SupabaseConnection::refreshSession() {
    if (!session_ || !session_->refreshToken)
        throw AuthSessionMissingError();
    co_return co_await renew(*session_->refreshToken);
}

// Lets one renewal run at a time. The first caller creates the PendingRenewal, does the work and
// updates the session; callers arriving meanwhile wait and get the same session or the same error.
// Their own refreshToken is not sent.
QCoro::Task<Session> SupabaseConnection::renew(QString refreshToken) {
    // The local shared_ptr keeps the renewal alive through the wait, since renewal_ is cleared
    // before the waiters go on.
    if (auto pending = renewal_) {
        co_await PendingRenewal::Join{pending.get()};
        if (pending->error)
            std::rethrow_exception(pending->error);
        co_return *pending->result;
    }
    auto pending = std::make_shared<PendingRenewal>();
    // Must be set before the first co_await, or a caller arriving during the request would start a
    // second renewal.
    renewal_ = pending;
    try {
        pending->result = co_await renewWithRetries(refreshToken);
    } catch (...) {
        pending->error = std::current_exception();
    }
    if (pending->result) {
        setSession(*pending->result, AuthChangeEvent::tokenRefreshed);
    } else {
        try {
            // Rethrown just to sort the error by its type. An AuthRetryableError, left after the
            // retries are used up, keeps the session; any other, such as a 4xx refusal or an
            // unreadable answer, ends it.
            std::rethrow_exception(pending->error);
        } catch (const AuthRetryableError &) {
            // The service may come back; the session stays until it says otherwise.
            notifyError(pending->error);
        } catch (...) {
            session_.reset();
            authStream_.add(AuthStateChange{AuthChangeEvent::signedOut, std::nullopt, nullptr});
        }
    }
    // The order matters: the session is already updated, renewal_ is cleared so that a resumed
    // caller asking again starts afresh, and done is set before anyone is woken.
    renewal_.reset();
    pending->done = true;
    // The list is moved out before the loop, so nothing a resumed coroutine does can change it
    // underway. Each waiter runs inside this call until it suspends or ends, before the first
    // caller gets its own result.
    for (auto waiter : std::exchange(pending->waiters, {}))
        waiter.resume();
    if (pending->error)
        std::rethrow_exception(pending->error);
    co_return *pending->result;
}

// Repeats the request while the failure is an AuthRetryableError; other errors leave at once. With
// answers that take no time, attempts start at 0, 400, 1200, 2800, 6000 and 12400 ms, and the
// sixth failure is thrown.
QCoro::Task<Session> SupabaseConnection::renewWithRetries(QString refreshToken) {
    const QDateTime started = clock_.now();
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0)
            co_await clock_.sleep(std::min<std::chrono::milliseconds>(retryBase * (1LL << attempt), retryCap));
        // Carries the error out of the handler, because a coroutine may not co_await inside a
        // catch block; the wait is at the top of the loop.
        std::exception_ptr retryable;
        try {
            const QueryItems query = queryItem("grant_type", "refresh_token");
            QJsonObject body;
            body.insert(QStringLiteral("refresh_token"), refreshToken);
            const HttpResponse response = co_await authRequest(QStringLiteral("/token"), query, body, std::nullopt);
            throwIfAuthFailed(response);
            auto session = parseSession(parseJsonObject(response.body));
            // A 2xx answer without a session is an AuthError and not retryable, so it ends the
            // loop and, in renew, the session.
            if (!session)
                throw AuthError(QStringLiteral("The renewal answer holds no session"),
                                QString::number(response.status));
            co_return std::move(*session);
        } catch (const AuthRetryableError &) {
            retryable = std::current_exception();
        }
        // The next attempt is made only while it can still start in the window.
        const std::chrono::milliseconds halfWait = retryBase * (1LL << attempt);
        // Adds half of the coming wait to the present time. After the fifth failure, at 6000 ms,
        // 6000 + 3200 = 9200 is below 10000, so one more attempt follows; at 12400 ms the check
        // fails.
        if (!(clock_.now().addMSecs(halfWait.count()) < started.addMSecs(retryWindow.count())))
            std::rethrow_exception(retryable);
    }
}

// Does nothing without a session, a refresh token or a known expiry, as there is then nothing to
// renew or no time to judge by.
void SupabaseConnection::refreshTick() {
    if (!session_ || !session_->refreshToken || !session_->expiresAt)
        return;
    const qint64 msLeft = clock_.now().msecsTo(*session_->expiresAt);
    // Counts the whole tick intervals left, rounded down: at 3.9 intervals it gives 3 and the
    // renewal starts, at 4.0 it waits. A session past its expiry gives a negative number and is
    // renewed too.
    const auto ticksLeft = qint64(std::floor(double(msLeft) / double(refreshTickInterval.count())));
    if (ticksLeft > 3)
        return;
    // self is a parameter and not a capture: parameters live in the coroutine's frame, while
    // captures would go with the lambda when refreshTick returns.
    auto renewal = [](SupabaseConnection *self) -> QCoro::Task<> {
        try {
            co_await self->refreshSession();
        } catch (...) {
            // The renewal has already put its outcome on the auth-state stream.
        }
    };
    // A tick that comes during a running renewal joins it in renew, so slow answers do not pile up
    // requests.
    fireAndForget(renewal(this));
}

QCoro::Task<> SupabaseConnection::signOutLocally() {
    // Cleared before the wait, so requests started while the storage works no longer find the
    // session. The signedOut event follows when the item is removed, even if there was no session.
    session_.reset();
    co_await storage_.removeItem(QString::fromLatin1(codeVerifierKey));
    authStream_.add(AuthStateChange{AuthChangeEvent::signedOut, std::nullopt, nullptr});
}

QCoro::Task<> SupabaseConnection::signOut() {
    // Copied first, because signOutLocally drops the session and the service needs this token to
    // know which one to end.
    std::optional<QString> accessToken;
    if (session_)
        accessToken = session_->accessToken;
    co_await signOutLocally();
    if (!accessToken)
        co_return;
    const QueryItems query = queryItem("scope", "local");
    const HttpResponse response = co_await authRequest(QStringLiteral("/logout"), query, QJsonObject{}, accessToken);
    // The token is gone or unknown already: as signed out as it gets.
    if (response.status == 401 || response.status == 403 || response.status == 404)
        co_return;
    // An error thrown here reports that the service was not told; the local session is gone in any
    // case.
    throwIfAuthFailed(response);
}

// Text that is no JSON object leaves the current session alone, while an object that gives no
// session, or an expired one without a refresh token, also signs out locally.
QCoro::Task<> SupabaseConnection::recoverSession(QString text) {
    try {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject())
            throw BackendFormatError(QStringLiteral("The stored session is no JSON object"));
        std::optional<Session> session = parseSession(document.object());
        if (!session) {
            co_await signOutLocally();
            throw AuthError(QStringLiteral("Current session is missing data."));
        }
        if (session->isExpired(clock_.now())) {
            if (!session->refreshToken) {
                co_await signOutLocally();
                throw AuthError(QStringLiteral("Session expired."));
            }
            // Calls renew directly, as refreshSession would look at session_, which does not hold
            // the stored session yet. The renewal sets the session and sends its event, so nothing
            // is left to do.
            co_await renew(*session->refreshToken);
            co_return;
        }
        // Worked out before the move below empties session. A stored session of the user already
        // signed in replaces the current one without an event.
        const bool newUser = !session_ || session_->user.id != session->user.id;
        session_ = std::move(session);
        if (newUser)
            authStream_.add(AuthStateChange{AuthChangeEvent::tokenRefreshed, session_, nullptr});
    } catch (...) {
        // The failure goes both to the listeners and to the caller.
        notifyError(std::current_exception());
        throw;
    }
}

// Renews first when needed, then builds the header value. A failed renewal stops the request only
// when the token is really past expiresAt; otherwise the request goes out with what is at hand.
QCoro::Task<QByteArray> SupabaseConnection::bearerForRequest() {
    if (session_ && session_->isExpired(clock_.now())) {
        std::exception_ptr failure;
        try {
            co_await refreshSession();
        } catch (...) {
            failure = std::current_exception();
        }
        // A token past its expiry would only be refused; one inside the margin
        // still works, and without a session the publishable key goes.
        if (failure && session_ && session_->expiresAt && *session_->expiresAt < clock_.now())
            std::rethrow_exception(failure);
    }
    // session_ is read again after the wait: it may hold the renewed token by now, or be empty
    // because the renewal ended the session.
    co_return bearer(session_ ? session_->accessToken : publishableKey_);
}

// Goes by the end of the name, ignoring case: SCAN.JPG gives image/jpeg, and a name without a
// known ending gives the general binary type.
QByteArray SupabaseConnection::contentTypeFor(const QString &path) {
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

// Builds two parts, the cacheControl field and the file. The boundary must be the one named in the
// "Content-Type" header; here it gets two leading dashes, and two more at the end close the body.
QByteArray SupabaseConnection::multipartBody(const QByteArray &boundary, const QString &path,
                                             const QByteArray &bytes) {
    QByteArray body;
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"cacheControl\"\r\n\r\n";
    body += "3600\r\n";
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"\"; filename=\"\"\r\n";
    body += "Content-Type: " + contentTypeFor(path) + "\r\n\r\n";
    body += bytes;
    // The line break before the boundary belongs to the boundary and not to the file, so the bytes
    // arrive unchanged.
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

QCoro::Task<QString> SupabaseConnection::upload(QString bucket, QString path, QByteArray bytes) {
    const QByteArray token = co_await bearerForRequest();
    // Always 16 hexadecimal digits, padded with zeros: 0xab gives vedurix-00000000000000ab. The
    // random part makes it very unlikely that the file contains the boundary.
    const QByteArray boundary =
        QByteArrayLiteral("vedurix-") +
        QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0');
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(baseUrl_ + QStringLiteral("/storage/v1/object/") + bucket + QLatin1Char('/') + path);
    request.headers = commonHeaders();
    addHeader(request.headers, "Authorization", token);
    addHeader(request.headers, "Content-Type", "multipart/form-data; boundary=" + boundary);
    // An object already stored under this path is not replaced; the service refuses, and the
    // caller gets a StorageError.
    addHeader(request.headers, "x-upsert", "false");
    request.body = multipartBody(boundary, path, bytes);
    const HttpResponse response = co_await transport_.send(std::move(request));
    throwIfStorageFailed(response);
    const QJsonValue key = parseJsonObject(response.body).value(QStringLiteral("Key"));
    if (!key.isString())
        throw BackendFormatError(QStringLiteral("The upload answer has no \"Key\""));
    co_return key.toString();
}

// Sends jsonBody as it is, so the caller decides on filter, order and limit. One element that is
// no object fails the whole call; no partial list is returned.
QCoro::Task<QList<StorageObject>> SupabaseConnection::list(QString bucket, QByteArray jsonBody) {
    const QByteArray token = co_await bearerForRequest();
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(baseUrl_ + QStringLiteral("/storage/v1/object/list/") + bucket);
    request.headers = commonHeaders();
    addHeader(request.headers, "Authorization", token);
    addHeader(request.headers, "Content-Type", "application/json");
    request.body = std::move(jsonBody);
    const HttpResponse response = co_await transport_.send(std::move(request));
    throwIfStorageFailed(response);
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

// The body is returned as raw bytes, held whole in memory; only a failed answer is read as JSON.
QCoro::Task<QByteArray> SupabaseConnection::download(QString bucket, QString path) {
    const QByteArray token = co_await bearerForRequest();
    HttpRequest request;
    request.method = "GET";
    request.url = QUrl(baseUrl_ + QStringLiteral("/storage/v1/object/") + bucket + QLatin1Char('/') + path);
    request.headers = commonHeaders();
    addHeader(request.headers, "Authorization", token);
    const HttpResponse response = co_await transport_.send(std::move(request));
    throwIfStorageFailed(response);
    co_return response.body;
}

QCoro::Task<HttpResponse> SupabaseConnection::restRequest(QByteArray method, QString table, QueryItems query,
                                                          QByteArray body, HttpHeaders extraHeaders) {
    const QByteArray token = co_await bearerForRequest();
    HttpRequest request;
    request.method = method;
    request.url = urlWith(baseUrl_ + QStringLiteral("/rest/v1/") + table, query);
    request.headers = commonHeaders();
    addHeader(request.headers, "Authorization", token);
    // Names the database schema: reading uses one header, writing the other.
    addHeader(request.headers, method == "GET" ? QByteArray("Accept-Profile") : QByteArray("Content-Profile"), "public");
    if (!body.isEmpty())
        addHeader(request.headers, "Content-Type", "application/json");
    // Appended and not merged, so a name already set above would appear twice.
    request.headers.append(extraHeaders);
    request.body = std::move(body);
    const HttpResponse response = co_await transport_.send(std::move(request));
    if (!response.answered())
        throw BackendUnreachableError(response.failure);
    if (!response.ok()) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
        // A body that is no JSON object gives no message here, and the raw body is used in its
        // place.
        const QJsonValue message = document.object().value(QStringLiteral("message"));
        throw RestError(message.isString() ? message.toString() : QString::fromUtf8(response.body), response.status);
    }
    co_return response;
}

// Removes spaces and line breaks from the "select" item so callers can lay it out freely, but
// keeps those inside double quotes: id, "first name" becomes id,"first name". Other items are sent
// unchanged.
QCoro::Task<QJsonValue> RestTable::select(QueryItems query) {
    for (auto &[name, value] : query) {
        if (name != QLatin1String("select"))
            continue;
        QString compact;
        bool quoted = false;
        for (const QChar c : value) {
            if (c == QLatin1Char('"'))
                quoted = !quoted;
            if (!quoted && c.isSpace())
                continue;
            compact += c;
        }
        value = compact;
    }
    const HttpResponse response = co_await connection_.restRequest("GET", table_, query, {}, {});
    // A list answer stays a list and an object an object; anything that is no JSON throws in
    // parseJson.
    co_return parseJson(response.body).isArray() ? QJsonValue(parseJson(response.body).array())
                                                 : QJsonValue(parseJson(response.body).object());
}

// Takes one row as an object or several as a list. The answer's content is dropped, but a refusal
// still throws from restRequest.
QCoro::Task<> RestTable::insert(QJsonValue rows, HttpHeaders extraHeaders) {
    const QByteArray body = rows.isArray() ? QJsonDocument(rows.toArray()).toJson(QJsonDocument::Compact)
                                           : QJsonDocument(rows.toObject()).toJson(QJsonDocument::Compact);
    co_await connection_.restRequest("POST", table_, {}, body, std::move(extraHeaders));
}

} // namespace vedurix
