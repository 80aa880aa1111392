#pragma once

#include "database/local/dao/synced_file_dto.h"
#include "features/hpr/application/hpr_map/hpr_map_state.h"

#include <optional>

class QIODevice;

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

// Reads a stored file's map data from its gzip bytes, read from gzip (opened
// here when it is not open) in pieces and inflated, and checked as strict
// UTF-8. A text up to hprWholeDocumentLimit is read as a whole document, which
// is quicker; a larger one in one streaming pass, so a file of any size takes
// the memory of its positions, not of its text. Both read alike to the last
// refusal. Catches every failure: an unreadable file prints
// its error and yields the general message. Touches nothing but its arguments,
// so it runs on any thread.
HprMapReadResult readHprMap(QIODevice &gzip, const SyncedFileDto &file);

// The same from the record's own gzip bytes: for the support tool, the
// benchmarks, the fuzz target and the tests.
HprMapReadResult readHprMap(const SyncedFileDto &file);

} // namespace vedurix
