#pragma once

#include "common/errors.h"
#include "common/worker.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vedurix {

// Failures of the local database.
class DatabaseError : public VedurixError {
public:
    using VedurixError::VedurixError;
};

// A failure reported by SQLite, with its extended result code
// (2067 for a failed unique constraint).
class SqliteException : public DatabaseError {
public:
    SqliteException(int extendedCode, const QString &message, const QString &statement = {});
    int extendedCode() const noexcept { return extendedCode_; }

private:
    int extendedCode_;
};

// A write refused before it reached SQLite, such as NULL for a NOT NULL column.
class InvalidDataException : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

inline constexpr int sqliteConstraintUnique = 2067;

// The database file: the user's Documents folder joined with
// "vedurix_uploader_1.db", or the current directory when there is none.
QString databaseFile();

// A prepared statement on the worker's connection; throws SqliteException.
class Statement {
public:
    Statement(sqlite3 *db, const char *sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int index, qint64 value);
    Statement &bind(int index, const QString &value);
    // The bytes must outlive the statement's steps.
    Statement &bindBlob(int index, const std::optional<QByteArray> &value);
    Statement &bind(int index, const std::optional<QString> &value);
    Statement &bindNull(int index);
    // A blob of size zero bytes, to be filled in place through an open blob.
    Statement &bindZeroBlob(int index, qint64 size);

    // True while a row is there, false when done.
    bool step();
    // Runs to completion and returns the number of rows changed.
    int execute();
    // Clears the bindings' results so the statement can run again.
    void reset();

    bool isNull(int column) const;
    qint64 int64(int column) const;
    QString text(int column) const;
    // The column's text as stored (UTF-8), without decoding; absent for NULL.
    std::optional<QByteArray> rawText(int column) const;
    // The same, viewing SQLite's buffer: valid until the next step.
    std::optional<QByteArrayView> rawTextView(int column) const;
    std::optional<QByteArray> blob(int column) const;

private:
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
};

// Runs a statement without results, such as a PRAGMA or VACUUM.
void execute(sqlite3 *db, const char *sql);

class RowChangeLog;

// The rows of one table that statements on the connection inserted, updated
// or deleted since they were last taken. Only the worker thread touches it.
class TableChanges {
public:
    // The ids of the rows changed since the last call, rolled-back changes
    // included; absent when there were too many to keep, so the whole table
    // must be looked at.
    std::optional<QSet<qint64>> take();

private:
    friend class RowChangeLog;
    explicit TableChanges(std::shared_ptr<RowChangeLog> log, QByteArray table)
        : log_(std::move(log)), table_(std::move(table)) {}

    std::shared_ptr<RowChangeLog> log_;
    QByteArray table_;
    QSet<qint64> rowIds_;
    bool unknown_ = false;
};

// What SQLite's update hook reports of the connection's writes, for readers
// that patch what they read before instead of reading a whole table again.
// Only the worker thread touches it. The hook sees every row this connection
// inserts, updates or deletes, except rows that ON CONFLICT REPLACE removes
// (no statement here uses it); other connections' writes are not seen.
class RowChangeLog : public std::enable_shared_from_this<RowChangeLog> {
public:
    // Collects the changes to table from now on.
    std::shared_ptr<TableChanges> follow(QByteArray table);

    // Reports the changes of the connection's statements here from now on.
    void attach(sqlite3 *db);

private:
    friend class TableChanges;
    static void onRowChanged(void *log, int operation, const char *database, const char *table, qint64 rowId);
    static int authorize(void *, int action, const char *, const char *, const char *, const char *);

    std::vector<std::weak_ptr<TableChanges>> readers_;
};

// The connection to one database file. A dedicated worker thread owns the
// SQLite handle; every statement runs there, one at a time, in the order the
// calls arrived. The file is opened on the first statement, and then the
// migration runs before anything else.
class DatabaseConnection {
public:
    using Migration = std::function<void(sqlite3 *)>;

    DatabaseConnection(QString path, Migration migration);
    ~DatabaseConnection();
    DatabaseConnection(const DatabaseConnection &) = delete;
    DatabaseConnection &operator=(const DatabaseConnection &) = delete;

    const QString &path() const { return native_->path; }

    // The connection's row changes: to be used only inside a function given to run.
    std::shared_ptr<RowChangeLog> rowChanges() const { return native_->rowChanges; }

    // Runs fn(sqlite3 *) on the worker; the result or exception arrives at the co_await.
    template <class F>
    auto run(F fn) -> QCoro::Task<std::invoke_result_t<F, sqlite3 *>> {
        return runOn(worker_, [native = native_, fn = std::move(fn)]() mutable { return fn(native->open()); });
    }

private:
    struct Native {
        QString path;
        Migration migration;
        sqlite3 *db = nullptr;
        std::shared_ptr<RowChangeLog> rowChanges = std::make_shared<RowChangeLog>();
        sqlite3 *open();
        ~Native();
    };
    std::shared_ptr<Native> native_;
    QThreadPool worker_;
};

// Resolves the database file, prints its path, and starts the connection.
std::unique_ptr<DatabaseConnection> connect(DatabaseConnection::Migration migration);

} // namespace vedurix
