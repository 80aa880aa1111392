#pragma once

#include "common/errors.h"
#include "database/local/dao/synced_file_dto.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>

class QIODevice;

namespace vedurix {

class IntakeError : public VedurixError {
public:
    using VedurixError::VedurixError;
};

// A file that cannot be kept as it is: too large, or its compression failed.
// The file stays in the folder; retry tells whether a later try may succeed.
class IntakeStoreError : public IntakeError {
public:
    IntakeStoreError(QString message, bool retry) : IntakeError(std::move(message)), retry_(retry) {}
    bool retry() const { return retry_; }

private:
    bool retry_;
};

// How a file is kept, and the largest file kept. A file is read, compressed
// and checked in pieces, so its size costs no memory; but the gzip trailer
// holds the length modulo 2^32, and SQLite keeps no value of a billion bytes
// or more, so a larger file, or one whose compressed bytes would be larger, is
// refused with a line of its own instead of being cut short.
struct IntakeStorage {
    qint64 largestFile = qint64(4) << 30;
    qint64 largestCompressed = 1'000'000'000;
    // A test's hook: may damage the compressed bytes (at this path, or in the
    // buffer of storedRecord) before they are checked.
    std::function<void(QIODevice &compressed)> afterCompressing;
};

// The one road from a file's bytes to the record that keeps it: reads source
// to its end in pieces, taking the MD5 digest and writing the gzip member to
// compressed as it goes, then reads compressed back from its start in pieces:
// the intake deletes the original on the strength of this record alone, so
// the gzip bytes must give back exactly what was read. The record has the
// sizes, the digest and the given name, folder (as it is to be shown) and
// creation time, but no bytes: they are in compressed. Throws IntakeStoreError
// when the bytes are larger than storage allows, or their compression fails or
// does not give them back; IntakeError when source cannot be read; DigestError
// when no MD5 is at hand.
SyncedFileDto compressedRecord(QIODevice &source, QIODevice &compressed, QString fileName, QString folder,
                               QDateTime createdAt, const IntakeStorage &storage = {});

// The same for bytes in memory, with the gzip bytes in the record: for the
// tools, the benchmarks and the tests, which so store what the intake stores.
SyncedFileDto storedRecord(const QByteArray &bytes, QString fileName, QString folder, QDateTime createdAt,
                           const IntakeStorage &storage = {});

// The refusal of a file of size bytes, which is more than largestFile.
IntakeStoreError tooLargeToStore(qint64 size, qint64 largestFile);

} // namespace vedurix
