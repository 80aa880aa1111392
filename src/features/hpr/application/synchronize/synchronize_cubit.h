#pragma once

#include "common/clock.h"
#include "common/state_holder.h"
#include "features/hpr/application/synchronize/synchronize_state.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace vedurix {

class AppDatabase;
class VedurixDataBaseClient;

// Uploads the stored files that were never uploaded into the signed-in user's
// folder of the bucket, one after the other, and marks each as uploaded.
// A file the backend refused waits before it is sent again, as the client's
// WaitingPolicy says.
class SynchronizeCubit : public StateHolder<SynchronizeState> {
public:
    SynchronizeCubit(AppDatabase &database, VedurixDataBaseClient &client, Clock &clock = Clock::system());

    // One pass over the files unsynced at its start, leaving out those that
    // wait after a refusal. Returns at once while another pass runs: two
    // passes would send the same files twice.
    QCoro::Task<> syncFiles();
    bool passRunning() const { return passesInProgress_ > 0; }
    // False when the attempt failed; true otherwise, also when there was
    // nothing to upload.
    QCoro::Task<bool> uploadFile(qint64 id);

    // The name made safe for a storage key.
    static QString _toStorageKey(const QString &name);
    static QString storageKey(const SyncedFileDto &file);

private:
    AppDatabase &database_;
    VedurixDataBaseClient &client_;
    Clock &clock_;
    int passesInProgress_ = 0;
    bool passMetNoConnection_ = false;
};

} // namespace vedurix
