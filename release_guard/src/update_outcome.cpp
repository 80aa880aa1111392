#include "update_outcome.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace vedurix {
namespace {
QString fileIn(const InstallerEnvironment &environment, const char *name) {
    return QDir(environment.folder()).filePath(QString::fromLatin1(name));
}

std::optional<QByteArray> readSmallFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A note is a few lines; anything larger is not one.
    return file.read(qint64(64) * 1024);
}
} // namespace

std::optional<FailedUpdate> parseFailedUpdate(const QByteArray &text) {
    // The installer writes Windows line ends.
    const QStringList lines = QString::fromUtf8(text).remove(QLatin1Char('\r')).split(QLatin1Char('\n'));
    if (lines.size() < 2)
        return std::nullopt;
    const std::optional<BuildNumber> build = parseBuildNumber(lines[0]);
    if (!build)
        return std::nullopt;
    FailedUpdate failure;
    failure.build = *build;
    const QString stage = lines[1].trimmed();
    if (stage == QLatin1String("install"))
        failure.stage = FailedUpdate::Stage::install;
    else if (stage == QLatin1String("start"))
        failure.stage = FailedUpdate::Stage::start;
    else
        return std::nullopt;
    failure.reason = lines.size() > 2 ? lines[2].trimmed() : QString();
    return failure;
}

QString failedUpdateMessage(const FailedUpdate &failure) {
    QString text = failure.stage == FailedUpdate::Stage::install
                       ? QStringLiteral("The update to build %1 could not be installed; the build before it runs on")
                       : QStringLiteral("Build %1 did not become ready after its update; the build before it was "
                                        "started again and build %1 will not be offered again");
    text = text.arg(failure.build);
    if (!failure.reason.isEmpty())
        text += QStringLiteral(" (") + failure.reason + QLatin1Char(')');
    return text;
}

QList<BuildNumber> failedBuilds(const InstallerEnvironment &environment) {
    QList<BuildNumber> builds;
    const std::optional<QByteArray> text = readSmallFile(fileIn(environment, failedBuildsFileName));
    if (!text)
        return builds;
    for (const QByteArray &line : text->split('\n'))
        if (const auto build = parseBuildNumber(QString::fromLatin1(line)))
            builds.append(*build);
    return builds;
}

std::optional<FailedUpdate> takeFailedUpdate(const InstallerEnvironment &environment) {
    const QString notePath = fileIn(environment, failedUpdateFileName);
    const std::optional<QByteArray> text = readSmallFile(notePath);
    if (!text)
        return std::nullopt;
    std::optional<FailedUpdate> failure = parseFailedUpdate(*text);
    if (failure && failure->stage == FailedUpdate::Stage::start &&
        !failedBuilds(environment).contains(failure->build)) {
        // Remembered before the note goes: a failure is never forgotten half-way.
        QFile builds(fileIn(environment, failedBuildsFileName));
        if (!builds.open(QIODevice::Append) || builds.write(QByteArray::number(failure->build) + '\n') < 0 ||
            !builds.flush())
            return std::nullopt;
    }
    // Taken once: a note that stayed would be reported at every start.
    if (!QFile::remove(notePath))
        return std::nullopt;
    return failure;
}

bool writeReadyMarker(const QString &path, std::optional<BuildNumber> build) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(build ? QByteArray::number(*build) : QByteArray("?"));
    file.write("\r\n");
    return file.commit();
}

} // namespace vedurix
