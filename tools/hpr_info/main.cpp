// Prints the facts and map points of one HPR file as a JSON object, read
// through the same steps as the map of a stored file. Support staff run it on
// files that customers send; a file that fails here fails on the map too.

#include "common/console.h"
#include "common/errors.h"
#include "features/hpr/application/hpr_map/hpr_map_read.h"
#include "features/hpr/infrastructure/stored_record/stored_record.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <charconv>
#include <cstdio>
#include <string>

namespace {
using namespace vedurix;

std::string jsonString(const QString &text) {
    std::string out = "\"";
    for (const char c : text.toStdString()) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string jsonOptional(const std::optional<QString> &text) { return text ? jsonString(*text) : "null"; }
std::string jsonDate(const HprDateTime &value) { return jsonString(value.toIsoText()); }
std::string jsonDate(const std::optional<HprDateTime> &value) { return value ? jsonDate(*value) : "null"; }

std::string jsonNumber(double value) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

std::string jsonObject(const HprMapData &data) {
    qsizetype points = 0;
    for (const MapLayer &layer : data.children)
        if (const auto *dots = std::get_if<MapCircleLayer>(&layer))
            points += dots->circles.size();
    const GeoBounds &b = data.bounds;
    return "{\n"
           "  \"objectName\": " + jsonString(data.hprObjectName) + ",\n" +
           "  \"objectUserId\": " + jsonString(data.hprObjectUserId) + ",\n" +
           "  \"contractNumber\": " + jsonOptional(data.hprContractNumber) + ",\n" +
           "  \"startDate\": " + jsonDate(data.hprStartDate) + ",\n" +
           "  \"endDate\": " + jsonDate(data.hprEndDate) + ",\n" +
           "  \"creationDate\": " + jsonDate(data.hprCreationDate) + ",\n" +
           "  \"firstStemNumber\": " + std::to_string(data.hprFirstStemNumber) + ",\n" +
           "  \"lastStemNumber\": " + std::to_string(data.hprLastStemNumber) + ",\n" +
           "  \"stemCount\": " + std::to_string(data.hprStemCount) + ",\n" +
           "  \"points\": " + std::to_string(points) + ",\n" +
           "  \"bounds\": {\"south\": " + jsonNumber(b.southWest.latitude) +
           ", \"west\": " + jsonNumber(b.southWest.longitude) + ", \"north\": " + jsonNumber(b.northEast.latitude) +
           ", \"east\": " + jsonNumber(b.northEast.longitude) + "}\n}\n";
}

int fail(const QString &message) {
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    return 1;
}
} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: vedurix_hpr_info FILE\n"
                             "Prints the facts and map points of an HPR file (or a gzip-compressed one, .gz) as JSON.\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        printLine(QStringLiteral("Could not read %1: %2").arg(path, in.errorString()));
        return fail(hprLoadFailedMessage);
    }
    const QByteArray bytes = in.readAll();

    const QFileInfo info(path);
    SyncedFileDto file;
    if (path.endsWith(QStringLiteral(".gz"), Qt::CaseInsensitive)) {
        // Already the stored form, which has no record of its size but its own
        // trailer's (modulo 4 GiB).
        file.fileName = info.fileName();
        file.filePath = info.absolutePath();
        file.fileGzipBytes = bytes;
        file.fileOriginalSize = bytes.size();
        if (bytes.size() >= 4) {
            const auto *tail = reinterpret_cast<const unsigned char *>(bytes.constData() + bytes.size() - 4);
            file.fileOriginalSize = qsizetype(tail[0] | tail[1] << 8 | tail[2] << 16 | quint32(tail[3]) << 24);
        }
    } else {
        // A plain file is stored the way the intake stores it, so the whole
        // path of a stored file runs, decompression included, and a file the
        // intake would refuse is refused here too.
        try {
            file = storedRecord(bytes, info.fileName(), info.absolutePath(), info.lastModified());
        } catch (...) {
            printLine(QStringLiteral("Could not store %1: %2").arg(path, errorText(std::current_exception())));
            return fail(hprLoadFailedMessage);
        }
    }

    const HprMapReadResult result = readHprMap(file);
    if (!result.data)
        return fail(result.message.value_or(hprLoadFailedMessage));
    const std::string json = jsonObject(*result.data);
    std::fwrite(json.data(), 1, json.size(), stdout);
    return 0;
}
