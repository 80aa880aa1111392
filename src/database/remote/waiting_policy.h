#pragma once

#include "common/clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <exception>
#include <optional>

namespace vedurix {

struct HttpResponse;

// What a waiting upload's last answer was, as far as the user can tell.
enum class UploadRefusal {
    refused,     // the backend refused it (access rules, a missing bucket, too large, a bad key)
    serverError, // the backend failed, was busy, or answered what cannot be read
};

// When the earliest of the waiting uploads is tried again, and why it waits.
struct UploadWait {
    QDateTime nextTry;
    UploadRefusal refusal = UploadRefusal::serverError;
    bool operator==(const UploadWait &) const = default;
};

// How the program waits when the backend says no, so that a fleet of machines
// on metered links does not hammer it: each refused upload waits on its own,
// automatic sign-ins with refused stored credentials wait, and sessions are
// judged on the backend's clock rather than the machine's. One instance lives
// with the backend client; everything here reads the time from its clock.
class WaitingPolicy {
public:
    // A refused upload waits this long, doubled after each further refusal of
    // the same file up to the longest wait.
    static constexpr std::chrono::milliseconds firstUploadWait{60'000};
    static constexpr std::chrono::milliseconds longestUploadWait{30 * 60'000};
    // Refused stored credentials: from the upload tick's own interval,
    // doubling, up to the longest wait.
    static constexpr std::chrono::milliseconds firstSignInWait{5'000};
    static constexpr std::chrono::milliseconds longestSignInWait{10 * 60'000};
    // The longest "Retry-After" taken as it is; a larger one, most likely a
    // mistake, must not stop the uploads for days.
    static constexpr std::chrono::milliseconds longestRetryAfter{24 * 3'600'000};

    explicit WaitingPolicy(Clock &clock);
    WaitingPolicy(const WaitingPolicy &) = delete;
    WaitingPolicy &operator=(const WaitingPolicy &) = delete;

    // -- Uploads, per file.
    // Notes a failed upload of the file and answers how long it now waits.
    // None for a failure with a road of its own: no answer at all (tried
    // again on the next pass), nobody signed in, a refused session token (the
    // session is dropped and signed in anew).
    std::optional<std::chrono::milliseconds> noteUploadFailure(qint64 id, std::exception_ptr failure);
    // The file went up (or was found there): it waits no more.
    void noteUploadDone(qint64 id);
    // Whether the file may be sent now; a file never refused always may.
    bool uploadDue(qint64 id) const;
    // The earliest next try among those of ids that wait now, with its reason.
    std::optional<UploadWait> nextUploadTry(const QList<qint64> &ids) const;
    // Every file may be sent at once again (the user signed in anew).
    void forgetUploadWaits();

    // -- Automatic sign-in with the stored credentials.
    // Notes a failed sign-in; answers how long automatic sign-ins now wait,
    // none when the service was not reached (nothing was refused).
    std::optional<std::chrono::milliseconds> noteSignInFailure(std::exception_ptr failure);
    void noteSignInDone();
    // Whether an automatic sign-in may be tried now. A sign-in the user starts
    // does not ask.
    bool automaticSignInDue() const;
    // When the next automatic sign-in may be tried; none while it may be now.
    std::optional<QDateTime> nextAutomaticSignIn() const;

    // -- The backend's clock.
    // Notes the backend's time as a session arrives: the issue time of its
    // access token, else the answer's "Date". Either may be missing.
    void noteBackendTime(const QString &accessToken, const HttpResponse &answer);
    // The machine's time moved to the backend's clock, as far as it is known.
    QDateTime backendNow() const;
    // How far the backend's clock is ahead of the machine's (behind when negative).
    std::chrono::milliseconds clockOffset() const { return clockOffset_; }

    // The wait an answer asks for in its "Retry-After" (seconds, or an HTTP
    // date), for 429 and 503 answers only.
    static std::optional<std::chrono::milliseconds> retryAfterOf(const HttpResponse &answer);
    // An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"), or none.
    static std::optional<QDateTime> httpDate(const QByteArray &text);

private:
    struct Backoff {
        std::chrono::milliseconds step{0}; // doubles with each refusal
        QDateTime nextTry;
    };
    // The next wait after a refusal, with the step it doubles from.
    static std::chrono::milliseconds nextStep(std::chrono::milliseconds previous, std::chrono::milliseconds first,
                                              std::chrono::milliseconds longest);
    QDateTime after(std::chrono::milliseconds step, std::optional<std::chrono::milliseconds> retryAfter,
                    std::chrono::milliseconds *wait) const;

    Clock &clock_;
    struct FileBackoff : Backoff {
        UploadRefusal refusal = UploadRefusal::serverError;
    };
    QHash<qint64, FileBackoff> uploads_;
    std::optional<Backoff> signIn_;
    std::chrono::milliseconds clockOffset_{0};
};

} // namespace vedurix
