#include "features/hpr/presentation/status_line/status_line.h"

#include "common/clock.h"
#include "features/authentication/bloc/authentication_bloc.h"
#include "features/hpr/application/file_state/file_state_cubit.h"
#include "features/hpr/application/synchronize/synchronize_cubit.h"
#include "features/hpr/presentation/left_files/left_files_note.h"
#include "features/settings/application/app_settings_cubit.h"
#include "i18n/strings.h"
#include "pages/widgets/app_theme.h"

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
    }
    return {};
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
    if (status.lastUpload) {
        const QDateTime local = status.lastUpload->toLocalTime();
        const QString time = local.date() == now.toLocalTime().date()
                                 ? local.toString(QStringLiteral("HH:mm"))
                                 : local.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        text += QStringLiteral(" · ") + appText(u"status.lastUpload").replace(QStringLiteral("%time"), time);
    }
    return text;
}

QString statusLineText(const LeftInFolder &left, const UploadStatus &status, const QDateTime &now) {
    const QString uploads = uploadStatusText(status, now);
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
