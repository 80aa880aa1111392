#include "features/hpr/infrastructure/parsing/zip/zip_service.h"

#include "platform/bulk_memory.h"

#include <QDateTime>
#include <QIODevice>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace vedurix {
namespace {
void putLittleEndian(char *out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[i] = char((value >> (8 * i)) & 0xFF);
}

std::uint32_t readLittleEndian(const unsigned char *in) {
    return std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 | std::uint32_t(in[3]) << 24;
}

// zlib's sizes are 32-bit: feed larger inputs in slices.
constexpr uInt sliceSize = std::numeric_limits<uInt>::max() / 2;

std::uint32_t crc32Of(const QByteArray &bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto *data = reinterpret_cast<const Bytef *>(bytes.constData());
    qsizetype left = bytes.size();
    while (left > 0) {
        const uInt slice = uInt(std::min<qsizetype>(left, sliceSize));
        crc = crc32(crc, data, slice);
        data += slice;
        left -= slice;
    }
    return std::uint32_t(crc);
}

constexpr int headerSize = 10;
constexpr qsizetype largeOutputSize = qsizetype(4) << 20;
constexpr int trailerSize = 8;
// The pieces of the streaming paths: large enough that zlib, not the calls
// around it, takes the time, and small beside any file worth streaming.
constexpr qsizetype pieceSize = qsizetype(256) << 10;

void fillHeader(char *header, std::uint32_t modificationTime) {
    header[0] = char(0x1F);
    header[1] = char(0x8B);
    header[2] = 8; // deflate
    header[3] = 0; // no name, comment or extra field
    putLittleEndian(header + 4, modificationTime);
    header[8] = 0;          // extra flags
    header[9] = char(0xFF); // operating system unknown
}

// The bytes of a device in order, a piece at a time, for the gzip reader.
class PieceReader {
public:
    explicit PieceReader(QIODevice &device) : device_(device), buffer_(pieceSize, Qt::Uninitialized) {}

    // The next unread bytes, reading a piece when none are left; empty at the end.
    std::pair<const unsigned char *, qsizetype> available() {
        if (at_ == end_) {
            const qint64 read = device_.read(buffer_.data(), buffer_.size());
            if (read < 0)
                throw ZipError(QStringLiteral("Could not read the gzip data: ") + device_.errorString());
            at_ = 0;
            end_ = qsizetype(read);
        }
        return {reinterpret_cast<const unsigned char *>(buffer_.constData()) + at_, end_ - at_};
    }
    void consume(qsizetype count) { at_ += count; }

    // The next count bytes; a stream that ends before them is truncated.
    void take(unsigned char *out, qsizetype count, const QString &truncated) {
        while (count > 0) {
            const auto [data, size] = available();
            if (size == 0)
                throw ZipError(truncated);
            const qsizetype part = std::min(size, count);
            std::memcpy(out, data, std::size_t(part));
            consume(part);
            out += part;
            count -= part;
        }
    }

private:
    QIODevice &device_;
    QByteArray buffer_;
    qsizetype at_ = 0;
    qsizetype end_ = 0;
};
} // namespace

struct GzipWriter::Stream {
    z_stream z{};
};

GzipWriter::GzipWriter(std::uint32_t modificationTime, ZipService::Sink sink)
    : stream_(std::make_unique<Stream>()), sink_(std::move(sink)), out_(pieceSize, Qt::Uninitialized),
      crc_(std::uint32_t(crc32(0L, Z_NULL, 0))) {
    // The parameters of ZipService::compress: the same input gives the same bytes.
    if (deflateInit2(&stream_->z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        stream_.reset();
        throw ZipError(QStringLiteral("Could not start the gzip encoder"));
    }
    try {
        char header[headerSize];
        fillHeader(header, modificationTime);
        emitOutput(header, headerSize);
    } catch (...) {
        deflateEnd(&stream_->z);
        throw;
    }
}

GzipWriter::~GzipWriter() {
    if (stream_)
        deflateEnd(&stream_->z);
}

void GzipWriter::emitOutput(const char *data, qsizetype size) {
    if (size == 0)
        return;
    sink_(data, size);
    written_ += size;
}

void GzipWriter::deflatePieces(int flush) {
    z_stream &z = stream_->z;
    while (true) {
        z.next_out = reinterpret_cast<Bytef *>(out_.data());
        z.avail_out = uInt(out_.size());
        const int rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR)
            throw ZipError(QStringLiteral("The gzip encoder failed"));
        emitOutput(out_.constData(), out_.size() - qsizetype(z.avail_out));
        if (flush == Z_FINISH ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out > 0))
            return;
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            throw ZipError(QStringLiteral("The gzip encoder failed (%1)").arg(rc));
    }
}

void GzipWriter::write(const char *data, qsizetype size) {
    if (finished_)
        throw ZipError(QStringLiteral("The gzip member is already finished"));
    while (size > 0) {
        const uInt slice = uInt(std::min<qsizetype>(size, sliceSize));
        crc_ = std::uint32_t(crc32(crc_, reinterpret_cast<const Bytef *>(data), slice));
        inputSize_ += std::uint32_t(slice);
        stream_->z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        stream_->z.avail_in = slice;
        deflatePieces(Z_NO_FLUSH);
        data += slice;
        size -= slice;
    }
}

void GzipWriter::finish() {
    if (finished_)
        return;
    finished_ = true;
    stream_->z.next_in = nullptr;
    stream_->z.avail_in = 0;
    deflatePieces(Z_FINISH);
    char trailer[trailerSize];
    putLittleEndian(trailer, crc_);
    putLittleEndian(trailer + 4, inputSize_);
    emitOutput(trailer, trailerSize);
}

void ZipService::decompress(QIODevice &gzip, qint64 originalSize, const Sink &sink) {
    if (originalSize < 0)
        throw ZipError(QStringLiteral("No original size to decompress to"));
    PieceReader in(gzip);
    unsigned char header[headerSize];
    in.take(header, headerSize, QStringLiteral("Not a gzip stream"));
    if (header[0] != 0x1F || header[1] != 0x8B)
        throw ZipError(QStringLiteral("Not a gzip stream"));
    if (header[2] != 8)
        throw ZipError(QStringLiteral("Unsupported gzip compression method %1").arg(header[2]));
    const unsigned flags = header[3];
    if (flags & 0xE0)
        throw ZipError(QStringLiteral("Reserved gzip header flags are set"));
    const QString truncatedHeader = QStringLiteral("Truncated gzip header");
    unsigned char scratch[2];
    if (flags & 0x04) { // FEXTRA
        in.take(scratch, 2, truncatedHeader);
        for (qsizetype left = scratch[0] | scratch[1] << 8; left > 0; --left)
            in.take(scratch, 1, truncatedHeader);
    }
    for (unsigned zeroTerminated : {0x08u /* FNAME */, 0x10u /* FCOMMENT */}) {
        if (flags & zeroTerminated) {
            do
                in.take(scratch, 1, truncatedHeader);
            while (scratch[0] != 0);
        }
    }
    if (flags & 0x02) // FHCRC
        in.take(scratch, 2, truncatedHeader);

    struct Inflater {
        z_stream z{};
        ~Inflater() { inflateEnd(&z); }
    } stream;
    if (inflateInit2(&stream.z, -15) != Z_OK)
        throw ZipError(QStringLiteral("Could not start the gzip decoder"));
    QByteArray out(pieceSize, Qt::Uninitialized);
    qint64 produced = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        const auto [data, size] = in.available();
        if (size == 0)
            throw ZipError(QStringLiteral("Corrupt gzip data")); // input ended before the stream did
        const uInt inSlice = uInt(std::min<qsizetype>(size, sliceSize));
        stream.z.next_in = const_cast<Bytef *>(data);
        stream.z.avail_in = inSlice;
        do {
            stream.z.next_out = reinterpret_cast<Bytef *>(out.data());
            stream.z.avail_out = uInt(out.size());
            rc = inflate(&stream.z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                throw ZipError(QStringLiteral("Corrupt gzip data"));
            const qsizetype piece = out.size() - qsizetype(stream.z.avail_out);
            // More than the file ever held: a corrupt or hostile stream stops here.
            if (produced + piece > originalSize)
                throw ZipError(QStringLiteral("gzip data holds more than its recorded %1 bytes").arg(originalSize));
            if (piece > 0) {
                crc = crc32(crc, reinterpret_cast<const Bytef *>(out.constData()), uInt(piece));
                sink(out.constData(), piece);
                produced += piece;
            }
        } while (rc != Z_STREAM_END && stream.z.avail_out == 0);
        in.consume(inSlice - qsizetype(stream.z.avail_in));
    }
    if (produced != originalSize)
        throw ZipError(QStringLiteral("gzip data holds %1 bytes, not its recorded %2").arg(produced).arg(originalSize));
    unsigned char trailer[trailerSize];
    in.take(trailer, trailerSize, QStringLiteral("Truncated gzip trailer"));
    if (readLittleEndian(trailer) != std::uint32_t(crc))
        throw ZipError(QStringLiteral("gzip CRC-32 mismatch"));
    if (readLittleEndian(trailer + 4) != std::uint32_t(produced))
        throw ZipError(QStringLiteral("gzip length mismatch"));
}

QByteArray ZipService::compress(const QByteArray &bytes) {
    return compress(bytes, std::uint32_t(QDateTime::currentSecsSinceEpoch()));
}

QByteArray ZipService::compress(const QByteArray &bytes, std::uint32_t modificationTime) {
    // deflateBound counts in uLong, 32 bits on Windows: an input whose bound
    // would not fit is refused rather than compressed into a buffer too small.
    if (quint64(bytes.size()) > quint64(std::numeric_limits<uLong>::max()) / 2)
        return {};
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};

    const uLong bound = deflateBound(&stream, uLong(bytes.size()));
    QByteArray out(qsizetype(headerSize + bound + trailerSize), Qt::Uninitialized);
    fillHeader(out.data(), modificationTime);

    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    stream.next_out = reinterpret_cast<Bytef *>(out.data() + headerSize);
    qsizetype inputLeft = bytes.size();
    qsizetype outputLeft = out.size() - headerSize - trailerSize;
    int rc = Z_OK;
    do {
        const uInt inSlice = uInt(std::min<qsizetype>(inputLeft, sliceSize));
        const uInt outSlice = uInt(std::min<qsizetype>(outputLeft, sliceSize));
        stream.avail_in = inSlice;
        stream.avail_out = outSlice;
        inputLeft -= inSlice;
        rc = deflate(&stream, inputLeft == 0 ? Z_FINISH : Z_NO_FLUSH);
        inputLeft += stream.avail_in;
        outputLeft -= outSlice - stream.avail_out;
    } while (rc == Z_OK || (rc == Z_BUF_ERROR && outputLeft > 0));
    const qsizetype deflated = qsizetype(out.size() - headerSize - trailerSize - outputLeft);
    deflateEnd(&stream);
    if (rc != Z_STREAM_END)
        return {};

    out.resize(headerSize + deflated + trailerSize);
    char *trailer = out.data() + headerSize + deflated;
    putLittleEndian(trailer, crc32Of(bytes));
    putLittleEndian(trailer + 4, std::uint32_t(bytes.size())); // ISIZE is the length modulo 2^32
    return out;
}

QByteArray ZipService::decompress(const QByteArray &gzip, qsizetype originalSize) {
    if (originalSize < 0)
        throw ZipError(QStringLiteral("No original size to decompress to"));
    const auto *in = reinterpret_cast<const unsigned char *>(gzip.constData());
    const qsizetype size = gzip.size();
    if (size < headerSize + trailerSize || in[0] != 0x1F || in[1] != 0x8B)
        throw ZipError(QStringLiteral("Not a gzip stream"));
    if (in[2] != 8)
        throw ZipError(QStringLiteral("Unsupported gzip compression method %1").arg(in[2]));
    const unsigned flags = in[3];
    if (flags & 0xE0)
        throw ZipError(QStringLiteral("Reserved gzip header flags are set"));

    qsizetype pos = headerSize;
    auto need = [&](qsizetype count) {
        if (pos + count > size)
            throw ZipError(QStringLiteral("Truncated gzip header"));
    };
    if (flags & 0x04) { // FEXTRA
        need(2);
        const qsizetype extraLength = in[pos] | in[pos + 1] << 8;
        pos += 2;
        need(extraLength);
        pos += extraLength;
    }
    for (unsigned zeroTerminated : {0x08u /* FNAME */, 0x10u /* FCOMMENT */}) {
        if (flags & zeroTerminated) {
            while (true) {
                need(1);
                if (in[pos++] == 0)
                    break;
            }
        }
    }
    if (flags & 0x02) { // FHCRC
        need(2);
        pos += 2;
    }

    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK)
        throw ZipError(QStringLiteral("Could not start the gzip decoder"));
    stream.next_in = const_cast<Bytef *>(in + pos);
    qsizetype inputLeft = size - pos;

    // Room for one byte more than the original: output that reaches it is
    // more than the file ever held, so a corrupt or hostile stream stops there
    // instead of filling memory. The trailer's length is a first guess of the
    // size, only a hint, since it can lie as well.
    const qsizetype limit = originalSize + 1;
    const std::uint32_t claimed = readLittleEndian(in + size - 4);
    QByteArray out;
    qsizetype produced = 0;
    const auto grow = [&out, &produced](qsizetype size) {
        out.resize(size);
        // A harvest file's text is tens of megabytes, written once from start to end.
        if (size >= largeOutputSize)
            adviseLargePages(out.data() + produced, std::size_t(size - produced));
    };
    grow(std::min(limit, std::clamp<qsizetype>(qsizetype(claimed) + 1, 64, qsizetype(64) << 20)));
    int rc = Z_OK;
    while (true) {
        if (produced == out.size()) {
            if (produced == limit)
                break;
            grow(std::min(limit, out.size() * 2));
        }
        const uInt inSlice = uInt(std::min<qsizetype>(inputLeft, sliceSize));
        const uInt outSlice = uInt(std::min<qsizetype>(out.size() - produced, sliceSize));
        stream.avail_in = inSlice;
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + produced);
        stream.avail_out = outSlice;
        rc = inflate(&stream, Z_NO_FLUSH);
        inputLeft -= inSlice - stream.avail_in;
        produced += outSlice - stream.avail_out;
        if (rc == Z_STREAM_END)
            break;
        if (rc == Z_BUF_ERROR && stream.avail_out > 0) {
            rc = Z_DATA_ERROR; // input ended before the stream did
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            break;
    }
    const qsizetype consumed = size - pos - inputLeft;
    inflateEnd(&stream);
    if (produced > originalSize)
        throw ZipError(QStringLiteral("gzip data holds more than its recorded %1 bytes").arg(originalSize));
    if (rc != Z_STREAM_END)
        throw ZipError(QStringLiteral("Corrupt gzip data"));
    if (produced != originalSize)
        throw ZipError(QStringLiteral("gzip data holds %1 bytes, not its recorded %2").arg(produced).arg(originalSize));
    out.resize(produced);

    const qsizetype trailerAt = pos + consumed;
    if (trailerAt + trailerSize > size)
        throw ZipError(QStringLiteral("Truncated gzip trailer"));
    if (readLittleEndian(in + trailerAt) != crc32Of(out))
        throw ZipError(QStringLiteral("gzip CRC-32 mismatch"));
    if (readLittleEndian(in + trailerAt + 4) != std::uint32_t(out.size()))
        throw ZipError(QStringLiteral("gzip length mismatch"));
    return out;
}

} // namespace vedurix
