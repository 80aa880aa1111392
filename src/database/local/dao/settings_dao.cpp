#include "database/local/dao/settings_dao.h"

#include "common/date_time_text.h"
#include "database/local/database.h"

#include <sqlite3.h>

#include <exception>

namespace vedurix {
namespace {
constexpr const char *table = AppDatabase::settingsTable;

void insertRow(sqlite3 *db, const QString &identifier, const QString &value, const QString &createdAt) {
    Statement insert(db, "INSERT INTO settings (identifier, value, created_at) VALUES (?, ?, ?)");
    insert.bind(1, identifier).bind(2, value).bind(3, createdAt);
    insert.execute();
}
} // namespace

// Not coroutines themselves: GCC 12 destroys temporaries in a co_await
// expression twice, so the statements are handed on, not awaited, here.

QCoro::Task<> SettingsDao::insert(QString identifier, QString value) {
    // The clock is read here, on the caller's thread, not on the worker.
    const QString createdAt = encodeLocalDateTimeWithoutOffset(clock_.now());
    return database_.write(table, [identifier = std::move(identifier), value = std::move(value),
                                   createdAt](sqlite3 *db) { insertRow(db, identifier, value, createdAt); });
}

QCoro::Task<> SettingsDao::replace(QString identifier, QString value) {
    const QString createdAt = encodeLocalDateTimeWithoutOffset(clock_.now());
    return database_.write(table, [identifier = std::move(identifier), value = std::move(value),
                                   createdAt](sqlite3 *db) {
        qint64 previous = 0;
        {
            Statement query(db, "PRAGMA secure_delete");
            if (query.step())
                previous = query.int64(0);
        }

        std::exception_ptr failure;
        try {
            execute(db, "PRAGMA secure_delete = ON");
            execute(db, "BEGIN IMMEDIATE");
            try {
                Statement remove(db, "DELETE FROM settings WHERE identifier = ?");
                remove.bind(1, identifier);
                remove.execute();
                insertRow(db, identifier, value, createdAt);
                execute(db, "COMMIT");
            } catch (...) {
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                throw;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // Restored whatever happened above; the first failure is the one reported.
        try {
            execute(db, previous ? "PRAGMA secure_delete = 1" : "PRAGMA secure_delete = 0");
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
        if (failure)
            std::rethrow_exception(failure);
    });
}

QCoro::Task<std::optional<QString>> SettingsDao::get(QString identifier) {
    return database_.read([identifier = std::move(identifier)](sqlite3 *db) -> std::optional<QString> {
        // Writes within one millisecond stamp the same time; the later row has
        // the higher id, so ties go to it and the newest write is the one read.
        Statement query(db, "SELECT value FROM settings WHERE identifier = ? "
                            "ORDER BY created_at DESC, id DESC LIMIT 1");
        query.bind(1, identifier);
        if (!query.step())
            return std::nullopt;
        return query.text(0);
    });
}

} // namespace vedurix
