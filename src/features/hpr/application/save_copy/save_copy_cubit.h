#pragma once

#include "common/state_holder.h"
#include "features/hpr/application/save_copy/save_copy_state.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

class QIODevice;

namespace vedurix {

class AppDatabase;

// What writing a stored file back out came to, on the worker.
struct RestoredCopy {
    SaveCopyFailure failure = SaveCopyFailure::failed;
    bool written = false;
    QString detail;
};

// Inflates gzip, which need not be open, in pieces (no further than the
// recorded original size) into a new file beside destination while taking
// the MD5 of what it writes, and only when that matches md5Hex puts the file
// in destination's place in one step (no half-written or wrong file is ever
// left there). Runs on a worker thread; never throws.
RestoredCopy restoreOriginal(QIODevice &gzip, qint64 originalSize, const QString &md5Hex, const QString &destination);

// Writes the original of a stored file to a place the user chose. The database
// may hold the only local copy of a file once the intake has removed it from
// the watched folder, so the copy is checked against the recorded digest
// before a single byte lands at the destination. The stored row never changes.
class SaveCopyCubit : public StateHolder<SaveCopyState> {
public:
    explicit SaveCopyCubit(AppDatabase &database);
    ~SaveCopyCubit() override;

    // Never fails: every outcome ends in SaveCopySaved or SaveCopyFailed.
    QCoro::Task<> saveCopy(qint64 fileId, QString destination);

    // Saves started and not yet finished.
    int savesInProgress() const { return savesInProgress_; }

private:
    AppDatabase &database_;
    quint64 attempts_ = 0;
    int savesInProgress_ = 0;
    // A save outlives a discarded holder; it checks this before publishing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vedurix
