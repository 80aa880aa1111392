#pragma once

#include "common/state_holder.h"
#include "features/hpr/application/hpr_map/hpr_map_read.h"
#include "features/hpr/application/hpr_map/hpr_map_state.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace vedurix {

class AppDatabase;

// The map of one stored file, for the map view.
class HprMapCubit : public StateHolder<HprMapState> {
public:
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
