#pragma once

#include "database/local/dao/synced_file_dto.h"
#include "features/hpr/application/hpr_map/hpr_map_state.h"

#include <optional>

namespace vedurix {

// The two texts the map shows instead of a map. Fixed Swedish in both languages.
inline const QString hprLoadFailedMessage = QStringLiteral("Kunde inte ladda hpr-fil");
inline const QString hprNoCoordinatesMessage = QStringLiteral("Gps-koordinater saknas");

// The outcome of reading a stored file for its map: data, or the message to
// show instead.
struct HprMapReadResult {
    std::optional<HprMapData> data;
    std::optional<QString> message;
    // What a file without coordinates still says of its object and stems.
    std::optional<HprMapData> facts;
};

// Decompresses, decodes and parses a stored file and builds its map data.
// Catches every failure: an unreadable file prints its error and yields the
// general message. Touches nothing but its argument, so it runs on any thread;
// the support tool, the benchmark and the fuzz target use it too.
HprMapReadResult readHprMap(const SyncedFileDto &file);

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence.
bool isStrictUtf8(const QByteArray &bytes);

} // namespace vedurix
