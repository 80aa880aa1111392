#include "features/hpr/presentation/status_line/status_line.h"

#include "common/clock.h"
#include "features/authentication/bloc/authentication_bloc.h"
#include "features/hpr/application/file_state/file_state_cubit.h"
#include "features/hpr/application/synchronize/synchronize_cubit.h"
#include "features/hpr/presentation/left_files/left_files_note.h"
#include "features/settings/application/app_settings_cubit.h"
#include "i18n/strings.h"
#include "pages/widgets/app_theme.h"

#include <QEvent>

namespace vedurix {
namespace {

QString reasonText(UploadWaitReason reason) {
    switch (reason) {
    case UploadWaitReason::none:
        return {};
    case UploadWaitReason::noConnection:
        return appText(u"status.noConnection");
    case UploadWaitReason::signedOut:
        return appText(u"status.signedOut");
    case UploadWaitReason::signInFailed:
        return appText(u"status.signInFailed");
    case UploadWaitReason::autoSyncOff:
        return appText(u"status.autoSyncOff");
    case UploadWaitReason::uploadRefused:
        return appText(u"status.uploadRefused");
    case UploadWaitReason::serverError:
        return appText(u"status.serverError");
    }
    return {};
}

// A time of day, with its date when it is not on the day of now.
QString timeText(const QDateTime &at, const QDateTime &now) {
    const QDateTime local = at.toLocalTime();
    return local.date() == now.toLocalTime().date() ? local.toString(QStringLiteral("HH:mm"))
                                                    : local.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The next try to the minute, rounded up: said "14:05", it is not before then.
QString nextTryText(const QDateTime &nextTry, const QDateTime &now) {
    const qint64 intoMinute = nextTry.toMSecsSinceEpoch() % 60'000;
    const QDateTime minute = intoMinute == 0 ? nextTry : nextTry.addMSecs(60'000 - intoMinute);
    return appText(u"status.nextTry").replace(QStringLiteral("%time"), timeText(minute, now));
}

} // namespace

QString uploadStatusText(const UploadStatus &status, const QDateTime &now) {
    if (!status.waiting)
        return {};
    QString text = *status.waiting == 0 ? appText(u"status.allUploaded")
                   : *status.waiting == 1
                       ? appText(u"status.waitingOne")
                       : appText(u"status.waiting").replace(QStringLiteral("%count"), QString::number(*status.waiting));
    if (const QString reason = reasonText(status.reason); !reason.isEmpty())
        text += QStringLiteral(" – ") + reason;
    if (status.nextTry)
        text += QStringLiteral(", ") + nextTryText(*status.nextTry, now);
    if (status.lastUpload)
        text += QStringLiteral(" · ") +
                appText(u"status.lastUpload").replace(QStringLiteral("%time"), timeText(*status.lastUpload, now));
    return text;
}

QString statusLineText(const LeftInFolder &left, const UploadStatus &status, const QDateTime &now) {
    QString uploads = uploadStatusText(status, now);
    if (left.files.isEmpty())
        return uploads;
    // The reason of the file met last: the one the user is most likely to be looking at.
    const QString stays = leftInFolderSummary(left) + QStringLiteral(" – ") + leftFileReason(left.files.last());
    return uploads.isEmpty() ? stays : stays + QStringLiteral(" · ") + uploads;
}

StatusLine::StatusLine(FileStateCubit &files, AuthenticationBloc &authentication, SynchronizeCubit &uploads,
                       AppSettingsCubit &settings, Clock &clock, QWidget *parent)
    : ElidedLabel(QString(), parent), files_(files), authentication_(authentication), uploads_(uploads),
      settings_(settings), clock_(clock) {
    setObjectName(QStringLiteral("statusLine"));
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, theme::muted());
    setPalette(colours);
    refresh();
    filesSubscription_ = files_.listen([this](const FileStateState &) { refresh(); });
    authenticationSubscription_ = authentication_.listen([this](const AuthenticationState &) { refresh(); });
    uploadsSubscription_ = uploads_.listen([this](const SynchronizeState &) { refresh(); });
    settingsSubscription_ = settings_.listen([this](const AppSettingsState &) { refresh(); });
    leftSubscription_ = files_.leftInFolder().listen([this](const LeftInFolder &) { refresh(); });
}

void StatusLine::changeEvent(QEvent *event) {
    ElidedLabel::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        refresh();
}

void StatusLine::refresh() {
    const UploadStatus status =
        uploadStatusOf(files_.state(), authentication_.state(), uploads_.state(), settings_.state());
    const LeftInFolder &left = files_.leftInFolder().state();
    setFullText(statusLineText(left, status, clock_.now()));
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, left.files.isEmpty() ? theme::muted() : theme::error());
    setPalette(colours);
}

} // namespace vedurix
