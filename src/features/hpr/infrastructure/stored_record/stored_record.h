#pragma once

#include "common/errors.h"
#include "database/local/dao/synced_file_dto.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>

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

// How a file is kept, and the largest file kept. Everything of a file is held
// in memory a few times over while it is stored, and SQLite keeps no value of
// a billion bytes or more, so a larger file is refused with a line of its own
// instead of being cut short.
struct IntakeStorage {
    qint64 largestFile = qint64(512) << 20;
    // ZipService::compress when empty; a test hands in one that fails.
    std::function<QByteArray(const QByteArray &)> compress;
};

// The one road from a file's bytes to the record that keeps it: its MD5
// digest, its gzip bytes and their sizes, with the given name, folder (as it
// is to be shown) and creation time. The intake deletes the original on the
// strength of this record alone, so the gzip bytes are inflated again and must
// give back exactly these bytes. Throws IntakeStoreError when the bytes are
// larger than storage allows or their compression fails or does not give them
// back; DigestError when no MD5 is at hand.
SyncedFileDto storedRecord(const QByteArray &bytes, QString fileName, QString folder, QDateTime createdAt,
                           const IntakeStorage &storage = {});

// The refusal of a file of size bytes, which is more than largestFile.
IntakeStoreError tooLargeToStore(qint64 size, qint64 largestFile);

} // namespace vedurix
