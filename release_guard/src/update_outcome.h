#pragma once

#include "build_number.h"
#include "common/errors.h"
#include "update_installer_native.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace vedurix {

// An update that did not go through, as the installer leaves word of it in
// the update folder before it starts the build that ran before.
struct FailedUpdate {
    enum class Stage {
        install, // the installer could not put the release in place
        start,   // the release was put in place but did not become ready, so the build before came back
    };
    BuildNumber build = 0; // the release's build number
    Stage stage = Stage::install;
    // The installer's own words for what went wrong; may be empty.
    QString reason;
    bool operator==(const FailedUpdate &) const = default;
};

// What the error reporter is given for a failed update; its text names the
// release's build number.
class UpdateFailedError : public VedurixError {
public:
    using VedurixError::VedurixError;
};

// The installer's note and the program's memory of releases that failed to
// start, both in the update folder.
inline constexpr const char *failedUpdateFileName = "failed-update";
inline constexpr const char *failedBuildsFileName = "failed-builds";

// The name of the environment variable through which the installer asks the
// build it has just started to say when it is ready, and the file to say it in.
inline constexpr const char *readyFileVariable = "VEDURIX_READY_FILE";

// The note's text: the build number, the stage ("install" or "start") and the
// reason, one a line. None when the first two are not there.
std::optional<FailedUpdate> parseFailedUpdate(const QByteArray &text);

// The English text that is reported for a failed update.
QString failedUpdateMessage(const FailedUpdate &failure);

// Reads and removes the installer's note, so each failure is taken once. A
// release that failed to start is added to the remembered ones first. None
// when there is no note (or it cannot be read or removed).
std::optional<FailedUpdate> takeFailedUpdate(const InstallerEnvironment &environment = {});

// The releases remembered as failed to start: never offered again.
QList<BuildNumber> failedBuilds(const InstallerEnvironment &environment = {});

// Writes the build number to path, flushed to disk, for the installer that
// waits for it; false when it could not be written.
bool writeReadyMarker(const QString &path, std::optional<BuildNumber> build);

} // namespace vedurix
