#pragma once

#include "common/errors.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>

class QIODevice;

namespace vedurix {

class ZipError : public VedurixError {
public:
    using VedurixError::VedurixError;
};

// gzip (RFC 1952) members as the stored files hold them.
class ZipService {
public:
    // One member: header 1F 8B 08 00, the modification time (seconds since the
    // Unix epoch, little-endian), extra flags 00, operating system FF; raw deflate
    // at level 9; CRC-32 and length. No name, comment or extra field. Empty when
    // the encoder yields nothing.
    static QByteArray compress(const QByteArray &bytes, std::uint32_t modificationTime);
    static QByteArray compress(const QByteArray &bytes);

    // The bytes of the first member, which must be originalSize bytes long:
    // the size recorded when the file was stored. Decompression stops once the
    // output outgrows it, so a damaged record cannot exhaust memory. Throws
    // ZipError then, on any other size, on a wrong signature or method, a
    // truncated or corrupt stream, or a CRC-32 or length mismatch.
    static QByteArray decompress(const QByteArray &gzip, qsizetype originalSize);

    // Where pieces of output go; throws to stop the work.
    using Sink = std::function<void(const char *data, qsizetype size)>;

    // Inflates the member that gzip reads from its current position on, piece
    // by piece, handing the output to sink. The same checks and failures as
    // decompress, so a file of any size is restored in little memory.
    static void decompress(QIODevice &gzip, qint64 originalSize, const Sink &sink);
};

// Writes the member that ZipService::compress writes, byte for byte, from
// input given in pieces of any size, handing the output on in pieces: a file
// of gigabytes is compressed in the memory of a piece.
class GzipWriter {
public:
    // Throws ZipError when the encoder cannot start.
    GzipWriter(std::uint32_t modificationTime, ZipService::Sink sink);
    ~GzipWriter();
    GzipWriter(const GzipWriter &) = delete;
    GzipWriter &operator=(const GzipWriter &) = delete;

    void write(const char *data, qsizetype size);
    // The rest of the deflate data and the trailer. Throws ZipError when the
    // encoder fails.
    void finish();
    // Bytes handed to the sink so far.
    qint64 written() const { return written_; }

private:
    void deflatePieces(int flush);
    void emitOutput(const char *data, qsizetype size);

    struct Stream;
    std::unique_ptr<Stream> stream_;
    ZipService::Sink sink_;
    QByteArray out_;
    std::uint32_t crc_ = 0;
    std::uint32_t inputSize_ = 0; // modulo 2^32, as the trailer holds it
    qint64 written_ = 0;
    bool finished_ = false;
};

} // namespace vedurix
