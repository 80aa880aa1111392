// libFuzzer target: the map's read step on arbitrary bytes. Whatever comes in,
// it must end in data or a message, never in a crash, a hang or a leak. The
// streaming reader, which the read step uses for long texts, and the
// whole-document read it uses for short ones must take and refuse the same
// texts, with the same facts, wherever the streaming reader's pieces end.
//
// An input that starts with the gzip signature is taken as the stored bytes
// themselves, so the decompression is fuzzed too; any other input is stored
// the way the intake stores a file, so the mutations reach the XML.

#include "features/hpr/application/hpr_map/hpr_map_read.h"
#include "features/hpr/infrastructure/parsing/hpr_map_stream.h"
#include "features/hpr/infrastructure/parsing/zip/zip_service.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {
using namespace vedurix;

std::optional<HprMapFacts> streamed(const QByteArray &text, qsizetype piece) {
    try {
        HprMapStreamReader reader;
        for (qsizetype at = 0; at < text.size(); at += piece)
            reader.add(text.constData() + at, std::min(piece, text.size() - at));
        return reader.finish();
    } catch (const HprFormatError &) {
        return std::nullopt;
    }
}

std::optional<HprMapFacts> whole(const QByteArray &text) {
    try {
        return hprMapFactsOfDocument(text);
    } catch (const HprFormatError &) {
        return std::nullopt;
    }
}

} // namespace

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
    if (!gzip) {
        const std::optional<HprMapFacts> expected = whole(bytes);
        for (const qsizetype piece : {qsizetype(1), qsizetype(61), bytes.size() + 1})
            if (streamed(bytes, piece) != expected)
                std::abort(); // the two readers disagree
    }
    return 0;
}
