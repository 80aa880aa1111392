#pragma once

#include "common/fire_and_forget.h"
#include "common/subscription.h"
#include "database/local/connection/native.h"

#include <QObject>
#include <QString>

#include <map>
#include <memory>

namespace vedurix {

class SettingsDao;
class SyncedFileDao;

// The program's one local SQLite database: the history of intaken files
// (synced_file) and the settings rows (settings).
class AppDatabase {
public:
    static constexpr int schemaVersion = 1;
    static constexpr const char *syncedFileTable = "synced_file";
    static constexpr const char *settingsTable = "settings";

    // The database in the user's Documents folder.
    AppDatabase();
    // The database at an explicit path, for tests and tools.
    explicit AppDatabase(const QString &path);
    ~AppDatabase();
    AppDatabase(const AppDatabase &) = delete;
    AppDatabase &operator=(const AppDatabase &) = delete;

    const QString &path() const { return connection_->path(); }

    SyncedFileDao &syncedFileDao();
    SettingsDao &settingsDao();

    // Rebuilds the file and returns freed pages to the file system.
    QCoro::Task<> vacuum();

    // The rows each statement changes, for readers that keep what they read:
    // to be used only inside functions given to read or write.
    std::shared_ptr<RowChangeLog> rowChanges() const { return connection_->rowChanges(); }

    // Runs a reading statement on the database worker.
    template <class F>
    auto read(F fn) {
        return connection_->run(std::move(fn));
    }

    // Runs a writing statement on the database worker; once it succeeded, the
    // watches of that table run their queries again.
    template <class F>
    auto write(const char *table, F fn) -> QCoro::Task<std::invoke_result_t<F, sqlite3 *>> {
        return notifyAfter(connection_->run(std::move(fn)), QString::fromLatin1(table));
    }

    // Runs query now and again after every write to the table, handing each
    // result to onResult, until the subscription ends. Writes that finish while
    // the query runs lead to one more run, not one run each.
    template <class T>
    Subscription watch(const char *table, std::function<QCoro::Task<T>()> query,
                       std::function<void(const T &)> onResult);

    // Calls onChange after every successful write to the table through this database.
    Subscription onTableChanged(const QString &table, std::function<void()> onChange);

    // Creates both tables on a new file and sets the schema version; turns on
    // foreign keys. Runs on the worker right after the file is opened.
    static void migrate(sqlite3 *db);

private:
    void notifyTableChanged(const QString &table);

    template <class R>
    QCoro::Task<R> notifyAfter(QCoro::Task<R> statement, QString table) {
        // The database may be gone by the time the statement's result arrives.
        const std::shared_ptr<bool> alive = alive_;
        if constexpr (std::is_void_v<R>) {
            co_await std::move(statement);
            if (*alive)
                notifyTableChanged(table);
        } else {
            R result = co_await std::move(statement);
            if (*alive)
                notifyTableChanged(table);
            co_return result;
        }
    }

    std::unique_ptr<DatabaseConnection> connection_;
    std::unique_ptr<SyncedFileDao> syncedFileDao_;
    std::unique_ptr<SettingsDao> settingsDao_;
    std::multimap<QString, std::pair<int, std::function<void()>>> tableListeners_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int nextListenerId_ = 1;
};

template <class T>
Subscription AppDatabase::watch(const char *table, std::function<QCoro::Task<T>()> query,
                                std::function<void(const T &)> onResult) {
    struct Watch {
        bool running = false;
        bool dirty = false;
        bool cancelled = false;
        Subscription tableChanges;
        std::function<QCoro::Task<T>()> query;
        std::function<void(const T &)> onResult;
    };
    auto runWatch = [](std::shared_ptr<Watch> watch) -> QCoro::Task<> {
        watch->running = true;
        try {
            do {
                watch->dirty = false;
                const T result = co_await watch->query();
                if (watch->cancelled)
                    break;
                watch->onResult(result);
            } while (watch->dirty && !watch->cancelled);
        } catch (...) {
            watch->running = false;
            throw;
        }
        watch->running = false;
    };
    auto state = std::make_shared<Watch>();
    state->query = std::move(query);
    state->onResult = std::move(onResult);
    state->tableChanges = onTableChanged(QString::fromLatin1(table), [weak = std::weak_ptr<Watch>(state), runWatch] {
        auto watch = weak.lock();
        if (!watch || watch->cancelled)
            return;
        if (watch->running)
            watch->dirty = true;
        else
            fireAndForget(runWatch(watch));
    });
    fireAndForget(runWatch(state));
    return Subscription([state] {
        state->cancelled = true;
        state->tableChanges.cancel();
    });
}

} // namespace vedurix
