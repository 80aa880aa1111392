#pragma once

#include "common/errors.h"

#include <QByteArray>

#include <cstdint>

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
};

} // namespace vedurix
