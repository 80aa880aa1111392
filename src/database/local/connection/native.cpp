/*
 * Opens a local SQLite database, runs statements on it and records which rows change. Native::open
 * creates the handle on first use, runs the migration and then attaches the RowChangeLog; later
 * calls return the same handle. A Statement is prepared, bound, stepped and read in that order,
 * and a failed prepare, bind or step throws SqliteException with SQLite's own message. Changed
 * rows go to the TableChanges readers that follow their table, and take empties such a record.
 */
#include "database/local/connection/native.h"

#include "common/console.h"
#include "platform/known_folders.h"

#include <QDir>

#include <cstring>
#include <utility>

#include <sqlite3.h>

namespace vedurix {
namespace {
// The handle describes only its latest failure, so this must run before another call on it.
// Without a handle, code alone supplies the text.
[[noreturn]] void throwSqlite(sqlite3 *db, int code, const char *sql = nullptr) {
    const int extended = db ? sqlite3_extended_errcode(db) : code;
    const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code));
    throw SqliteException(extended, message, sql ? QString::fromUtf8(sql) : QString());
}
} // namespace

SqliteException::SqliteException(int extendedCode, const QString &message, const QString &statement)
    : DatabaseError(QStringLiteral("%1 (code %2)%3")
                        .arg(message)
                        .arg(extendedCode)
                        .arg(statement.isEmpty() ? QString() : QStringLiteral(" while running: ") + statement)),
      extendedCode_(extendedCode) {}

QString databaseFile() {
    const std::optional<std::filesystem::path> documents = documentsFolder();
    QString folder = documents ? QString::fromStdU16String(documents->generic_u16string()) : QString();
    // A fresh account may have no Documents folder yet (common on Linux); SQLite
    // cannot create a file in a folder that does not exist.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        folder = QStringLiteral(".");
    return QDir::toNativeSeparators(folder + QStringLiteral("/vedurix_uploader_1.db"));
}

Statement::Statement(sqlite3 *db, const char *sql) : db_(db) {
    const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    if (rc != SQLITE_OK)
        throwSqlite(db, rc, sql);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement &Statement::bind(int index, qint64 value) {
    if (const int rc = sqlite3_bind_int64(stmt_, index, value); rc != SQLITE_OK)
        throwSqlite(db_, rc);
    return *this;
}

Statement &Statement::bind(int index, const QString &value) {
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy, needed because utf8 is gone when this
    // method returns.
    if (const int rc = sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        rc != SQLITE_OK)
        throwSqlite(db_, rc);
    return *this;
}

Statement &Statement::bind(int index, const std::optional<QString> &value) {
    return value ? bind(index, *value) : bindNull(index);
}

// Unlike text, the bytes are not copied: value must stay alive and unchanged until the statement
// has run or the parameter is bound again.
Statement &Statement::bindBlob(int index, const std::optional<QByteArray> &value) {
    if (!value)
        return bindNull(index);
    // A zero-length blob must stay a blob, not become NULL.
    const int rc = sqlite3_bind_blob64(stmt_, index, value->isEmpty() ? "" : value->constData(),
                                       sqlite3_uint64(value->size()), SQLITE_STATIC);
    if (rc != SQLITE_OK)
        throwSqlite(db_, rc);
    return *this;
}

Statement &Statement::bindNull(int index) {
    if (const int rc = sqlite3_bind_null(stmt_, index); rc != SQLITE_OK)
        throwSqlite(db_, rc);
    return *this;
}

Statement &Statement::bindZeroBlob(int index, qint64 size) {
    if (const int rc = sqlite3_bind_zeroblob64(stmt_, index, sqlite3_uint64(size)); rc != SQLITE_OK)
        throwSqlite(db_, rc);
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throwSqlite(db_, rc, sqlite3_sql(stmt_));
}

// Runs to the end and discards any rows. The count is that of the latest INSERT, UPDATE or DELETE
// on the connection, so after another kind of statement it is left over from an earlier one.
int Statement::execute() {
    while (step()) {
    }
    return sqlite3_changes(db_);
}

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

qint64 Statement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }

// The text is fetched before its length, since fetching may convert the value and change its byte
// count. NULL reads as an empty string; rawText tells the two apart.
QString Statement::text(int column) const {
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(stmt_, column));
}

std::optional<QByteArray> Statement::rawText(int column) const {
    if (isNull(column))
        return std::nullopt;
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
    return QByteArray(data, sqlite3_column_bytes(stmt_, column));
}

// The view points into SQLite's memory and ends at the next step, reset or destruction of the
// statement. Use rawText for bytes that must last.
std::optional<QByteArrayView> Statement::rawTextView(int column) const {
    if (isNull(column))
        return std::nullopt;
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
    return QByteArrayView(data, sqlite3_column_bytes(stmt_, column));
}

// sqlite3_reset alone keeps the bound values. Clearing them makes a parameter that is not bound
// again NULL instead of the previous run's value.
void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

std::optional<QByteArray> Statement::blob(int column) const {
    if (isNull(column))
        return std::nullopt;
    const void *data = sqlite3_column_blob(stmt_, column);
    return QByteArray(static_cast<const char *>(data), sqlite3_column_bytes(stmt_, column));
}

void execute(sqlite3 *db, const char *sql) {
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    sqlite3_free(error);
    if (rc != SQLITE_OK)
        throwSqlite(db, rc, sql);
}

// db is set last, so a failed open or migration leaves it null and the next call starts afresh.
// The change log is attached after the migration, so rows the migration touches are not recorded.
sqlite3 *DatabaseConnection::Native::open() {
    if (db)
        return db;
    sqlite3 *handle = nullptr;
    // Only the worker thread ever touches the handle, so SQLite's own locking
    // around every call is pure cost.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        // Leave no half-open handle behind: the next statement tries again.
        const QString message = handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QString::fromUtf8(sqlite3_errstr(rc));
        const int code = handle ? sqlite3_extended_errcode(handle) : rc;
        sqlite3_close_v2(handle);
        throw SqliteException(code, message + QStringLiteral(": ") + path);
    }
    sqlite3_extended_result_codes(handle, 1);
    // Waits up to 5000 ms for a lock held by another connection before a statement fails as busy.
    sqlite3_busy_timeout(handle, 5000);
    try {
        if (migration)
            migration(handle);
    } catch (...) {
        sqlite3_close_v2(handle);
        throw;
    }
    rowChanges->attach(handle);
    db = handle;
    return db;
}

// Absent means that any row may have changed and the whole table must be looked at; an empty set
// means that no change was recorded since the last call. Either way the record starts again from
// empty.
std::optional<QSet<qint64>> TableChanges::take() {
    if (std::exchange(unknown_, false)) {
        rowIds_.clear();
        return std::nullopt;
    }
    return std::exchange(rowIds_, {});
}

// The log keeps only weak references, so dropping the returned pointer ends the following; expired
// readers are removed at the next call here.
std::shared_ptr<TableChanges> RowChangeLog::follow(QByteArray table) {
    std::erase_if(readers_, [](const std::weak_ptr<TableChanges> &reader) { return reader.expired(); });
    std::shared_ptr<TableChanges> reader(new TableChanges(shared_from_this(), std::move(table)));
    readers_.push_back(reader);
    return reader;
}

// SQLite keeps this as a plain pointer, so the log must live as long as the handle can still
// change rows.
void RowChangeLog::attach(sqlite3 *db) {
    sqlite3_update_hook(db, &RowChangeLog::onRowChanged, this);
    sqlite3_set_authorizer(db, &RowChangeLog::authorize, nullptr);
}

namespace {
// A reader that falls this far behind looks at the whole table instead.
constexpr qsizetype rowsKeptPerReader = 10000;
} // namespace

// Runs while a statement is stepping, so it must not use the connection itself. A change that is
// later rolled back stays in the set: an id means that the row may differ, not that it does.
void RowChangeLog::onRowChanged(void *context, int, const char *database, const char *table, qint64 rowId) {
    auto *log = static_cast<RowChangeLog *>(context);
    if (std::strcmp(database, "main") != 0)
        return;
    for (const std::weak_ptr<TableChanges> &weak : log->readers_) {
        const std::shared_ptr<TableChanges> reader = weak.lock();
        if (!reader || reader->unknown_ || reader->table_ != table)
            continue;
        reader->rowIds_.insert(rowId);
        // The 10001st distinct row turns the record into unknown; nothing more is collected until
        // take resets it.
        if (reader->rowIds_.size() > rowsKeptPerReader) {
            reader->unknown_ = true;
            reader->rowIds_.clear();
        }
    }
}

int RowChangeLog::authorize(void *, int action, const char *, const char *, const char *, const char *) {
    // A DELETE without WHERE would otherwise empty the table at once, and the
    // update hook never hears of the rows: ignoring the action makes SQLite
    // delete them one by one instead.
    return action == SQLITE_DELETE ? SQLITE_IGNORE : SQLITE_OK;
}

DatabaseConnection::Native::~Native() {
    if (db)
        sqlite3_close_v2(db);
}

DatabaseConnection::DatabaseConnection(QString path, Migration migration)
    : native_(std::make_shared<Native>(Native{std::move(path), std::move(migration)})) {
    worker_.setMaxThreadCount(1);
    worker_.setExpiryTimeout(-1); // the one thread stays: it owns the connection
}

// Lets work already given to the thread finish before the members it may use go away.
DatabaseConnection::~DatabaseConnection() {
    worker_.waitForDone();
}

std::unique_ptr<DatabaseConnection> connect(DatabaseConnection::Migration migration) {
    QString file = databaseFile();
    printLine(file);
    return std::make_unique<DatabaseConnection>(std::move(file), std::move(migration));
}

} // namespace vedurix
