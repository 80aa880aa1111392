#pragma once

#include <QDir>
#include <QString>

namespace vedurix::test {

// Where the page tests save their pictures of the window: the README's
// pictures in docs/screenshots when VEDURIX_UPDATE_SCREENSHOTS is set, else a
// folder under the temporary folder, so an ordinary run leaves the source
// tree as it was.
inline QString screenshotFolder() {
    const QString folder = qEnvironmentVariableIsSet("VEDURIX_UPDATE_SCREENSHOTS")
                               ? QStringLiteral(VEDURIX_SOURCE_DIR "/docs/screenshots")
                               : QDir::temp().filePath(QStringLiteral("vedurix-test-screenshots"));
    QDir().mkpath(folder);
    return folder;
}

} // namespace vedurix::test
