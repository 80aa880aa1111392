/*
 * Packs the details of a stored file into a single heap block, fixed fields first and UTF-8 texts
 * directly behind them, and unpacks them on request. Both public constructors delegate to the
 * private one, which sizes the block and copies the texts, and then fill in the remaining fields.
 * The getters find a text by adding up the sizes of those before it, so the order name, creation
 * time, digest must be the same wherever texts are written or read. Copies of a ListedFile point
 * to one block without detaching, so its fields may be set only during construction.
 */
#include "database/local/dao/listed_file.h"

#include "common/date_time_text.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace vedurix {

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1; // upper case too: it would not come back as it was
}

// The digest's 16 bytes, when its text is what toHex makes of them.
std::optional<std::array<quint8, 16>> packedMd5(QByteArrayView text) {
    std::array<quint8, 16> bytes{};
    if (text.size() != 2 * qsizetype(bytes.size()))
        return std::nullopt;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // Two digits make one byte: "a7" gives 10 * 16 + 7 = 167.
        bytes[i] = quint8(high * 16 + low);
    }
    return bytes;
}

// The record keeps text sizes in 32 bits; a longer text throws here instead of being cut to a
// wrong size.
quint32 textSize(QByteArrayView text) {
    if (text.size() > std::numeric_limits<quint32>::max())
        throw std::length_error("A listed file's text is too long");
    return quint32(text.size());
}
} // namespace

ListedFile::Folder::Folder(const QString &path) : d_(new Data) { d_->path = path; }

const QString &ListedFile::Folder::path() const {
    static const QString none;
    return d_ ? d_->path : none;
}

ListedFile::ListedFile(QByteArrayView name, QByteArrayView createdAt, QByteArrayView md5) {
    const std::optional<std::array<quint8, 16>> packed = packedMd5(md5);
    // A packed digest takes no room among the texts; any other digest, an empty one included, is
    // kept there unchanged.
    const QByteArrayView md5Text = packed ? QByteArrayView() : md5;
    const size_t texts = size_t(name.size()) + size_t(createdAt.size()) + size_t(md5Text.size());
    auto *record = new (::operator new(sizeof(Record) + texts)) Record;
    // Ownership passes to record_ before textSize can throw, so a failure still frees the block.
    record_.reset(record);
    record->nameSize = textSize(name);
    record->createdSize = textSize(createdAt);
    record->md5TextSize = textSize(md5Text);
    char *at = record->texts();
    for (const QByteArrayView text : {name, createdAt, md5Text}) {
        // An empty view may hold a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!text.isEmpty())
            std::memcpy(at, text.data(), size_t(text.size()));
        at += text.size();
    }
    record->md5Packed = packed.has_value();
    if (packed)
        record->md5 = *packed;
}

ListedFile::ListedFile(const StoredRow &row) : ListedFile(row.fileName, row.fileCreatedAt, row.fileMd5Hash) {
    record_->hasId = true;
    record_->id = row.id;
    record_->filePath = row.filePath;
    record_->originalSize = row.fileOriginalSize;
    record_->compressedSize = row.fileCompressedSize;
    setSyncedAt(row.dbSyncedAt);
}

// The temporary byte arrays last until the delegated constructor returns, and by then it has
// copied them. The gzip bytes are not taken over.
ListedFile::ListedFile(const SyncedFileDto &file)
    : ListedFile(file.fileName.toUtf8(),
                 file.fileCreatedAt.isValid() ? encodeDateTime(file.fileCreatedAt).toUtf8() : QByteArray(),
                 file.fileMd5Hash.toUtf8()) {
    record_->hasId = file.id.has_value();
    // The 0 is only a filler: hasId tells a missing id from a real one.
    record_->id = file.id.value_or(0);
    record_->filePath = Folder(file.filePath);
    record_->originalSize = file.fileOriginalSize;
    record_->compressedSize = file.fileCompressedSize;
    setSyncedAt(file.dbSyncedAt);
}

// An absent time leaves the record's default kind, none. Local and zoned times are reduced to a
// fixed offset: 12:00 at +02:00 is kept as the instant 10:00 UTC with 7200 seconds, and reads back
// as 12:00 at +02:00.
void ListedFile::setSyncedAt(const std::optional<QDateTime> &syncedAt) {
    if (!syncedAt)
        return;
    if (!syncedAt->isValid()) {
        record_->syncedKind = Time::invalid;
        return;
    }
    record_->syncedMsecs = syncedAt->toMSecsSinceEpoch();
    if (syncedAt->timeSpec() == Qt::UTC) {
        record_->syncedKind = Time::utc;
    } else {
        record_->syncedKind = Time::offset;
        record_->syncedOffset = syncedAt->offsetFromUtc();
    }
}

std::optional<qint64> ListedFile::id() const { return record_->hasId ? std::optional(record_->id) : std::nullopt; }

QString ListedFile::fileName() const { return QString::fromUtf8(record_->texts(), record_->nameSize); }

QByteArrayView ListedFile::fileCreatedAtText() const {
    return QByteArrayView(record_->texts() + record_->nameSize, record_->createdSize);
}

// Text that cannot be decoded gives an invalid QDateTime, not an error.
QDateTime ListedFile::fileCreatedAt() const {
    return decodeDateTime(QString::fromUtf8(fileCreatedAtText())).value_or(QDateTime());
}

std::optional<QDateTime> ListedFile::dbSyncedAt() const {
    switch (record_->syncedKind) {
    case Time::none:
        return std::nullopt;
    case Time::invalid:
        return QDateTime();
    case Time::utc:
        return QDateTime::fromMSecsSinceEpoch(record_->syncedMsecs, Qt::UTC);
    case Time::offset:
        break;
    }
    return QDateTime::fromMSecsSinceEpoch(record_->syncedMsecs, Qt::OffsetFromUTC, record_->syncedOffset);
}

std::optional<qint64> ListedFile::dbSyncedAtMsecs() const {
    switch (record_->syncedKind) {
    case Time::none:
        return std::nullopt;
    case Time::invalid:
        return std::numeric_limits<qint64>::min(); // before every valid time, as QDateTime orders them
    case Time::utc:
    case Time::offset:
        break;
    }
    // Both kinds store the instant since the epoch, so the offset plays no part here.
    return record_->syncedMsecs;
}

SyncedFileDto ListedFile::operator*() const {
    const Record &record = *record_;
    SyncedFileDto file;
    file.id = id();
    file.fileName = fileName();
    file.filePath = record.filePath.path();
    file.fileOriginalSize = record.originalSize;
    file.fileCompressedSize = record.compressedSize;
    file.fileCreatedAt = fileCreatedAt();
    // fromRawData only borrows the record's bytes; toHex makes the lower-case text that packedMd5
    // accepted.
    if (record.md5Packed)
        file.fileMd5Hash = QString::fromLatin1(
            QByteArray::fromRawData(reinterpret_cast<const char *>(record.md5.data()), qsizetype(record.md5.size()))
                .toHex());
    else
        file.fileMd5Hash = QString::fromUtf8(record.texts() + record.nameSize + record.createdSize, record.md5TextSize);
    file.dbSyncedAt = dbSyncedAt();
    return file;
}

bool ListedFile::operator==(const ListedFile &other) const {
    if (isSameRecord(other))
        return true;
    const Record &a = *record_;
    const Record &b = *other.record_;
    // Widened first, so that the sum cannot wrap at 32 bits.
    const size_t texts = size_t(a.nameSize) + a.createdSize + a.md5TextSize;
    // The sizes are compared before memcmp runs, which keeps it inside both blocks and makes the
    // texts line up. Upload times must match in kind as well as instant: the same moment held as
    // UTC and as an offset counts as different.
    return a.syncedKind == b.syncedKind && a.hasId == b.hasId && a.md5Packed == b.md5Packed &&
           a.syncedOffset == b.syncedOffset && a.nameSize == b.nameSize && a.createdSize == b.createdSize &&
           a.md5TextSize == b.md5TextSize && a.id == b.id && a.originalSize == b.originalSize &&
           a.compressedSize == b.compressedSize && a.syncedMsecs == b.syncedMsecs &&
           a.filePath.path() == b.filePath.path() && a.md5 == b.md5 && std::memcmp(a.texts(), b.texts(), texts) == 0;
}

} // namespace vedurix
