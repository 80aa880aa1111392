#pragma once

#include <QIODevice>
#include <QString>

struct sqlite3;

namespace vedurix {

// The gzip bytes of one stored file, read from the database in pieces instead
// of as one array: a read-only, random-access device over the row's blob, for
// the upload and the saved copy of a file of any size. It has a read-only
// connection of its own, used by one thread at a time. Each piece opens the
// blob only for as long as it is read, so no lock is held between pieces and
// the intake's writes go on meanwhile; a piece is large, because opening the
// blob at an offset walks the row's pages up to it.
class StoredBytesDevice : public QIODevice {
public:
    static constexpr qint64 pieceSize = qint64(8) << 20;

    StoredBytesDevice(QString databasePath, qint64 rowId);
    ~StoredBytesDevice() override;

    // ReadOnly only. Fails, with the reason in errorString(), when the
    // database cannot be opened or the row or its bytes are not there.
    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return false; }
    qint64 size() const override { return size_; }
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    // Fills the piece at offset_; false with errorString() set on a failure.
    bool readPiece();

    QString databasePath_;
    qint64 rowId_;
    sqlite3 *db_ = nullptr;
    qint64 size_ = 0;
    qint64 offset_ = 0;
    QByteArray piece_;
    qint64 pieceStart_ = 0;
};

} // namespace vedurix
