#pragma once

#include "common/clock.h"
#include "common/subscription.h"
#include "features/hpr/application/hpr_map/hpr_map_state.h"
#include "features/map/presentation/tile_providers.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

namespace vedurix {

class AppDatabase;
class HprMap;
class HprMapCubit;
class MapTileCache;

// A date-time as the map's facts show it, "yyyy-MM-dd HH:mm:ss", from its
// own fields: a UTC time in UTC, a wall-clock time as written.
QString mapFactDateText(const HprDateTime &value);

// One row of the facts beside the map.
struct MapFact {
    QString label;
    QString value;
    bool heading = false;
    bool operator==(const MapFact &) const = default;
};

// The facts of a file's harvesting object and stems, row by row. The labels
// are the same in every language.
QList<MapFact> mapFacts(const HprMapData &data);

// The panel of one stored file in the file list: while its file is read a
// spinner, then the facts beside the map, or why there is no map.
class MapView : public QWidget {
public:
    static constexpr int panelHeight = 300;
    static constexpr int mapInset = 8;
    static constexpr int mapCornerRadius = 10;

    // The map's tiles fade in by the given clock.
    MapView(AppDatabase &database, MapTileCache &tiles, MapTileLayer layer, qint64 fileId, QWidget *parent = nullptr,
            Clock &clock = Clock::system());
    ~MapView() override;

    // Reads the file again with a fresh state holder, as a new build of the
    // panel does.
    void reload();

    const HprMapState &state() const;
    // The map while one is shown.
    HprMap *map() const { return map_; }

private:
    void showState(const HprMapState &state);
    QWidget *factsTile(const HprMapData &data);

    AppDatabase &database_;
    MapTileCache &tiles_;
    MapTileLayer layer_;
    qint64 fileId_;
    Clock &clock_;
    std::unique_ptr<HprMapCubit> cubit_;
    Subscription listening_;
    QWidget *content_ = nullptr;
    HprMap *map_ = nullptr;
};

} // namespace vedurix
