#pragma once

#include "platform/folder_watcher.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace vedurix::test {

// A watcher of its own on a folder, to learn when the folder's other watchers
// have been told of a file: once the probe hears of a marker written after
// that file, the file was queued to every watcher set up before it was written
// before the marker was, and so was delivered in the same pass of the event
// loop or an earlier one. A test that expects a watcher to ignore a file
// passes a marker, then looks.
class FolderProbe {
public:
    explicit FolderProbe(const QString &folder);
    ~FolderProbe();

    // Writes a marker file of the given name into the folder and runs the event
    // loop until the probe has heard of it; false when it did not within 20 s.
    bool passMarker(const QString &name = QStringLiteral("probe-marker.txt"));

private:
    QString folder_;
    QStringList heard_;
    std::unique_ptr<FolderWatcher> watcher_;
};

} // namespace vedurix::test
