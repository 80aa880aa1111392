#pragma once

#include "common/clock.h"
#include "common/errors.h"
#include "platform/file_operations.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>

namespace vedurix {

// A file could not be passed on to the hand-off folder. Its text form is the
// message alone; its kind tells what must change before a new try can pass.
class ForwardFailure : public VedurixError {
public:
    enum class Kind {
        other,         // a failed write, a full disk: worth a later try
        folderMissing, // the hand-off folder is not there
        nameTaken,     // a different file of that name waits in the hand-off folder
        sourceChanged, // the original changed, or became a link, while it was handed off
    };
    explicit ForwardFailure(QString message, Kind kind = Kind::other) : VedurixError(std::move(message)), kind_(kind) {}
    QString toString() const { return message(); }
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// What tells whether an original is still the file that was copied.
struct SourceStamp {
    qint64 size = -1;
    QDateTime modified;
    FileIdentity identity;
    bool operator==(const SourceStamp &) const = default;
};

// The stamp of the regular file at path; absent when there is none, or when
// path is a link.
std::optional<SourceStamp> sourceStampOf(const QString &path);

// A file passed on.
struct Forwarded {
    QString destination;
    // The original as it was copied: it may be deleted only while it still
    // shows this stamp.
    SourceStamp source;
    // A file with the same bytes had that name in the hand-off folder already.
    bool wasThere = false;
};

// Copies source into folder under its own name. The copy is written as
// name + ".part", made new (a file or link left under that name is removed
// first), checked against the original (unchanged since the copy began, and
// the same MD5 digest), and only then given the final name, so that name
// never shows a partial file. A different file of that name is never
// replaced: that fails with the kind nameTaken. A ".part" left by a failure is
// removed. Fails with ForwardFailure when folder is blank, is source's own
// folder or does not exist, when source is a link or (with expected) no
// longer the file of that identity, or when writing fails. The file work runs
// off the UI thread, through files, which must outlive the returned task.
QCoro::Task<Forwarded> forwardFile(QString source, QString folder, FileOperations &files = FileOperations::system(),
                                   std::optional<FileIdentity> expected = std::nullopt);

// True once two readings of the file's size 2 seconds apart agree; false when
// the file vanishes or cannot be read, or when it is still changing after 30
// seconds.
QCoro::Task<bool> waitUntilWritten(QString file, Clock &clock = Clock::system());

// True when both paths name the same folder: absolute against the current
// directory, "." and ".." resolved, trailing separators dropped. On Windows
// also "/" as "\" and case ignored; elsewhere case matters, as it does to the
// file system. Two names that reach one existing folder by any other way (a
// link, a junction, a mapped drive, a short name) name the same folder too. A
// blank path names no folder.
bool isSameFolder(const QString &a, const QString &b);

// True when something has the name path: a file, a folder, or a link, even
// one that leads nowhere.
bool nameInUse(const QString &path);

} // namespace vedurix
