#include "database/local/dao/synced_file_dao.h"

#include "common/console.h"
#include "common/date_time_text.h"
#include "common/fire_and_forget.h"
#include "database/local/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <unordered_map>

namespace vedurix {

size_t qHash(const SyncedFileDto &file, size_t seed) noexcept {
    return qHashMulti(seed, file.id.value_or(-1), file.fileName, file.filePath, file.fileOriginalSize,
                      file.fileCompressedSize, file.fileCreatedAt, file.fileMd5Hash,
                      file.dbSyncedAt.value_or(QDateTime()), file.fileGzipBytes.value_or(QByteArray()),
                      file.dbSyncedAt.has_value(), file.fileGzipBytes.has_value());
}

namespace {
constexpr const char *table = AppDatabase::syncedFileTable;

QDateTime readDateTime(const Statement &row, int column) {
    const QString text = row.text(column);
    auto value = decodeDateTime(text);
    if (!value)
        throw InvalidDataException(QStringLiteral("Not a date-time: ") + text);
    return *value;
}

// Columns in table order; the bytes only when asked for.
SyncedFileDto readFile(const Statement &row, bool withBytes) {
    SyncedFileDto file;
    file.id = row.int64(0);
    file.fileName = row.text(1);
    file.filePath = row.text(2);
    file.fileOriginalSize = row.int64(3);
    file.fileCompressedSize = row.int64(4);
    file.fileCreatedAt = readDateTime(row, 5);
    file.fileMd5Hash = row.text(6);
    if (!row.isNull(7))
        file.dbSyncedAt = readDateTime(row, 7);
    if (withBytes)
        file.fileGzipBytes = row.blob(8);
    return file;
}
} // namespace

QCoro::Task<bool> SyncedFileDao::insertFile(SyncedFileDto file) {
    const QString name = file.fileName;
    try {
        auto insert = database_.write(table, [file = std::move(file)](sqlite3 *db) {
            if (file.fileName.isNull() || file.filePath.isNull() || !file.fileCreatedAt.isValid() ||
                file.fileMd5Hash.isNull())
                throw InvalidDataException(QStringLiteral("A NOT NULL column of synced_file is missing"));
            Statement insert(db, "INSERT INTO synced_file (file_name, file_path, file_original_size, "
                                 "file_compressed_size, file_created_at, file_md5_hash, db_synced_at, "
                                 "file_gzip_bytes) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
            insert.bind(1, file.fileName)
                .bind(2, file.filePath)
                .bind(3, file.fileOriginalSize)
                .bind(4, file.fileCompressedSize)
                .bind(5, encodeDateTime(file.fileCreatedAt))
                .bind(6, file.fileMd5Hash)
                .bind(7, file.dbSyncedAt ? std::optional(encodeDateTime(*file.dbSyncedAt)) : std::nullopt)
                .bindBlob(8, file.fileGzipBytes);
            insert.execute();
        });
        co_await std::move(insert);
        co_return true;
    } catch (const SqliteException &error) {
        if (error.extendedCode() == sqliteConstraintUnique) {
            printLine(QStringLiteral("File already exists: ") + name);
            co_return true;
        }
        printLine(QStringLiteral("Error inserting file: ") + name);
        printLine(errorTypeName(error));
    } catch (const DatabaseError &error) {
        printLine(errorTypeName(error));
    }
    co_return false;
}

namespace {
// The live list of one watch, kept on the database worker between runs.
//
// Re-reading and decoding every row after each write made the list cost about
// a second on a table of 100,000 rows. After an insert only the new row
// differs: every other column of a row is fixed once it is stored, except its
// upload time. So each run scans just ids and upload times, decodes the rows
// that are new or whose upload time changed, and patches the sorted list in
// place; only after deletions or a large change is the list built afresh.
class FileListCache {
public:
    struct Refresh {
        QList<SyncedFileDto> files;
        // Rows that could not be read, each reported the first time only.
        QList<std::exception_ptr> failures;
    };

    Refresh refresh(sqlite3 *db) {
        ++run_;
        failures_.clear();
        qsizetype matched = 0;
        QList<qint64> changed;
        Statement scan(db, "SELECT id, db_synced_at FROM synced_file");
        while (scan.step()) {
            const qint64 id = scan.int64(0);
            const auto found = entries_.find(id);
            if (found == entries_.end()) {
                const auto syncedAt = scan.rawText(1);
                const auto bad = unreadable_.find(id);
                if (bad != unreadable_.end() && bad->second.syncedAtText == syncedAt) {
                    bad->second.seenInRun = run_; // as it was when it failed: left out again, quietly
                    continue;
                }
                changed.append(id);
                continue;
            }
            Entry &entry = found->second;
            entry.seenInRun = run_;
            ++matched;
            const auto syncedAt = scan.rawTextView(1);
            if (syncedAt.has_value() != entry.syncedAtText.has_value() ||
                (syncedAt && *syncedAt != QByteArrayView(*entry.syncedAtText)))
                changed.append(id);
        }

        bool rebuild = false;
        if (matched < qsizetype(entries_.size())) { // some rows are gone
            std::erase_if(entries_, [this](const auto &item) { return item.second.seenInRun != run_; });
            rebuild = true;
        }
        for (qint64 id : std::as_const(changed))
            unreadable_.erase(id); // read afresh below
        std::erase_if(unreadable_, [this](const auto &item) { return item.second.seenInRun != run_; });

        if (changed.size() > fullReadThreshold) {
            entries_.clear();
            Statement all(db, "SELECT id, file_name, file_path, file_original_size, file_compressed_size, "
                              "file_created_at, file_md5_hash, db_synced_at FROM synced_file");
            while (all.step()) {
                const qint64 id = all.int64(0);
                const auto bad = unreadable_.find(id);
                if (bad == unreadable_.end() || bad->second.syncedAtText != all.rawText(7))
                    store(all);
            }
            rebuild = true;
        } else if (!changed.isEmpty()) {
            Statement one(db, "SELECT id, file_name, file_path, file_original_size, file_compressed_size, "
                              "file_created_at, file_md5_hash, db_synced_at FROM synced_file WHERE id = ?");
            for (qint64 id : std::as_const(changed)) {
                one.reset();
                one.bind(1, id);
                if (!one.step())
                    continue;
                const std::optional<bool> stored = store(one);
                if (!stored)
                    continue; // left out; the list stays as it was for this row
                const bool isNew = *stored;
                if (rebuild)
                    continue; // the list is built afresh below
                const Entry *entry = &entries_.at(id);
                // The order is by creation text, which never changes: place or find the row by it.
                const auto at = std::lower_bound(order_.begin(), order_.end(), entry, comesBefore);
                const qsizetype index = at - order_.begin();
                if (isNew) {
                    order_.insert(index, entry);
                    files_.insert(index, entry->file);
                } else {
                    files_[index] = entry->file;
                }
            }
        }

        if (rebuild) {
            order_.clear();
            order_.reserve(qsizetype(entries_.size()));
            for (const auto &[id, entry] : entries_)
                order_.append(&entry);
            std::sort(order_.begin(), order_.end(), comesBefore);
            files_.clear();
            files_.reserve(order_.size());
            for (const Entry *entry : std::as_const(order_))
                files_.append(entry->file);
        }
        return Refresh{files_, std::exchange(failures_, {})};
    }

private:
    struct Entry {
        SyncedFileDto file;
        QByteArray createdAtText;
        std::optional<QByteArray> syncedAtText;
        quint64 seenInRun = 0;
    };

    // True when the row is new, so the order must take it in; false when it
    // replaced the row's entry. Absent when the row cannot be read (a stored
    // text that does not parse): the cache keeps no trace of it but the note
    // that keeps it from being reported again while it stays as it is.
    std::optional<bool> store(const Statement &row) {
        const qint64 id = row.int64(0);
        try {
            Entry entry{readFile(row, false), row.rawText(5).value_or(QByteArray()), row.rawText(7), run_};
            return entries_.insert_or_assign(id, std::move(entry)).second;
        } catch (const InvalidDataException &) {
            unreadable_[id] = Unreadable{row.rawText(7), run_};
            failures_.append(std::current_exception());
            return std::nullopt;
        }
    }

    // Newest creation text first, as SQLite orders TEXT (byte-wise); ties by id.
    static bool comesBefore(const Entry *a, const Entry *b) {
        const int byText = a->createdAtText.compare(b->createdAtText);
        return byText != 0 ? byText > 0 : *a->file.id < *b->file.id;
    }

    struct Unreadable {
        std::optional<QByteArray> syncedAtText;
        quint64 seenInRun = 0;
    };

    static constexpr int fullReadThreshold = 256;
    quint64 run_ = 0;
    std::unordered_map<qint64, Unreadable> unreadable_;
    QList<std::exception_ptr> failures_;
    // std::unordered_map keeps entries in place, so order_ may point at them.
    std::unordered_map<qint64, Entry> entries_;
    QList<const Entry *> order_;
    QList<SyncedFileDto> files_; // in the same order as order_
};
} // namespace

Subscription SyncedFileDao::watchAllFiles(std::function<void(const QList<SyncedFileDto> &)> onList) {
    // Only the database worker touches the cache: each run of the query is one job there.
    auto cache = std::make_shared<FileListCache>();
    return database_.watch<FileListCache::Refresh>(
        table, [this, cache] { return database_.read([cache](sqlite3 *db) { return cache->refresh(db); }); },
        [onList = std::move(onList)](const FileListCache::Refresh &refresh) {
            for (const std::exception_ptr &failure : refresh.failures)
                reportUncaughtError(failure);
            onList(refresh.files);
        });
}

QCoro::Task<QList<qint64>> SyncedFileDao::getUnsyncedFileIds() {
    return database_.read([](sqlite3 *db) {
        Statement query(db, "SELECT id FROM synced_file WHERE db_synced_at IS NULL ORDER BY id");
        QList<qint64> ids;
        while (query.step())
            ids.append(query.int64(0));
        return ids;
    });
}

QCoro::Task<std::optional<SyncedFileDto>> SyncedFileDao::getFileWithBytesById(qint64 id) {
    return database_.read([id](sqlite3 *db) -> std::optional<SyncedFileDto> {
        Statement query(db, "SELECT id, file_name, file_path, file_original_size, file_compressed_size, "
                            "file_created_at, file_md5_hash, db_synced_at, file_gzip_bytes "
                            "FROM synced_file WHERE id = ?");
        query.bind(1, id);
        if (!query.step())
            return std::nullopt;
        return readFile(query, true);
    });
}

QCoro::Task<int> SyncedFileDao::updateFile(QDateTime syncedAt, qint64 id) {
    return database_.write(table, [text = encodeDateTime(syncedAt), id](sqlite3 *db) {
        Statement update(db, "UPDATE synced_file SET db_synced_at = ? WHERE id = ?");
        update.bind(1, text).bind(2, id);
        return update.execute();
    });
}

QCoro::Task<int> SyncedFileDao::deleteAllFiles() {
    return database_.write(table, [](sqlite3 *db) { return Statement(db, "DELETE FROM synced_file").execute(); });
}

QCoro::Task<int> SyncedFileDao::deleteSyncedFiles() {
    return database_.write(table, [](sqlite3 *db) {
        return Statement(db, "DELETE FROM synced_file WHERE db_synced_at IS NOT NULL").execute();
    });
}

QCoro::Task<int> SyncedFileDao::clearBytesUploadedBefore(QDateTime cutoff) {
    return database_.write(table, [text = encodeDateTime(cutoff)](sqlite3 *db) {
        Statement update(db, "UPDATE synced_file SET file_gzip_bytes = NULL "
                             "WHERE JULIANDAY(db_synced_at) < JULIANDAY(?) AND file_gzip_bytes IS NOT NULL");
        update.bind(1, text);
        return update.execute();
    });
}

} // namespace vedurix
