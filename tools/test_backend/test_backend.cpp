#include "test_backend.h"

#include "server_thread.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QLocale>
#include <QUuid>

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>

namespace vedurix::test {
namespace {
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string base64Url(const QByteArray &bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

std::string json(const QJsonObject &object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}
std::string json(const QJsonArray &array) { return QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString(); }

bool startsWith(const std::string &text, const std::string &prefix) { return text.rfind(prefix, 0) == 0; }

// The storage service's search: a literal prefix of the name, compared without
// regard to case; "_" and "%" are plain characters like any other.
bool searchMatches(const std::string &name, const std::string &search) {
    return QString::fromStdString(name).startsWith(QString::fromStdString(search), Qt::CaseInsensitive);
}

QJsonValue fieldAt(const QJsonObject &row, const QString &dotted) {
    QJsonValue value = row;
    for (const QString &piece : dotted.split(QLatin1Char('.')))
        value = value.toObject().value(piece);
    return value;
}

QString textOf(const QJsonValue &value) {
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.toString();
}
} // namespace

std::string RecordedRequest::header(const std::string &name) const {
    auto found = headers.find(lower(name));
    return found == headers.end() ? std::string() : found->second;
}

std::string RecordedRequest::queryValue(const std::string &name) const {
    auto found = query.find(name);
    return found == query.end() ? std::string() : found->second;
}

struct TestBackend::State {
    Options options;
    httplib::Server server;
    std::unique_ptr<ServerThread> thread;

    mutable std::mutex mutex;
    std::condition_variable released;
    bool stopping = false;
    int held = 0;
    unsigned releaseGeneration = 0;

    struct User {
        std::string id, email, password;
    };
    std::map<std::string, User> usersByEmail;
    std::map<std::string, std::pair<std::string, qint64>> accessTokens; // token -> user id, exp
    std::map<std::string, std::string> refreshTokens;                   // token -> user id
    std::map<std::string, std::string> sessionOfToken;                  // access or refresh token -> sign-in
    std::map<std::string, StoredObject> objects;                        // bucket/path -> object
    std::map<std::string, QJsonArray> tables;
    std::set<std::string> unlistedBuckets;
    std::map<std::string, size_t> sizeLimits; // bucket -> largest object in bytes
    bool answerWithApiVersion = true;
    std::vector<RecordedRequest> requests;
    // Moves on with every clearRequests(), so an answer never lands on a record made since.
    unsigned requestsGeneration = 0;
    std::function<QDateTime()> clock;
    std::chrono::seconds clockOffset{0};

    struct PlannedFault {
        std::string prefix;
        Fault fault;
        int remaining; // below 0: until the faults are cleared
    };
    std::vector<PlannedFault> planned;
    struct RandomFaults {
        std::string prefix;
        double share;
        std::vector<Fault> faults;
        std::mt19937 random;
    };
    std::optional<RandomFaults> randomFaults;

    // Everything below runs with mutex held.
    QDateTime now() const {
        const QDateTime base = clock ? clock() : QDateTime::currentDateTimeUtc();
        return base.addSecs(clockOffset.count()).toUTC();
    }
    qint64 nowSecs() const { return now().toSecsSinceEpoch(); }
    std::string nowIso() const { return now().toString(Qt::ISODateWithMs).toStdString(); }
    static std::string newSessionId() { return QUuid::createUuid().toString(QUuid::Id128).toStdString(); }
    // Every token belongs to one sign-in; signing out ends all of its tokens.
    std::string newAccessToken(const std::string &userId, qint64 exp, const std::string &sessionId = newSessionId()) {
        QJsonObject header{{QStringLiteral("alg"), QStringLiteral("HS256")}, {QStringLiteral("typ"), QStringLiteral("JWT")}};
        QJsonObject payload{{QStringLiteral("sub"), QString::fromStdString(userId)},
                            {QStringLiteral("exp"), double(exp)},
                            {QStringLiteral("iat"), double(nowSecs())},
                            {QStringLiteral("role"), QStringLiteral("authenticated")}};
        const std::string token = base64Url(QJsonDocument(header).toJson(QJsonDocument::Compact)) + "." +
                                  base64Url(QJsonDocument(payload).toJson(QJsonDocument::Compact)) + "." +
                                  base64Url(QUuid::createUuid().toRfc4122());
        accessTokens[token] = {userId, exp};
        sessionOfToken[token] = sessionId;
        return token;
    }
    std::string newRefreshToken(const std::string &userId, const std::string &sessionId = newSessionId()) {
        const std::string token = QUuid::createUuid().toString(QUuid::Id128).left(22).toStdString();
        refreshTokens[token] = userId;
        sessionOfToken[token] = sessionId;
        return token;
    }
    // By value: the id may live in sessionOfToken, which this empties.
    void endSession(std::string sessionId) {
        std::erase_if(accessTokens, [&](const auto &entry) { return sessionOfToken[entry.first] == sessionId; });
        std::erase_if(refreshTokens, [&](const auto &entry) { return sessionOfToken[entry.first] == sessionId; });
        std::erase_if(sessionOfToken, [&](const auto &entry) { return entry.second == sessionId; });
    }
    const User *userById(const std::string &id) const {
        for (const auto &[email, user] : usersByEmail)
            if (user.id == id)
                return &user;
        return nullptr;
    }
    QJsonObject session(const std::string &userId, qint64 exp, bool withRefresh,
                        const std::string &sessionId = newSessionId()) {
        const User *user = userById(userId);
        QJsonObject userJson{{QStringLiteral("id"), QString::fromStdString(userId)},
                             {QStringLiteral("aud"), QStringLiteral("authenticated")},
                             {QStringLiteral("role"), QStringLiteral("authenticated")},
                             {QStringLiteral("app_metadata"), QJsonObject{}},
                             {QStringLiteral("user_metadata"), QJsonObject{}},
                             {QStringLiteral("created_at"), QString::fromStdString(nowIso())}};
        if (user)
            userJson.insert(QStringLiteral("email"), QString::fromStdString(user->email));
        QJsonObject json{{QStringLiteral("access_token"),
                          QString::fromStdString(newAccessToken(userId, exp, sessionId))},
                         {QStringLiteral("token_type"), QStringLiteral("bearer")},
                         {QStringLiteral("expires_in"), double(exp - nowSecs())},
                         {QStringLiteral("expires_at"), double(exp)},
                         {QStringLiteral("user"), userJson}};
        if (withRefresh)
            json.insert(QStringLiteral("refresh_token"), QString::fromStdString(newRefreshToken(userId, sessionId)));
        return json;
    }
    QJsonObject freshSession(const std::string &userId, const std::string &sessionId = newSessionId()) {
        return session(userId, nowSecs() + options.tokenLifetime.count(), true, sessionId);
    }

    void authError(httplib::Response &res, int status, const std::string &code, const std::string &message) {
        res.status = status;
        if (answerWithApiVersion) {
            res.set_header("x-supabase-api-version", "2024-01-01");
            res.set_content(json(QJsonObject{{QStringLiteral("code"), QString::fromStdString(code)},
                                             {QStringLiteral("msg"), QString::fromStdString(message)}}),
                            "application/json");
        } else {
            res.set_content(json(QJsonObject{{QStringLiteral("code"), status},
                                             {QStringLiteral("error_code"), QString::fromStdString(code)},
                                             {QStringLiteral("msg"), QString::fromStdString(message)}}),
                            "application/json");
        }
    }
    // The storage server answers every refusal with HTTP 400 and puts the
    // real code in the body's "statusCode"; only its own failures keep 5xx.
    static void storageError(httplib::Response &res, const std::string &statusCode, const std::string &error,
                             const std::string &message) {
        const int code = std::atoi(statusCode.c_str());
        res.status = code >= 500 ? code : 400;
        res.set_content(json(QJsonObject{{QStringLiteral("statusCode"), QString::fromStdString(statusCode)},
                                         {QStringLiteral("error"), QString::fromStdString(error)},
                                         {QStringLiteral("message"), QString::fromStdString(message)}}),
                        "application/json");
    }

    bool isService(const httplib::Request &req) const {
        return !options.serviceKey.empty() && req.get_header_value("Authorization") == "Bearer " + options.serviceKey;
    }

    // The user a bearer token stands for: "" for the publishable key, none
    // for a token that is unknown or expired.
    std::optional<std::string> caller(const httplib::Request &req) const {
        std::string auth = req.get_header_value("Authorization");
        if (!startsWith(auth, "Bearer "))
            return std::nullopt;
        auth = auth.substr(7);
        if (auth == options.publishableKey)
            return std::string();
        auto found = accessTokens.find(auth);
        if (found == accessTokens.end() || found->second.second <= nowSecs())
            return std::nullopt;
        return found->second.first;
    }

    void handleAuth(const httplib::Request &req, httplib::Response &res, const std::string &path) {
        QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        if (path == "/auth/v1/token" && req.get_param_value("grant_type") == "password") {
            auto found = usersByEmail.find(body.value(QStringLiteral("email")).toString().toStdString());
            if (found == usersByEmail.end() ||
                found->second.password != body.value(QStringLiteral("password")).toString().toStdString())
                return authError(res, 400, "invalid_credentials", "Invalid login credentials");
            res.set_content(json(freshSession(found->second.id)), "application/json");
        } else if (path == "/auth/v1/token" && req.get_param_value("grant_type") == "refresh_token") {
            auto found = refreshTokens.find(body.value(QStringLiteral("refresh_token")).toString().toStdString());
            if (found == refreshTokens.end())
                return authError(res, 400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
            const std::string userId = found->second;
            const std::string sessionId = sessionOfToken[found->first];
            refreshTokens.erase(found); // single use
            res.set_content(json(freshSession(userId, sessionId)), "application/json");
        } else if (path == "/auth/v1/logout") {
            std::string auth = req.get_header_value("Authorization");
            auto found = accessTokens.find(startsWith(auth, "Bearer ") ? auth.substr(7) : auth);
            if (found == accessTokens.end())
                return authError(res, 401, "bad_jwt", "invalid JWT");
            endSession(sessionOfToken[found->first]);
            res.status = 204;
        } else {
            authError(res, 404, "not_found", "Not found");
        }
    }

    void handleStorage(const httplib::Request &req, httplib::Response &res, const std::string &path) {
        const bool service = isService(req);
        const auto who = service ? std::optional<std::string>(std::string()) : caller(req);
        if (!who)
            return storageError(res, "403", "Unauthorized", "invalid signature");
        const std::string listPrefix = "/storage/v1/object/list/";
        const std::string objectPrefix = "/storage/v1/object/";
        if (req.method == "POST" && startsWith(path, listPrefix)) {
            const std::string bucket = path.substr(listPrefix.size());
            const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
            std::string folder = body.value(QStringLiteral("prefix")).toString().toStdString();
            while (!folder.empty() && folder.back() == '/')
                folder.pop_back();
            const std::string search = body.value(QStringLiteral("search")).toString().toStdString();
            const int limit = body.value(QStringLiteral("limit")).toInt(100);
            const int offset = body.value(QStringLiteral("offset")).toInt(0);
            if (limit < 1)
                return storageError(res, "400", "Error", "body/limit must be >= 1");
            QJsonArray answer;
            // Without a select policy the listing sees no rows at all.
            if (unlistedBuckets.count(bucket)) {
                res.set_content(json(answer), "application/json");
                return;
            }
            std::vector<const StoredObject *> found;
            // Row-level security: a user sees only the objects they own.
            for (const auto &[key, object] : objects) {
                if (object.bucket != bucket || who->empty() || object.ownerId != *who)
                    continue;
                if (!startsWith(object.path, folder + "/"))
                    continue;
                const std::string name = object.path.substr(folder.size() + 1);
                if (name.find('/') == std::string::npos && searchMatches(name, search))
                    found.push_back(&object);
            }
            std::sort(found.begin(), found.end(), [](auto *a, auto *b) { return a->path < b->path; });
            for (size_t i = size_t(offset); i < found.size() && int(answer.size()) < limit; ++i) {
                const StoredObject &object = *found[i];
                answer.append(QJsonObject{
                    {QStringLiteral("name"), QString::fromStdString(object.path.substr(folder.size() + 1))},
                    {QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                    {QStringLiteral("bucket_id"), QString::fromStdString(object.bucket)},
                    {QStringLiteral("owner"), QString::fromStdString(object.ownerId)},
                    {QStringLiteral("created_at"), QString::fromStdString(object.createdAt)},
                    {QStringLiteral("updated_at"), QString::fromStdString(object.createdAt)},
                    {QStringLiteral("last_accessed_at"), QString::fromStdString(object.createdAt)},
                    {QStringLiteral("metadata"), QJsonObject{{QStringLiteral("size"), double(object.bytes.size())}}}});
            }
            res.set_content(json(answer), "application/json");
            return;
        }
        if (!startsWith(path, objectPrefix))
            return storageError(res, "404", "not_found", "Not found");
        const std::string rest = path.substr(objectPrefix.size());
        const size_t slash = rest.find('/');
        if (slash == std::string::npos)
            return storageError(res, "404", "not_found", "Not found");
        const std::string bucket = rest.substr(0, slash), objectPath = rest.substr(slash + 1);
        const std::string key = bucket + "/" + objectPath;
        if (req.method == "GET") {
            auto found = objects.find(key);
            const bool readable = found != objects.end() &&
                                  (service || bucket == "software" || (!who->empty() && found->second.ownerId == *who));
            if (!readable)
                return storageError(res, "404", "not_found", "Object not found");
            res.set_content(found->second.bytes, "application/octet-stream");
            return;
        }
        if (!service && (who->empty() || !startsWith(objectPath, *who + "/")))
            return storageError(res, "403", "Unauthorized", "new row violates row-level security policy");
        if (objects.count(key) && req.get_header_value("x-upsert") != "true")
            return storageError(res, "409", "Duplicate", "The resource already exists");
        // A multipart form's unnamed file part, or else the body itself.
        const std::string *content = req.is_multipart_form_data() ? nullptr : &req.body;
        for (const auto &[name, part] : req.files)
            if (name.empty())
                content = &part.content;
        if (!content)
            return storageError(res, "400", "invalid_request", "No file part");
        if (auto limit = sizeLimits.find(bucket); limit != sizeLimits.end() && content->size() > limit->second)
            return storageError(res, "413", "Payload too large", "The object exceeded the maximum allowed size");
        objects[key] = StoredObject{bucket, objectPath, service ? "service_role" : *who, nowIso(), *content};
        res.set_content(json(QJsonObject{{QStringLiteral("Key"), QString::fromStdString(key)},
                                         {QStringLiteral("Id"), QUuid::createUuid().toString(QUuid::WithoutBraces)}}),
                        "application/json");
    }

    // A write to these tables takes the service role.
    static bool serviceOnly(const std::string &table) {
        return table == "application" || table == "application_release";
    }

    // Rows get the next free "id" when they have none.
    void insertRows(httplib::Response &res, const std::string &table, QJsonArray inserted, bool representation) {
        QJsonArray &rows = tables[table];
        double nextId = 1;
        for (const QJsonValue &row : rows)
            nextId = std::max(nextId, row.toObject().value(QStringLiteral("id")).toDouble() + 1);
        for (qsizetype i = 0; i < inserted.size(); ++i) {
            QJsonObject row = inserted[i].toObject();
            if (!row.contains(QStringLiteral("id")))
                row.insert(QStringLiteral("id"), nextId++);
            inserted[i] = row;
        }
        // A release's version is unique per application.
        if (table == "application_release") {
            auto key = [](const QJsonObject &row) {
                return std::pair(textOf(row.value(QStringLiteral("application_id"))),
                                 textOf(row.value(QStringLiteral("version"))));
            };
            std::set<std::pair<QString, QString>> taken;
            for (const QJsonValue &row : rows)
                taken.insert(key(row.toObject()));
            for (const QJsonValue &row : inserted)
                if (!taken.insert(key(row.toObject())).second) {
                    res.status = 409;
                    res.set_content(R"({"code":"23505","message":"duplicate key value violates unique constraint"})",
                                    "application/json");
                    return;
                }
        }
        for (const QJsonValue &row : inserted)
            rows.append(row);
        res.status = 201;
        if (representation)
            res.set_content(json(inserted), "application/json");
    }

    // The row of table T that a column "T_id" refers to, under the name T.
    QJsonObject withEmbedded(QJsonObject row) const {
        for (const QString &column : row.keys()) {
            if (!column.endsWith(QStringLiteral("_id")))
                continue;
            const QString name = column.chopped(3);
            const auto table = tables.find(name.toStdString());
            if (table == tables.end() || row.contains(name))
                continue;
            for (const QJsonValue &other : table->second)
                if (textOf(other.toObject().value(QStringLiteral("id"))) == textOf(row.value(column)))
                    row.insert(name, other.toObject());
        }
        return row;
    }

    void handleRest(const httplib::Request &req, httplib::Response &res, const std::string &path) {
        const bool service = isService(req) && req.get_header_value("apikey") == options.serviceKey;
        if (!service && req.get_header_value("apikey") != options.publishableKey) {
            res.status = 401;
            res.set_content(R"({"message":"Invalid API key"})", "application/json");
            return;
        }
        // The database's own check of the bearer token.
        if (!service && !caller(req)) {
            res.status = 401;
            res.set_content(
                R"({"code":"PGRST301","details":null,"hint":null,"message":"JWSError JWSInvalidSignature"})",
                "application/json");
            return;
        }
        const std::string table = path.substr(std::string("/rest/v1/").size());
        if (req.method == "POST") {
            if (serviceOnly(table) && !service) {
                res.status = 403;
                res.set_content(R"({"code":"42501","message":"new row violates row-level security policy"})",
                                "application/json");
                return;
            }
            const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(req.body));
            if (!document.isArray() && !document.isObject()) {
                res.status = 400;
                res.set_content(R"({"message":"Empty or invalid json"})", "application/json");
                return;
            }
            const bool representation =
                req.get_header_value("Prefer").find("return=representation") != std::string::npos;
            return insertRows(res, table, document.isArray() ? document.array() : QJsonArray{document.object()},
                              representation);
        }
        std::vector<QJsonObject> rows;
        for (const QJsonValue &row : tables[table])
            rows.push_back(withEmbedded(row.toObject()));
        for (const auto &[name, value] : req.params) {
            if (name == "select" || name == "order" || name == "limit" || name == "offset")
                continue;
            if (!startsWith(value, "eq."))
                continue;
            const QString wanted = QString::fromStdString(value.substr(3));
            const QString column = QString::fromStdString(name);
            std::erase_if(rows, [&](const QJsonObject &row) { return textOf(fieldAt(row, column)) != wanted; });
        }
        if (req.has_param("order")) {
            const QStringList order = QString::fromStdString(req.get_param_value("order")).split(QLatin1Char('.'));
            const bool descending = order.contains(QStringLiteral("desc"));
            const bool nullsFirst = order.contains(QStringLiteral("nullsfirst"));
            std::stable_sort(rows.begin(), rows.end(), [&](const QJsonObject &a, const QJsonObject &b) {
                const QJsonValue x = a.value(order[0]), y = b.value(order[0]);
                const bool xNull = x.isNull() || x.isUndefined(), yNull = y.isNull() || y.isUndefined();
                if (xNull || yNull)
                    return xNull != yNull && (xNull == nullsFirst);
                const bool less = x.isDouble() ? x.toDouble() < y.toDouble() : x.toString() < y.toString();
                const bool greater = x.isDouble() ? x.toDouble() > y.toDouble() : x.toString() > y.toString();
                return descending ? greater : less;
            });
        }
        if (req.has_param("limit"))
            rows.resize(std::min(rows.size(), size_t(std::stoul(req.get_param_value("limit")))));
        QJsonArray answer;
        for (const QJsonObject &row : rows)
            answer.append(row);
        res.set_content(json(answer), "application/json");
    }

    std::optional<Fault> takeFault(const std::string &path) {
        for (auto it = planned.begin(); it != planned.end(); ++it)
            if (startsWith(path, it->prefix)) {
                Fault fault = it->fault;
                if (it->remaining >= 0 && --it->remaining <= 0)
                    planned.erase(it);
                return fault;
            }
        if (randomFaults && startsWith(path, randomFaults->prefix) && !randomFaults->faults.empty()) {
            std::uniform_real_distribution<double> chance(0.0, 1.0);
            if (chance(randomFaults->random) < randomFaults->share) {
                std::uniform_int_distribution<size_t> pick(0, randomFaults->faults.size() - 1);
                return randomFaults->faults[pick(randomFaults->random)];
            }
        }
        return std::nullopt;
    }

    static void dropConnection(httplib::Response &res) {
        res.status = 200;
        // Declares a body and then fails to send it: the client sees the
        // connection close in the middle of the answer.
        res.set_content_provider(64, "application/json", [](size_t, size_t, httplib::DataSink &) { return false; });
    }

    void serveImagery(const httplib::Request &req, httplib::Response &res) const {
        std::multimap<std::string, std::string> query;
        for (const auto &[name, value] : req.params)
            query.emplace(name, value);
        const std::optional<std::string> png = options.imagery ? options.imagery(query) : std::nullopt;
        if (!options.imagery)
            res.status = 404;
        else if (!png)
            res.status = 400;
        else
            res.set_content(*png, "image/png");
    }

    void handle(const httplib::Request &req, httplib::Response &res) {
        // Imagery is made from the request alone and kept out of the record.
        if (req.method == "GET" && startsWith(req.path, "/wms/"))
            return serveImagery(req, res);
        std::unique_lock lock(mutex);
        RecordedRequest record;
        record.method = req.method;
        record.path = req.path;
        for (const auto &[name, value] : req.params)
            record.query.emplace(name, value);
        for (const auto &[name, value] : req.headers)
            record.headers.emplace(lower(name), value);
        record.body = req.body;
        for (const auto &[name, part] : req.files)
            record.parts.push_back({part.name, part.filename, part.content_type, part.content});
        requests.push_back(record);
        // Declared after the lock, so it still holds it when the answer is noted.
        struct NoteAnswer {
            State &state;
            httplib::Response &res;
            size_t index;
            unsigned generation;
            ~NoteAnswer() {
                if (state.requestsGeneration == generation && index < state.requests.size())
                    state.requests[index].status = res.status;
                res.set_header("Date", QLocale::c()
                                           .toString(state.now(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
                                           .toStdString());
            }
        } noteAnswer{*this, res, requests.size() - 1, requestsGeneration};

        const auto fault = takeFault(req.path);
        if (fault && fault->retryAfterSeconds)
            res.set_header("Retry-After", std::to_string(*fault->retryAfterSeconds));
        if (fault && fault->kind == Fault::Kind::status) {
            if (startsWith(req.path, "/storage/v1/"))
                return storageError(res, std::to_string(fault->status), fault->error, fault->message);
            res.status = fault->status;
            res.set_content(json(QJsonObject{{QStringLiteral("msg"), QString::fromStdString(fault->message)},
                                             {QStringLiteral("message"), QString::fromStdString(fault->message)}}),
                            "application/json");
            return;
        }
        if (fault && fault->kind == Fault::Kind::drop)
            return dropConnection(res);
        // Waits with the lock released until releaseHeld() or the fault's delay.
        auto hold = [&] {
            ++held;
            const unsigned generation = releaseGeneration;
            released.wait_for(lock, fault->delay, [&] { return stopping || releaseGeneration != generation; });
            if (releaseGeneration == generation)
                --held; // timed out; a release takes it off the count itself
        };
        if (fault && fault->kind == Fault::Kind::hold)
            hold();
        if (startsWith(req.path, "/auth/v1/"))
            handleAuth(req, res, req.path);
        else if (startsWith(req.path, "/storage/v1/"))
            handleStorage(req, res, req.path);
        else if (startsWith(req.path, "/rest/v1/"))
            handleRest(req, res, req.path);
        else
            res.status = 404;
        if (fault && fault->kind == Fault::Kind::dropAfter)
            dropConnection(res);
        if (fault && fault->kind == Fault::Kind::holdAnswer)
            hold();
    }
};

TestBackend::TestBackend() : TestBackend(Options{}) {}

TestBackend::TestBackend(Options options) : state_(std::make_shared<State>()) {
    State &state = *state_;
    state.options = std::move(options);
    auto handler = [&state](const httplib::Request &req, httplib::Response &res) { state.handle(req, res); };
    state.server.Get(".*", handler);
    state.server.Post(".*", handler);
    state.server.Delete(".*", handler);
    if (state.options.answered)
        state.server.set_logger([&state](const httplib::Request &req, const httplib::Response &res) {
            state.options.answered(req.method, req.path, res.status);
        });
    state.thread = std::make_unique<ServerThread>(state.server, state.options.host, state.options.port);
}

TestBackend::~TestBackend() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->released.notify_all();
    state_->thread->stop();
}

QString TestBackend::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(state_->thread->port()); }
QString TestBackend::publishableKey() const { return QString::fromStdString(state_->options.publishableKey); }

std::string TestBackend::addUser(const std::string &email, const std::string &password) {
    std::lock_guard lock(state_->mutex);
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    state_->usersByEmail[email] = State::User{id, email, password};
    return id;
}

QJsonObject TestBackend::sessionJson(const std::string &userId, qint64 exp, bool withRefreshToken) {
    std::lock_guard lock(state_->mutex);
    return state_->session(userId, exp, withRefreshToken);
}

void TestBackend::setTokenLifetime(std::chrono::seconds lifetime) {
    std::lock_guard lock(state_->mutex);
    state_->options.tokenLifetime = lifetime;
}

void TestBackend::setServiceKey(const std::string &key) {
    std::lock_guard lock(state_->mutex);
    state_->options.serviceKey = key;
}

void TestBackend::restartWithNewSigningSecret() {
    std::lock_guard lock(state_->mutex);
    state_->accessTokens.clear();
}

void TestBackend::setPassword(const std::string &email, const std::string &password) {
    std::lock_guard lock(state_->mutex);
    state_->usersByEmail.at(email).password = password;
}

void TestBackend::setAnswerWithApiVersion(bool on) {
    std::lock_guard lock(state_->mutex);
    state_->answerWithApiVersion = on;
}

void TestBackend::putObject(const std::string &bucket, const std::string &path, const std::string &bytes,
                            const std::string &ownerId, const std::string &createdAt) {
    std::lock_guard lock(state_->mutex);
    std::string owner = ownerId;
    if (owner.empty())
        owner = path.substr(0, path.find('/'));
    state_->objects[bucket + "/" + path] =
        StoredObject{bucket, path, owner, createdAt.empty() ? state_->nowIso() : createdAt, bytes};
}

std::optional<StoredObject> TestBackend::object(const std::string &bucket, const std::string &path) const {
    std::lock_guard lock(state_->mutex);
    auto found = state_->objects.find(bucket + "/" + path);
    if (found == state_->objects.end())
        return std::nullopt;
    return found->second;
}

std::vector<StoredObject> TestBackend::objects(const std::string &bucket) const {
    std::lock_guard lock(state_->mutex);
    std::vector<StoredObject> result;
    for (const auto &[key, object] : state_->objects)
        if (object.bucket == bucket)
            result.push_back(object);
    return result;
}

void TestBackend::setListable(const std::string &bucket, bool listable) {
    std::lock_guard lock(state_->mutex);
    if (listable)
        state_->unlistedBuckets.erase(bucket);
    else
        state_->unlistedBuckets.insert(bucket);
}

void TestBackend::setSizeLimit(const std::string &bucket, std::optional<size_t> bytes) {
    std::lock_guard lock(state_->mutex);
    if (bytes)
        state_->sizeLimits[bucket] = *bytes;
    else
        state_->sizeLimits.erase(bucket);
}

void TestBackend::setRows(const std::string &table, const QJsonArray &rows) {
    std::lock_guard lock(state_->mutex);
    state_->tables[table] = rows;
}

QJsonArray TestBackend::rows(const std::string &table) const {
    std::lock_guard lock(state_->mutex);
    auto found = state_->tables.find(table);
    return found == state_->tables.end() ? QJsonArray() : found->second;
}

void TestBackend::failNext(const std::string &pathPrefix, Fault fault, int count) {
    std::lock_guard lock(state_->mutex);
    state_->planned.push_back({pathPrefix, fault, count});
}

void TestBackend::failRandomly(const std::string &pathPrefix, double share, std::vector<Fault> faults, unsigned seed) {
    std::lock_guard lock(state_->mutex);
    state_->randomFaults = State::RandomFaults{pathPrefix, share, std::move(faults), std::mt19937(seed)};
}

void TestBackend::failAlways(const std::string &pathPrefix, Fault fault) {
    std::lock_guard lock(state_->mutex);
    state_->planned.push_back({pathPrefix, fault, -1});
}

void TestBackend::clearFaults() {
    std::lock_guard lock(state_->mutex);
    state_->planned.clear();
    state_->randomFaults.reset();
}

int TestBackend::heldRequests() const {
    std::lock_guard lock(state_->mutex);
    return state_->held;
}

void TestBackend::releaseHeld() {
    {
        std::lock_guard lock(state_->mutex);
        ++state_->releaseGeneration;
        // Off the count at once, so a caller that looks again right away does
        // not see the same requests (their threads may not have woken yet).
        state_->held = 0;
    }
    state_->released.notify_all();
}

std::vector<RecordedRequest> TestBackend::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

int TestBackend::countRequests(const std::string &method, const std::string &pathPrefix) const {
    std::lock_guard lock(state_->mutex);
    return int(std::count_if(state_->requests.begin(), state_->requests.end(), [&](const RecordedRequest &r) {
        return r.method == method && startsWith(r.path, pathPrefix);
    }));
}

int TestBackend::countAnswers(const std::string &pathPrefix, int status) const {
    std::lock_guard lock(state_->mutex);
    return int(std::count_if(state_->requests.begin(), state_->requests.end(), [&](const RecordedRequest &r) {
        return r.status == status && startsWith(r.path, pathPrefix);
    }));
}

void TestBackend::clearRequests() {
    std::lock_guard lock(state_->mutex);
    state_->requests.clear();
    ++state_->requestsGeneration;
}

void TestBackend::setClock(std::function<QDateTime()> now, std::chrono::seconds offset) {
    std::lock_guard lock(state_->mutex);
    state_->clock = std::move(now);
    state_->clockOffset = offset;
}

QDateTime TestBackend::now() const {
    std::lock_guard lock(state_->mutex);
    return state_->now();
}

} // namespace vedurix::test
