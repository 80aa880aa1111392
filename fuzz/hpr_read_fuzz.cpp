// libFuzzer target: the map's read step on arbitrary bytes. Whatever comes in,
// it must end in data or a message, never in a crash, a hang or a leak.
//
// An input that starts with the gzip signature is taken as the stored bytes
// themselves, so the decompression is fuzzed too; any other input is stored
// the way the intake stores a file, so the mutations reach the XML.

#include "features/hpr/application/hpr_map/hpr_map_read.h"
#include "features/hpr/infrastructure/parsing/zip/zip_service.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace vedurix;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    SyncedFileDto file;
    file.fileName = QStringLiteral("fuzz.hpr");
    const bool gzip = size >= 2 && data[0] == 0x1F && data[1] == 0x8B;
    file.fileGzipBytes = gzip ? bytes : ZipService::compress(bytes, 0);
    // Stored bytes come with the size recorded beside them; a gzip input
    // claims one in its trailer, which the decompression must hold it to.
    file.fileOriginalSize = qsizetype(size);
    if (gzip && size >= 4)
        file.fileOriginalSize =
            qsizetype(data[size - 4] | data[size - 3] << 8 | data[size - 2] << 16 | std::uint32_t(data[size - 1]) << 24);
    const HprMapReadResult result = readHprMap(file);
    if (result.data.has_value() == result.message.has_value())
        std::abort(); // exactly one of them, always
    return 0;
}
