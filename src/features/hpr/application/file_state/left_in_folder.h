#pragma once

#include "common/state_holder.h"

#include <QList>
#include <QSet>
#include <QString>

namespace vedurix {

// Why a file the intake is done with is still in the watched folder.
enum class LeftReason { notRemoved, notHandedOff };

// One file the intake could not take out of the watched folder.
struct LeftFile {
    QString path;
    LeftReason reason = LeftReason::notRemoved;
    // In the system's, or the hand-off's, own words.
    QString detail;
    bool operator==(const LeftFile &) const = default;
};

// The files that stay in the watched folder although the intake is done with
// them, in the order they were met; none while every file leaves the folder
// as it should.
struct LeftInFolder {
    QString folder;
    QList<LeftFile> files;
    bool operator==(const LeftInFolder &) const = default;
};

// Kept by the intake beside its list of stored files, so that a folder the
// program cannot empty does not pass for one where all is well.
class LeftInFolderHolder : public StateHolder<LeftInFolder> {
public:
    LeftInFolderHolder() : StateHolder(LeftInFolder{}) {}

    // A new watched folder, or none: nothing is known to be left in it yet.
    void reset(const QString &folder);
    // The file stays, for this reason; one listed already takes the new reason.
    void note(const QString &path, LeftReason reason, const QString &detail);
    // The file left the folder.
    void forget(const QString &path);
    // Keeps only the files a listing of the folder still finds (absolute paths).
    void keepOnly(const QSet<QString> &present);
};

} // namespace vedurix
