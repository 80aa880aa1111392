#include "database/local/dao/synced_file_dao.h"

#include "common/console.h"
#include "common/date_time_text.h"
#include "database/local/database.h"

#include <sqlite3.h>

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

QCoro::Task<QList<SyncedFileDto>> SyncedFileDao::allFiles() {
    return database_.read([](sqlite3 *db) {
        Statement query(db, "SELECT id, file_name, file_path, file_original_size, file_compressed_size, "
                            "file_created_at, file_md5_hash, db_synced_at FROM synced_file "
                            "ORDER BY file_created_at DESC");
        QList<SyncedFileDto> files;
        while (query.step())
            files.append(readFile(query, false));
        return files;
    });
}

Subscription SyncedFileDao::watchAllFiles(std::function<void(const QList<SyncedFileDto> &)> onList) {
    return database_.watch<QList<SyncedFileDto>>(
        table, [this] { return allFiles(); }, std::move(onList));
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
