#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <QDateTime>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vedurix::test {

// One request as the backend received it.
struct RecordedRequest {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> query;
    std::multimap<std::string, std::string> headers; // names in lower case
    std::string body;                                // empty for multipart bodies
    int status = 0;                                  // the answer's status; 0 until answered
    struct Part {
        std::string name, filename, contentType, content;
    };
    std::vector<Part> parts; // a multipart body, part by part, in order

    std::string header(const std::string &name) const;
    std::string queryValue(const std::string &name) const;
};

// A fault the backend answers a request with instead of serving it.
struct Fault {
    enum class Kind {
        status,     // answer with this HTTP status and a short JSON body
        hold,       // keep the request waiting until released or the delay passed
        drop,       // close the connection in the middle of the answer
        dropAfter,  // serve the request, then close the connection instead of answering
        holdAnswer, // serve the request, then keep the answer back like hold
    };
    Kind kind = Kind::status;
    int status = 500;
    std::chrono::milliseconds delay{0};
    // For storage requests: the "error" member of the answer, beside the status as "statusCode".
    std::string error = "injected";
    // The answer's message (the storage answer's "message", the others' "msg" and "message").
    std::string message = "injected failure";
    // Sent as the "Retry-After" header, in seconds, when set.
    std::optional<int> retryAfterSeconds = std::nullopt;
};

struct StoredObject {
    std::string bucket, path, ownerId, createdAt;
    std::string bytes;
};

// An in-process stand-in for the hosted backend on 127.0.0.1: the
// authentication, storage and REST requests the program sends, with users,
// tokens, objects and table rows held in memory. Like the hosted backend, it
// embeds the row a "<table>_id" column refers to under the table's name, and
// lets only the service role write the tables "application" and
// "application_release" (whose version is unique per application). Records every request and can
// fail them on purpose. Meant for tests and for local development only.
class TestBackend {
public:
    struct Options {
        std::string host = "127.0.0.1";
        int port = 0; // 0: any free port
        std::string publishableKey = "test-publishable-key";
        // The service-role key: as apikey and bearer token it may write every
        // table and bucket, as a maker's publishing does. None when empty.
        std::string serviceKey;
        std::chrono::seconds tokenLifetime{3600};
        // Answers GET requests under "/wms/" with the PNG it makes from the
        // request's query, or 400 when it makes none; without it they are 404.
        // Called on the server's threads, possibly several at once.
        std::function<std::optional<std::string>(const std::multimap<std::string, std::string> &query)> imagery;
        // Told of every answered request (method, path, status), on the server's threads.
        std::function<void(const std::string &method, const std::string &path, int status)> answered;
    };

    TestBackend();
    explicit TestBackend(Options options);
    ~TestBackend();
    TestBackend(const TestBackend &) = delete;
    TestBackend &operator=(const TestBackend &) = delete;

    QString baseUrl() const;
    QString publishableKey() const;

    // A user with this address and password; returns its id.
    std::string addUser(const std::string &email, const std::string &password);
    // A session as the authentication service would hand it out.
    QJsonObject sessionJson(const std::string &userId, qint64 exp, bool withRefreshToken = true);
    void setTokenLifetime(std::chrono::seconds lifetime);
    // The service-role key (Options::serviceKey).
    void setServiceKey(const std::string &key);
    // What a restart with a new signing secret does to the sessions handed out:
    // no access token issued before verifies any more (storage and REST refuse
    // it), while users, objects, rows and refresh tokens, kept in the service's
    // database, stay.
    void restartWithNewSigningSecret();
    // The user's password changed at the service.
    void setPassword(const std::string &email, const std::string &password);
    // Whether authentication answers name API version 2024-01-01 (the default).
    void setAnswerWithApiVersion(bool on);

    void putObject(const std::string &bucket, const std::string &path, const std::string &bytes,
                   const std::string &ownerId = {}, const std::string &createdAt = {});
    std::optional<StoredObject> object(const std::string &bucket, const std::string &path) const;
    std::vector<StoredObject> objects(const std::string &bucket) const;

    // A bucket whose objects the caller may insert but not list: a listing answers nothing.
    void setListable(const std::string &bucket, bool listable);
    // Objects larger than this are refused with "413"; none by default.
    void setSizeLimit(const std::string &bucket, std::optional<size_t> bytes);

    void setRows(const std::string &table, const QJsonArray &rows);
    QJsonArray rows(const std::string &table) const;

    // Fails the next count requests whose path starts with pathPrefix.
    void failNext(const std::string &pathPrefix, Fault fault, int count = 1);
    // Fails every request whose path starts with pathPrefix until clearFaults().
    void failAlways(const std::string &pathPrefix, Fault fault);
    // Fails a seeded share of the requests whose path starts with pathPrefix,
    // with a fault drawn from faults each time.
    void failRandomly(const std::string &pathPrefix, double share, std::vector<Fault> faults, unsigned seed);
    void clearFaults();
    // Requests held by a hold fault right now; releases all of them.
    int heldRequests() const;
    void releaseHeld();

    // The backend's own clock: the time now() gives, moved by offset, or the
    // real time (moved by offset) when now is empty. Tokens are issued,
    // judged and dated by it, and every answer carries it as "Date". now is
    // called on the server's threads, so it must allow that.
    void setClock(std::function<QDateTime()> now, std::chrono::seconds offset = std::chrono::seconds(0));
    QDateTime now() const;

    std::vector<RecordedRequest> requests() const;
    int countRequests(const std::string &method, const std::string &pathPrefix) const;
    // Requests whose path starts with pathPrefix that were answered with this status.
    int countAnswers(const std::string &pathPrefix, int status) const;
    void clearRequests();

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace vedurix::test
