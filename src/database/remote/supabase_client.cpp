/*
 * Keeps one connection to the backend and builds the few requests the program makes itself.
 * initializeSupabaseClient has to run first, since sign-in, sign-out, upload and search reach the
 * connection through supabaseClient(), which throws until then. A saved session is recovered in
 * the background, with recovering_ true while that lasts. Uploads and searches are placed under
 * the id of the signed-in user, and sign-in outcomes feed waits_.
 */
#include "database/remote/supabase_client.h"

#include "build_settings.h"
#include "common/clock.h"
#include "common/console.h"
#include "common/fire_and_forget.h"
#include "database/remote/backend_errors.h"
#include "database/remote/local_session_store.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>

namespace vedurix {
namespace {
// QJsonDocument takes a list or an object but no bare string, so the text is escaped inside a
// one-element list and the brackets are cut off: a"b becomes ["a\"b"] and then "a\"b".
QByteArray jsonString(const QString &text) {
    const QByteArray list = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return list.mid(1, list.size() - 2);
}
} // namespace

VedurixDataBaseClient::VedurixDataBaseClient(QString baseUrl, QString publishableKey, Clock &clock,
                                             std::chrono::milliseconds transferTimeout)
    : baseUrl_(std::move(baseUrl)), publishableKey_(std::move(publishableKey)), clock_(clock), waits_(clock),
      transferTimeout_(transferTimeout) {}

// Defaulted here because the header only declares SessionStorage, and the unique_ptr needs the
// whole type to delete it. The connection is declared after the store and so is destroyed before
// it.
VedurixDataBaseClient::~VedurixDataBaseClient() = default;

VedurixDataBaseClient &VedurixDataBaseClient::instance() {
    // Lives for the process: nothing closes the connection before it ends.
    static VedurixDataBaseClient *_instance = new VedurixDataBaseClient(
        QString::fromUtf8(build::backendUrl), QString::fromUtf8(build::publishableKey), Clock::system());
    return *_instance;
}

void VedurixDataBaseClient::initializeSupabaseClient(std::unique_ptr<SessionStorage> store) {
    if (_supabaseClient)
        throw ClientStateError(QStringLiteral("The backend connection is already set"));
    store_ = std::move(store);
    _supabaseClient =
        std::make_unique<SupabaseConnection>(baseUrl_, publishableKey_, *store_, clock_, waits_, transferTimeout_);
    // The file is read now; what follows runs once the answer is there.
    auto stored = store_->getItem(QString::fromLatin1(sessionItem));
    // Set before the coroutine starts: it may finish without suspending, and setting the flag
    // afterwards would then leave it true for good.
    recovering_ = true;
    fireAndForget(restoreSession(std::move(stored)));
}

QCoro::Task<> VedurixDataBaseClient::restoreSession(QCoro::Task<std::optional<QString>> stored) {
    // Clears the flag on each way out, be it no saved text, a finished recovery or an exception.
    struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{recovering_};
    const std::optional<QString> text = co_await std::move(stored);
    printLine(QStringLiteral("load last session.."));
    if (!text)
        co_return;
    printLine(QStringLiteral("recover session.."));
    std::exception_ptr failure;
    try {
        co_await _supabaseClient->recoverSession(*text);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        printLine(QStringLiteral("Error recovering session: ") + errorText(failure));
}

SupabaseConnection &VedurixDataBaseClient::supabaseClient() const {
    if (!_supabaseClient)
        throw ClientStateError(QStringLiteral("The backend connection is not set yet"));
    return *_supabaseClient;
}

QCoro::Task<> VedurixDataBaseClient::signInWithEmail(QString email, QString password) {
    std::exception_ptr failure;
    try {
        co_await supabaseClient().signInWithPassword(std::move(email), std::move(password));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        waits_.noteSignInDone();
        co_return;
    }
    // The failure is noted first and then passed on, so the caller still sees the original error.
    waits_.noteSignInFailure(failure);
    std::rethrow_exception(failure);
}

QCoro::Task<> VedurixDataBaseClient::signOut() { co_await supabaseClient().signOut(); }

QCoro::Task<QString> VedurixDataBaseClient::uploadFile(QByteArray bytes, QString key) {
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    co_return co_await uploadFile(std::unique_ptr<QIODevice>(std::move(buffer)), std::move(key));
}

QCoro::Task<QString> VedurixDataBaseClient::uploadFile(std::unique_ptr<QIODevice> bytes, QString key) {
    SupabaseConnection &connection = supabaseClient();
    const auto user = connection.currentUser();
    if (!user)
        throw NotSignedInError(QStringLiteral("Nobody is signed in"));
    // For user u1 and key a.txt the object path is u1/a.txt.
    co_return co_await connection.upload(QString::fromLatin1(bucket), user->id + QLatin1Char('/') + key,
                                         std::move(bytes));
}

// Asks for at most 100 objects, sorted by name, and fetches no further page. jsonString escapes
// both inserted values, so a quote in key stays part of the text.
QCoro::Task<QList<StorageObject>> VedurixDataBaseClient::findFiles(QString key) {
    SupabaseConnection &connection = supabaseClient();
    const auto user = connection.currentUser();
    if (!user)
        throw NotSignedInError(QStringLiteral("Nobody is signed in"));
    // Written by hand: the members go in this order, which QJsonObject would sort.
    const QByteArray body = "{\"prefix\":" + jsonString(user->id) +
                            ",\"limit\":100,\"offset\":0,\"sortBy\":{\"column\":\"name\",\"order\":\"asc\"},"
                            "\"search\":" +
                            jsonString(key) + "}";
    co_return co_await connection.list(QString::fromLatin1(bucket), body);
}

} // namespace vedurix
