/*
 * Opens the local SQLite file, creates its tables on a new one and tells listeners when a table
 * was written. The DAOs are made on first request and keep a reference to this object, so they end
 * with it. A write made through the header's write template leads to notifyTableChanged, which
 * calls what onTableChanged registered; watch builds on that. The shared alive_ flag lets
 * subscriptions and late write results outlast the database.
 */
#include "database/local/database.h"

#include "database/local/dao/settings_dao.h"
#include "database/local/dao/synced_file_dao.h"

#include <sqlite3.h>

#include <vector>

namespace vedurix {

AppDatabase::AppDatabase() : connection_(connect(&AppDatabase::migrate)) {}

AppDatabase::AppDatabase(const QString &path)
    : connection_(std::make_unique<DatabaseConnection>(path, &AppDatabase::migrate)) {}

// The flag falls first, so a write result that arrives later notifies nobody and a subscription
// ended later leaves the destroyed listener map alone.
AppDatabase::~AppDatabase() {
    *alive_ = false;
    syncedFileDao_.reset();
    settingsDao_.reset();
    connection_.reset(); // waits for statements still running
}

SyncedFileDao &AppDatabase::syncedFileDao() {
    if (!syncedFileDao_)
        syncedFileDao_ = std::make_unique<SyncedFileDao>(*this);
    return *syncedFileDao_;
}

SettingsDao &AppDatabase::settingsDao() {
    if (!settingsDao_)
        settingsDao_ = std::make_unique<SettingsDao>(*this);
    return *settingsDao_;
}

void AppDatabase::migrate(sqlite3 *db) {
    Statement version(db, "PRAGMA user_version");
    const qint64 current = version.step() ? version.int64(0) : 0;
    // SQLite reports user_version 0 for a new file; one already at schemaVersion skips the block.
    if (current == 0) {
        // Tables and version number are committed together, so a failure halfway leaves version 0
        // and the next start begins afresh.
        execute(db, "BEGIN");
        try {
            // AUTOINCREMENT keeps ids of deleted rows from being reused, which deleteFilesUpTo
            // relies on.
            execute(db, "CREATE TABLE IF NOT EXISTS synced_file ("
                        "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                        "file_name TEXT NOT NULL, "
                        "file_path TEXT NOT NULL, "
                        "file_original_size INTEGER NOT NULL, "
                        "file_compressed_size INTEGER NOT NULL, "
                        "file_created_at TEXT NOT NULL, "
                        "file_md5_hash TEXT NOT NULL, "
                        "db_synced_at TEXT, "
                        "file_gzip_bytes BLOB, "
                        "UNIQUE(file_name, file_md5_hash))");
            execute(db, "CREATE TABLE IF NOT EXISTS settings ("
                        "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                        "identifier TEXT NOT NULL, "
                        "value TEXT NOT NULL, "
                        "created_at TEXT DEFAULT CURRENT_TIMESTAMP)");
            execute(db, QByteArray("PRAGMA user_version = ").append(QByteArray::number(schemaVersion)).constData());
            execute(db, "COMMIT");
        } catch (...) {
            // Called directly, with its result ignored, so that a failing rollback cannot replace
            // the exception being passed on.
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
    // SQLite keeps this setting per connection and ignores it inside a transaction, hence on every
    // open and after the commit.
    execute(db, "PRAGMA foreign_keys = ON");
}

QCoro::Task<> AppDatabase::vacuum() {
    auto vacuuming = connection_->run([](sqlite3 *db) { execute(db, "VACUUM"); });
    co_await std::move(vacuuming);
}

Subscription AppDatabase::onTableChanged(const QString &table, std::function<void()> onChange) {
    // Functions cannot be compared, so the number identifies the entry to erase.
    const int id = nextListenerId_++;
    tableListeners_.emplace(table, std::make_pair(id, std::move(onChange)));
    return Subscription([this, alive = std::weak_ptr<bool>(alive_), table, id] {
        if (auto isAlive = alive.lock(); !isAlive || !*isAlive)
            return;
        auto [first, last] = tableListeners_.equal_range(table);
        for (auto it = first; it != last; ++it) {
            if (it->second.first == id) {
                tableListeners_.erase(it);
                return;
            }
        }
    });
}

void AppDatabase::notifyTableChanged(const QString &table) {
    if (!*alive_)
        return;
    // Copied first, because a listener may add or end subscriptions and so invalidate the
    // iterators. A listener removed during the round is still called.
    std::vector<std::function<void()>> listeners;
    auto [first, last] = tableListeners_.equal_range(table);
    for (auto it = first; it != last; ++it)
        listeners.push_back(it->second.second);
    for (auto &listener : listeners)
        listener();
}

} // namespace vedurix
