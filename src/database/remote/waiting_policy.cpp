#include "database/remote/waiting_policy.h"

#include "database/remote/auth_session.h"
#include "database/remote/backend_errors.h"
#include "database/remote/http_transport.h"
#include "database/remote/supabase_auth.h"

#include <QLocale>
#include <QTimeZone>

#include <algorithm>

namespace vedurix {
namespace {

using std::chrono::milliseconds;

// How an upload's failure counts: none for those with a road of their own.
std::optional<UploadRefusal> uploadRefusalOf(std::exception_ptr failure, std::optional<milliseconds> &retryAfter) {
    try {
        std::rethrow_exception(failure);
    } catch (const BackendUnreachableError &) {
        return std::nullopt;
    } catch (const NotSignedInError &) {
        return std::nullopt;
    } catch (const AuthRetryableError &error) {
        // The renewal before the request: without a status nothing answered.
        if (error.statusCode().isEmpty())
            return std::nullopt;
        retryAfter = error.retryAfter();
        return UploadRefusal::serverError;
    } catch (const AuthError &) {
        // The renewal was refused: the session has ended, and signing in anew
        // is the way on.
        return std::nullopt;
    } catch (const StorageError &error) {
        if (SupabaseAuth::refusesToken(failure))
            return std::nullopt;
        retryAfter = error.retryAfter();
        const int status = error.statusCode().toInt();
        return status >= 400 && status < 500 && status != 429 ? UploadRefusal::refused : UploadRefusal::serverError;
    } catch (...) {
        // An answer that cannot be read, or the upload time that could not be
        // stored: sending the file again at once would most likely end alike.
        return UploadRefusal::serverError;
    }
}

// Whether a failed sign-in was answered by the service, with the wait it asked for.
bool signInAnswered(std::exception_ptr failure, std::optional<milliseconds> &retryAfter) {
    try {
        std::rethrow_exception(failure);
    } catch (const BackendUnreachableError &) {
        return false;
    } catch (const AuthRetryableError &error) {
        retryAfter = error.retryAfter();
        return !error.statusCode().isEmpty();
    } catch (const AuthError &error) {
        retryAfter = error.retryAfter();
        return true;
    } catch (...) {
        // An answer that cannot be read counts as answered.
        return true;
    }
}

} // namespace

WaitingPolicy::WaitingPolicy(Clock &clock) : clock_(clock) {}

milliseconds WaitingPolicy::nextStep(milliseconds previous, milliseconds first, milliseconds longest) {
    return previous <= milliseconds(0) ? first : std::min(previous * 2, longest);
}

QDateTime WaitingPolicy::after(milliseconds step, std::optional<milliseconds> retryAfter, milliseconds *wait) const {
    milliseconds longest = step;
    if (retryAfter)
        longest = std::max(longest, std::min(*retryAfter, longestRetryAfter));
    if (wait)
        *wait = longest;
    return clock_.now().addMSecs(longest.count());
}

std::optional<milliseconds> WaitingPolicy::noteUploadFailure(qint64 id, std::exception_ptr failure) {
    std::optional<milliseconds> retryAfter;
    const std::optional<UploadRefusal> refusal = uploadRefusalOf(failure, retryAfter);
    if (!refusal)
        return std::nullopt;
    FileBackoff &backoff = uploads_[id];
    backoff.step = nextStep(backoff.step, firstUploadWait, longestUploadWait);
    backoff.refusal = *refusal;
    milliseconds wait{0};
    backoff.nextTry = after(backoff.step, retryAfter, &wait);
    return wait;
}

void WaitingPolicy::noteUploadDone(qint64 id) { uploads_.remove(id); }

bool WaitingPolicy::uploadDue(qint64 id) const {
    const auto found = uploads_.constFind(id);
    return found == uploads_.constEnd() || clock_.now() >= found->nextTry;
}

std::optional<UploadWait> WaitingPolicy::nextUploadTry(const QList<qint64> &ids) const {
    const QDateTime now = clock_.now();
    std::optional<UploadWait> first;
    for (const qint64 id : ids) {
        const auto found = uploads_.constFind(id);
        if (found == uploads_.constEnd() || found->nextTry <= now)
            continue;
        if (!first || found->nextTry < first->nextTry)
            first = UploadWait{found->nextTry, found->refusal};
    }
    return first;
}

void WaitingPolicy::forgetUploadWaits() { uploads_.clear(); }

std::optional<milliseconds> WaitingPolicy::noteSignInFailure(std::exception_ptr failure) {
    std::optional<milliseconds> retryAfter;
    if (!signInAnswered(failure, retryAfter))
        return std::nullopt;
    Backoff backoff = signIn_.value_or(Backoff{});
    backoff.step = nextStep(backoff.step, firstSignInWait, longestSignInWait);
    milliseconds wait{0};
    backoff.nextTry = after(backoff.step, retryAfter, &wait);
    signIn_ = backoff;
    return wait;
}

void WaitingPolicy::noteSignInDone() { signIn_.reset(); }

bool WaitingPolicy::automaticSignInDue() const { return !signIn_ || clock_.now() >= signIn_->nextTry; }

std::optional<QDateTime> WaitingPolicy::nextAutomaticSignIn() const {
    if (automaticSignInDue())
        return std::nullopt;
    return signIn_->nextTry;
}

void WaitingPolicy::noteBackendTime(const QString &accessToken, const HttpResponse &answer) {
    std::optional<QDateTime> backendTime = jwtIssuedAt(accessToken);
    if (!backendTime)
        backendTime = httpDate(answer.header("Date"));
    if (backendTime)
        clockOffset_ = milliseconds(clock_.now().msecsTo(*backendTime));
}

QDateTime WaitingPolicy::backendNow() const { return clock_.now().addMSecs(clockOffset_.count()); }

std::optional<QDateTime> WaitingPolicy::httpDate(const QByteArray &text) {
    const QDateTime parsed =
        QLocale::c().toDateTime(QString::fromLatin1(text.trimmed()), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!parsed.isValid())
        return std::nullopt;
    return QDateTime(parsed.date(), parsed.time(), QTimeZone::utc());
}

std::optional<milliseconds> WaitingPolicy::retryAfterOf(const HttpResponse &answer) {
    if (answer.status != 429 && answer.status != 503)
        return std::nullopt;
    const QByteArray value = answer.header("Retry-After").trimmed();
    if (value.isEmpty())
        return std::nullopt;
    bool isNumber = false;
    const qint64 seconds = value.toLongLong(&isNumber);
    if (isNumber)
        return seconds < 0 ? std::nullopt : std::optional(milliseconds(std::min<qint64>(seconds, 10'000'000) * 1000));
    // A date is read against the answer's own: both come from the backend's clock.
    const std::optional<QDateTime> until = httpDate(value);
    const std::optional<QDateTime> sent = httpDate(answer.header("Date"));
    if (!until || !sent)
        return std::nullopt;
    return milliseconds(std::max<qint64>(0, sent->msecsTo(*until)));
}

} // namespace vedurix
