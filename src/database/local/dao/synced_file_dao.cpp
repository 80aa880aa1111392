#include "database/local/dao/synced_file_dao.h"

#include "common/console.h"
#include "common/date_time_text.h"
#include "common/fire_and_forget.h"
#include "database/local/dao/stored_bytes_device.h"
#include "database/local/database.h"

#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <unordered_map>
#include <vector>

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

namespace {
class StoredBytesError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// Copies size bytes of the file at path into the blob of the row, which holds
// that many zero bytes, a piece at a time.
void fillBlobFromFile(sqlite3 *db, qint64 rowId, const QString &path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StoredBytesError(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    sqlite3_blob *blob = nullptr;
    if (sqlite3_blob_open(db, "main", table, "file_gzip_bytes", rowId, 1, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        throw SqliteException(sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)));
    }
    const std::unique_ptr<sqlite3_blob, decltype(&sqlite3_blob_close)> closing(blob, sqlite3_blob_close);
    QByteArray piece(qsizetype(1) << 20, Qt::Uninitialized);
    qint64 offset = 0;
    while (offset < size) {
        const qint64 read = file.read(piece.data(), std::min<qint64>(piece.size(), size - offset));
        if (read <= 0)
            throw StoredBytesError(QStringLiteral("Could not read %1 to its end: %2").arg(path, file.errorString()));
        if (const int rc = sqlite3_blob_write(blob, piece.constData(), int(read), int(offset)); rc != SQLITE_OK)
            throw SqliteException(sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)));
        offset += read;
    }
}
} // namespace

QCoro::Task<bool> SyncedFileDao::insertFile(SyncedFileDto file, QString gzipFile) {
    const QString name = file.fileName;
    try {
        auto insert = database_.write(table, [file = std::move(file), gzipFile](sqlite3 *db) {
            if (file.fileName.isNull() || file.filePath.isNull() || !file.fileCreatedAt.isValid() ||
                file.fileMd5Hash.isNull())
                throw InvalidDataException(QStringLiteral("A NOT NULL column of synced_file is missing"));
            // A row whose bytes are written after it is made must not be seen,
            // or outlive a crash, with part of them: the intake would take it
            // for the stored file and delete the original.
            execute(db, "BEGIN IMMEDIATE");
            try {
                Statement insert(db, "INSERT INTO synced_file (file_name, file_path, file_original_size, "
                                     "file_compressed_size, file_created_at, file_md5_hash, db_synced_at, "
                                     "file_gzip_bytes) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
                insert.bind(1, file.fileName)
                    .bind(2, file.filePath)
                    .bind(3, file.fileOriginalSize)
                    .bind(4, file.fileCompressedSize)
                    .bind(5, encodeDateTime(file.fileCreatedAt))
                    .bind(6, file.fileMd5Hash)
                    .bind(7, file.dbSyncedAt ? std::optional(encodeDateTime(*file.dbSyncedAt)) : std::nullopt);
                if (gzipFile.isEmpty())
                    insert.bindBlob(8, file.fileGzipBytes);
                else
                    insert.bindZeroBlob(8, file.fileCompressedSize);
                insert.execute();
                if (!gzipFile.isEmpty())
                    fillBlobFromFile(db, sqlite3_last_insert_rowid(db), gzipFile, file.fileCompressedSize);
                execute(db, "COMMIT");
            } catch (...) {
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                throw;
            }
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
constexpr const char *listQuery = "SELECT id, file_name, file_path, file_original_size, file_compressed_size, "
                                  "file_created_at, file_md5_hash, db_synced_at FROM synced_file ORDER BY id";
constexpr const char *listRowQuery = "SELECT id, file_name, file_path, file_original_size, file_compressed_size, "
                                     "file_created_at, file_md5_hash, db_synced_at FROM synced_file WHERE id = ?";

// A digest of a row's listed columns as stored, to tell whether the row
// changed without decoding it.
size_t fingerprint(const Statement &row) {
    size_t seed = qHashMulti(0, row.int64(3), row.int64(4));
    for (int column : {1, 2, 5, 6, 7}) {
        const std::optional<QByteArrayView> text = row.rawTextView(column);
        seed = qHashMulti(seed, int(text.has_value()), text.value_or(QByteArrayView()));
    }
    return seed;
}

// The live list of one watch, kept on the database worker between runs.
//
// Reading and decoding every row after each write made the list cost about a
// second on a table of 100,000 rows; scanning ids and upload times and copying
// the whole list still cost a few hundred milliseconds. The connection's row
// change log names the rows each write touched, so a run reads just those and
// patches the sorted list. Only the first run, and one after a write too large
// for the log, looks at every row; it decodes just the rows whose stored
// columns differ from what the list was made of.
class FileListCache {
public:
    struct Refresh {
        QList<ListedFile> files;
        // Rows that could not be read, each reported the first time only.
        QList<std::exception_ptr> failures;
    };

    explicit FileListCache(std::shared_ptr<RowChangeLog> log) : log_(std::move(log)) {}

    Refresh refresh(sqlite3 *db) {
        ++run_;
        try {
            std::optional<QSet<qint64>> changed;
            if (changes_)
                changed = changes_->take();
            else
                changes_ = log_->follow(table); // the first run reads every row anyway
            if (changed && changed->size() <= pointReadLimit)
                readRows(db, *changed);
            else
                scan(db);
            publish();
        } catch (...) {
            // The rows this run was told of are not told again, and some of
            // its changes may be half made: the next run starts afresh. Rows
            // found unreadable are still reported with the next list.
            changes_.reset();
            entries_.clear();
            files_.clear();
            added_.clear();
            updated_.clear();
            leaving_.clear();
            reordered_ = false;
            throw;
        }
        return Refresh{files_, std::exchange(failures_, {})};
    }

private:
    struct Entry {
        qint64 id = 0;
        ListedFile file;
        size_t fingerprint = 0;
        // 32 bits keep the entry small; two runs mistaken for each other
        // would lie four billion writes apart.
        quint32 seenInRun = 0;
        bool leaving = false;
    };

    struct Unreadable {
        std::optional<QByteArray> syncedAtText;
        size_t fingerprint = 0;
        quint32 seenInRun = 0;
    };

    void readRows(sqlite3 *db, const QSet<qint64> &ids) {
        Statement one(db, listRowQuery);
        for (qint64 id : ids) {
            one.reset();
            one.bind(1, id);
            if (one.step()) {
                apply(one);
                continue;
            }
            unreadable_.erase(id);
            if (Entry *entry = find(id))
                leave(*entry);
        }
    }

    void scan(sqlite3 *db) {
        Statement all(db, listQuery);
        while (all.step())
            apply(all);
        for (Entry &entry : entries_)
            if (entry.seenInRun != run_)
                leave(entry);
        std::erase_if(unreadable_, [this](const auto &item) { return item.second.seenInRun != run_; });
    }

    // Takes in one row read with the list's columns.
    void apply(const Statement &row) {
        const qint64 id = row.int64(0);
        const size_t print = fingerprint(row);
        Entry *found = find(id);
        if (found) {
            found->seenInRun = run_;
            if (found->fingerprint == print)
                return; // the list keeps the very same record
        }
        const auto bad = unreadable_.find(id);
        if (bad != unreadable_.end()) {
            bad->second.seenInRun = run_;
            if (bad->second.fingerprint == print)
                return; // as it was when it failed: left out again, quietly
        }
        std::optional<ListedFile> file;
        try {
            file = listedFile(row);
        } catch (const InvalidDataException &) {
            // Left out of the list, and reported again only once its upload time changed.
            if (found)
                leave(*found);
            std::optional<QByteArray> syncedAt = row.rawText(7);
            if (bad == unreadable_.end() || bad->second.syncedAtText != syncedAt)
                failures_.append(std::current_exception());
            unreadable_[id] = Unreadable{std::move(syncedAt), print, run_};
            return;
        }
        if (bad != unreadable_.end())
            unreadable_.erase(bad);
        if (!found) {
            insert(Entry{id, *file, print, run_});
            added_.append(*file);
            return;
        }
        Entry &entry = *found;
        // Not through this program, which never changes a creation time: the order is built afresh.
        if (entry.file.fileCreatedAtText() != file->fileCreatedAtText())
            reordered_ = true;
        entry.file = *file;
        entry.fingerprint = print;
        updated_.append(*file);
    }

    ListedFile listedFile(const Statement &row) {
        readDateTime(row, 5); // an unreadable creation time leaves the row out
        ListedFile::StoredRow stored;
        stored.id = row.int64(0);
        stored.fileName = row.rawTextView(1).value_or(QByteArrayView());
        stored.filePath = folder(row.rawTextView(2).value_or(QByteArrayView()));
        stored.fileOriginalSize = row.int64(3);
        stored.fileCompressedSize = row.int64(4);
        stored.fileCreatedAt = row.rawTextView(5).value_or(QByteArrayView());
        stored.fileMd5Hash = row.rawTextView(6).value_or(QByteArrayView());
        if (!row.isNull(7))
            stored.dbSyncedAt = readDateTime(row, 7);
        return ListedFile(stored);
    }

    // Nearly every row names the same folder: the rows share one string of it.
    ListedFile::Folder folder(QByteArrayView stored) {
        const auto found = folders_.constFind(QByteArray::fromRawData(stored.data(), stored.size()));
        if (found != folders_.cend())
            return *found;
        if (folders_.size() >= 64)
            folders_.clear(); // a table of many folders shares less, with no more memory
        ListedFile::Folder folder(QString::fromUtf8(stored));
        folders_.insert(stored.toByteArray(), folder);
        return folder;
    }

    void leave(Entry &entry) {
        if (entry.leaving)
            return;
        entry.leaving = true;
        leaving_.append(entry.file);
    }

    Entry *find(qint64 id) {
        const auto at = std::lower_bound(entries_.begin(), entries_.end(), id,
                                         [](const Entry &entry, qint64 key) { return entry.id < key; });
        return at != entries_.end() && at->id == id ? &*at : nullptr;
    }

    void insert(Entry entry) {
        // A little room at a time: doubling would leave up to half the entries' memory unused.
        if (entries_.size() == entries_.capacity())
            entries_.reserve(entries_.size() + entries_.size() / 8 + 64);
        // New rows take ever larger ids, so this is nearly always the end.
        const auto at = std::lower_bound(entries_.begin(), entries_.end(), entry.id,
                                         [](const Entry &existing, qint64 key) { return existing.id < key; });
        entries_.insert(at, std::move(entry));
    }

    // Brings files_ up to date with this run's changes.
    void publish() {
        if (leaving_.isEmpty() && added_.isEmpty() && updated_.isEmpty())
            return; // the same list again: its receivers see nothing new
        // The receivers still hold the last list, so the first change copies
        // it: one pointer a row, every record shared.
        if (!leaving_.isEmpty())
            std::erase_if(entries_, [](const Entry &entry) { return entry.leaving; });
        if (reordered_ || leaving_.size() + added_.size() + updated_.size() > patchLimit) {
            QList<ListedFile> files;
            files.reserve(qsizetype(entries_.size()));
            if (reordered_) {
                for (const Entry &entry : entries_)
                    files.append(entry.file);
                std::sort(files.begin(), files.end(), comesBefore);
            } else {
                // The rows kept, each as its entry now holds it, in their order; then the new ones merged in.
                for (const ListedFile &file : std::as_const(files_))
                    if (const Entry *entry = find(*file.id()))
                        files.append(entry->file);
                const qsizetype kept = files.size();
                files.append(added_);
                std::sort(files.begin() + kept, files.end(), comesBefore);
                std::inplace_merge(files.begin(), files.begin() + kept, files.end(), comesBefore);
            }
            files_ = std::move(files);
        } else {
            // Each change in its place: the order is by creation text, which these rows kept.
            const auto indexOf = [this](const ListedFile &file) {
                return std::lower_bound(files_.cbegin(), files_.cend(), file, comesBefore) - files_.cbegin();
            };
            for (const ListedFile &file : std::as_const(leaving_))
                files_.remove(indexOf(file));
            for (const ListedFile &file : std::as_const(updated_))
                files_[indexOf(file)] = file;
            for (const ListedFile &file : std::as_const(added_))
                files_.insert(indexOf(file), file);
        }
        leaving_.clear();
        added_.clear();
        updated_.clear();
        reordered_ = false;
    }

    // Newest creation text first, as SQLite orders TEXT (byte-wise); ties by id.
    static bool comesBefore(const ListedFile &a, const ListedFile &b) {
        const int byText = a.fileCreatedAtText().compare(b.fileCreatedAtText());
        return byText != 0 ? byText > 0 : *a.id() < *b.id();
    }

    // Above this many changed rows one pass over the table costs less than a look-up each.
    static constexpr qsizetype pointReadLimit = 1000;
    // Above this many changes a sort costs less than putting each in its place.
    static constexpr qsizetype patchLimit = 64;
    std::shared_ptr<RowChangeLog> log_;
    std::shared_ptr<TableChanges> changes_;
    quint32 run_ = 0;
    std::unordered_map<qint64, Unreadable> unreadable_;
    QList<std::exception_ptr> failures_;
    std::vector<Entry> entries_; // by id
    QList<ListedFile> files_;    // the list, newest creation text first
    QHash<QByteArray, ListedFile::Folder> folders_;
    // This run's changes, applied to files_ at its end.
    QList<ListedFile> added_;
    QList<ListedFile> updated_;
    QList<ListedFile> leaving_; // as the list holds them
    bool reordered_ = false;
};
} // namespace

Subscription SyncedFileDao::watchAllFiles(std::function<void(const QList<ListedFile> &)> onList) {
    // Only the database worker touches the cache: each run of the query is one job there.
    auto cache = std::make_shared<FileListCache>(database_.rowChanges());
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

QCoro::Task<std::optional<StoredFileHead>> SyncedFileDao::getFileHeadById(qint64 id) {
    return database_.read([id](sqlite3 *db) -> std::optional<StoredFileHead> {
        Statement query(db, "SELECT id, file_name, file_path, file_original_size, file_compressed_size, "
                            "file_created_at, file_md5_hash, db_synced_at, file_gzip_bytes IS NOT NULL "
                            "FROM synced_file WHERE id = ?");
        query.bind(1, id);
        if (!query.step())
            return std::nullopt;
        return StoredFileHead{readFile(query, false), query.int64(8) != 0};
    });
}

std::unique_ptr<StoredBytesDevice> SyncedFileDao::storedBytes(qint64 id) const {
    return std::make_unique<StoredBytesDevice>(database_.path(), id);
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

QCoro::Task<int> SyncedFileDao::deleteFilesUpTo(qint64 newestId) {
    return database_.write(table, [newestId](sqlite3 *db) {
        Statement remove(db, "DELETE FROM synced_file WHERE id <= ?");
        remove.bind(1, newestId);
        return remove.execute();
    });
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
