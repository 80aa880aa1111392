#pragma once

#include "common/state_holder.h"
#include "features/hpr/application/hpr_map/hpr_map_state.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace vedurix {

class AppDatabase;

// The outcome of reading a stored file for its map: data, or the message to
// show instead.
struct HprMapReadResult {
    std::optional<HprMapData> data;
    std::optional<QString> message;
};

// Decompresses, decodes and parses a stored file and builds its map data.
// Catches every failure: an unreadable file prints its error and yields the
// general message. Pure, so it runs on any thread; the support tool, the
// benchmark and the fuzz target use it too.
HprMapReadResult readHprMap(const SyncedFileDto &file);

// The map of one stored file, for the map view.
class HprMapCubit : public StateHolder<HprMapState> {
public:
    static inline const QString loadFailedMessage = QStringLiteral("Kunde inte ladda hpr-fil");
    static inline const QString noCoordinatesMessage = QStringLiteral("Gps-koordinater saknas");

    // The database is the application's; the holder does not own it.
    explicit HprMapCubit(AppDatabase &database);
    ~HprMapCubit() override;

    // Reads the stored file with that row id. A missing row publishes nothing.
    QCoro::Task<> loadHprMap(qint64 id);

private:
    AppDatabase &database_;
    // A load outlives a discarded holder; it checks this before publishing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vedurix
