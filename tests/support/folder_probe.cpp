#include "support/folder_probe.h"

#include "support/async.h"

#include <QDir>
#include <QFile>

namespace vedurix::test {

FolderProbe::FolderProbe(const QString &folder)
    : folder_(QDir(folder).absolutePath()),
      watcher_(FolderWatcher::create(folder_, [this](const FolderEvent &event) { heard_.append(event.path); })) {}

FolderProbe::~FolderProbe() = default;

bool FolderProbe::passMarker(const QString &name) {
    const QString path = folder_ + QLatin1Char('/') + name;
    QFile marker(path);
    if (!marker.open(QIODevice::WriteOnly) || marker.write("marker") != 6)
        return false;
    marker.close(); // the close is what watchers hear of
    return waitUntil([&] { return heard_.contains(path); });
}

} // namespace vedurix::test
