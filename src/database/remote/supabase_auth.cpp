#include "database/remote/supabase_auth.h"

#include "common/in_progress.h"

#include "common/console.h"
#include "common/errors.h"
#include "common/fire_and_forget.h"
#include "database/remote/backend_errors.h"
#include "database/remote/local_session_store.h"
#include "database/remote/waiting_policy.h"

#include <QDate>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <vector>

namespace vedurix {
namespace {
constexpr auto retryBase = std::chrono::milliseconds(200);
constexpr auto retryCap = std::chrono::milliseconds(10'000);
constexpr auto retryWindow = std::chrono::milliseconds(10'000);

// The API version an answer names in its "x-supabase-api-version" header.
bool namesApiVersion2024OrLater(const HttpResponse &response) {
    const QDate date = QDate::fromString(QString::fromLatin1(response.header("x-supabase-api-version")).trimmed(),
                                         Qt::ISODate);
    return date.isValid() && date >= QDate(2024, 1, 1);
}

// Turns a failed authentication answer into its error; returns for a 2xx answer.
void throwIfAuthFailed(const HttpResponse &response) {
    if (!response.answered())
        throw AuthRetryableError(response.failure);
    if (response.status >= 500) {
        AuthRetryableError error(response.body.isEmpty() ? response.failure : QString::fromUtf8(response.body),
                                 QString::number(response.status));
        error.setRetryAfter(WaitingPolicy::retryAfterOf(response));
        throw error;
    }
    if (response.ok())
        return;
    const QString status = QString::number(response.status);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        AuthError error(parseError.errorString(), status);
        error.setRetryAfter(WaitingPolicy::retryAfterOf(response));
        throw error;
    }
    const QJsonObject body = document.object();
    QString message;
    bool found = false;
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
    const QJsonValue code = body.value(namesApiVersion2024OrLater(response) ? QLatin1String("code")
                                                                             : QLatin1String("error_code"));
    AuthError error(message, status, code.isUndefined() || code.isNull() ? QString() : jsonText(code));
    error.setRetryAfter(WaitingPolicy::retryAfterOf(response));
    throw error;
}
} // namespace

// A renewal in flight; callers that ask while it runs wait for its outcome.
struct SupabaseAuth::PendingRenewal {
    bool done = false;
    std::optional<Session> result;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    // Trivially destructible on purpose: GCC 12 destroys an awaiter built in
    // a co_await expression twice. The caller keeps the renewal alive.
    struct Join {
        PendingRenewal *pending;
        bool await_ready() const noexcept { return pending->done; }
        void await_suspend(std::coroutine_handle<> waiting) { pending->waiters.push_back(waiting); }
        void await_resume() const noexcept {}
    };
};

SupabaseAuth::SupabaseAuth(BackendEndpoint &endpoint, SessionStorage &storage, Clock &clock, WaitingPolicy &waits)
    : endpoint_(endpoint), storage_(storage), clock_(clock), waits_(waits) {
    refreshTimer_ = clock_.periodic(refreshTickInterval, [this] { refreshTick(); });
    refreshTick();
}

SupabaseAuth::~SupabaseAuth() = default;

std::optional<AuthUser> SupabaseAuth::currentUser() const {
    if (!session_)
        return std::nullopt;
    return session_->user;
}

void SupabaseAuth::replaceSession(std::optional<Session> session) {
    session_ = std::move(session);
    ++sessionGeneration_;
    // A renewal still running belongs to the session that was current when it
    // started; whoever asks from now on gets one of their own.
    renewal_.reset();
}

void SupabaseAuth::notifyError(std::exception_ptr error) {
    authStream_.add(AuthStateChange{std::nullopt, std::nullopt, std::move(error)});
}

QCoro::Task<HttpResponse> SupabaseAuth::authRequest(QString path, QueryItems query, QJsonObject body,
                                                    std::optional<QString> bearerToken) {
    HttpRequest request = endpoint_.request("POST", endpoint_.url(QStringLiteral("/auth/v1") + path, query),
                                            bearer(bearerToken.value_or(endpoint_.publishableKey())));
    addHeader(request.headers, "x-supabase-api-version", "2024-01-01");
    addHeader(request.headers, "Content-Type", "application/json");
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    co_return co_await endpoint_.send(std::move(request));
}

QCoro::Task<> SupabaseAuth::signInWithPassword(QString email, QString password) {
    QJsonObject body;
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("password"), password);
    body.insert(QStringLiteral("gotrue_meta_security"), QJsonObject{{QStringLiteral("captcha_token"), QJsonValue()}});
    // Built outside the co_await: GCC 12 mishandles literals in its temporaries.
    const QueryItems query = queryItem("grant_type", "password");
    const HttpResponse response = co_await authRequest(QStringLiteral("/token"), query, body, std::nullopt);
    throwIfAuthFailed(response);
    const QJsonObject answer = parseJsonObject(response.body);
    if (auto session = parseSession(answer)) {
        waits_.noteBackendTime(session->accessToken, response);
        replaceSession(std::move(*session));
        authStream_.add(AuthStateChange{AuthChangeEvent::signedIn, session_, nullptr});
    }
}

QCoro::Task<Session> SupabaseAuth::refreshSession() {
    if (!session_ || !session_->refreshToken)
        throw AuthSessionMissingError();
    co_return co_await renew(*session_->refreshToken);
}

QCoro::Task<Session> SupabaseAuth::renew(QString refreshToken) {
    if (auto pending = renewal_) {
        co_await PendingRenewal::Join{pending.get()};
        if (pending->error)
            std::rethrow_exception(pending->error);
        co_return *pending->result;
    }
    const InProgress counted(renewalsInProgress_);
    auto pending = std::make_shared<PendingRenewal>();
    renewal_ = pending;
    const quint64 startedFrom = sessionGeneration_;
    try {
        pending->result = co_await renewWithRetries(refreshToken);
    } catch (...) {
        pending->error = std::current_exception();
    }
    if (sessionGeneration_ != startedFrom) {
        // Signed out, or signed in anew, while the answer was on its way: the
        // outcome belongs to a session that has ended and must neither bring
        // it back nor end the one that replaced it.
        pending->result.reset();
        pending->error = nullptr;
        if (session_)
            pending->result = *session_;
        else
            pending->error = std::make_exception_ptr(AuthSessionMissingError());
    } else if (pending->result) {
        replaceSession(*pending->result);
        authStream_.add(AuthStateChange{AuthChangeEvent::tokenRefreshed, session_, nullptr});
    } else {
        try {
            std::rethrow_exception(pending->error);
        } catch (const AuthRetryableError &) {
            // The service may come back; the session stays until it says otherwise.
            notifyError(pending->error);
        } catch (...) {
            replaceSession(std::nullopt);
            authStream_.add(AuthStateChange{AuthChangeEvent::signedOut, std::nullopt, nullptr});
        }
    }
    if (renewal_ == pending)
        renewal_.reset();
    pending->done = true;
    for (auto waiter : std::exchange(pending->waiters, {}))
        waiter.resume();
    if (pending->error)
        std::rethrow_exception(pending->error);
    co_return *pending->result;
}

QCoro::Task<Session> SupabaseAuth::renewWithRetries(QString refreshToken) {
    const QDateTime started = clock_.now();
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0)
            co_await clock_.sleep(std::min<std::chrono::milliseconds>(retryBase * (1LL << attempt), retryCap));
        std::exception_ptr retryable;
        try {
            const QueryItems query = queryItem("grant_type", "refresh_token");
            QJsonObject body;
            body.insert(QStringLiteral("refresh_token"), refreshToken);
            const HttpResponse response = co_await authRequest(QStringLiteral("/token"), query, body, std::nullopt);
            throwIfAuthFailed(response);
            auto session = parseSession(parseJsonObject(response.body));
            if (!session)
                throw AuthError(QStringLiteral("The renewal answer holds no session"),
                                QString::number(response.status));
            waits_.noteBackendTime(session->accessToken, response);
            co_return std::move(*session);
        } catch (const AuthRetryableError &) {
            retryable = std::current_exception();
        }
        // The next attempt is made only while it can still start in the window.
        const std::chrono::milliseconds halfWait = retryBase * (1LL << attempt);
        if (!(clock_.now().addMSecs(halfWait.count()) < started.addMSecs(retryWindow.count())))
            std::rethrow_exception(retryable);
    }
}

void SupabaseAuth::refreshTick() {
    if (!session_ || !session_->refreshToken || !session_->expiresAt)
        return;
    const qint64 msLeft = waits_.backendNow().msecsTo(*session_->expiresAt);
    const auto ticksLeft = qint64(std::floor(double(msLeft) / double(refreshTickInterval.count())));
    if (ticksLeft > 3)
        return;
    auto renewal = [](SupabaseAuth *self) -> QCoro::Task<> {
        try {
            co_await self->refreshSession();
        } catch (...) {
            // The renewal has already put its outcome on the auth-state stream.
        }
    };
    fireAndForget(renewal(this));
}

QCoro::Task<> SupabaseAuth::signOutLocally() {
    replaceSession(std::nullopt);
    co_await storage_.removeItem(QString::fromLatin1(codeVerifierKey));
    authStream_.add(AuthStateChange{AuthChangeEvent::signedOut, std::nullopt, nullptr});
}

QCoro::Task<> SupabaseAuth::signOut() {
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
    throwIfAuthFailed(response);
}

QCoro::Task<> SupabaseAuth::recoverSession(QString text) {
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
        // Judged on the clock of the last session that arrived, if any: the
        // stored one's issue time says nothing about the backend's clock now.
        if (session->isExpired(waits_.backendNow())) {
            if (!session->refreshToken) {
                co_await signOutLocally();
                throw AuthError(QStringLiteral("Session expired."));
            }
            co_await renew(*session->refreshToken);
            co_return;
        }
        const bool newUser = !session_ || session_->user.id != session->user.id;
        replaceSession(std::move(session));
        if (newUser)
            authStream_.add(AuthStateChange{AuthChangeEvent::tokenRefreshed, session_, nullptr});
    } catch (...) {
        notifyError(std::current_exception());
        throw;
    }
}

QCoro::Task<QByteArray> SupabaseAuth::authorizationForRequest() {
    if (session_ && session_->isExpired(waits_.backendNow())) {
        std::exception_ptr failure;
        try {
            co_await refreshSession();
        } catch (...) {
            failure = std::current_exception();
        }
        // A token past its expiry would only be refused; one inside the margin
        // still works, and without a session the publishable key goes.
        if (failure && session_ && session_->expiresAt && *session_->expiresAt < waits_.backendNow())
            std::rethrow_exception(failure);
    }
    co_return bearer(session_ ? session_->accessToken : endpoint_.publishableKey());
}

bool SupabaseAuth::refusesToken(const std::exception_ptr &failure) {
    static const QRegularExpression tokenWords(QStringLiteral("jwt|jws|signature|token"),
                                               QRegularExpression::CaseInsensitiveOption);
    try {
        std::rethrow_exception(failure);
    } catch (const StorageError &error) {
        // The storage service names a bad token "InvalidJWT", or refuses with
        // 401/403 and a message about the token; a 403 of its access rules
        // ("row-level security") is no refusal of the token.
        if (error.error() == QLatin1String("InvalidJWT"))
            return true;
        const bool refused = error.statusCode() == QLatin1String("401") || error.statusCode() == QLatin1String("403");
        return refused && error.message().contains(tokenWords);
    } catch (const RestError &error) {
        return error.status() == 401 && error.message().contains(tokenWords);
    } catch (...) {
        return false;
    }
}

QCoro::Task<> SupabaseAuth::throwRequestFailure(std::exception_ptr failure, QByteArray authorizationSent) {
    if (!failure)
        co_return;
    // Only the session that sent the token: one signed in since stays.
    if (refusesToken(failure) && session_ && bearer(session_->accessToken) == authorizationSent) {
        printLine(QStringLiteral("The backend refused the session: ") + errorText(failure));
        co_await signOutLocally();
    }
    std::rethrow_exception(failure);
}

} // namespace vedurix
