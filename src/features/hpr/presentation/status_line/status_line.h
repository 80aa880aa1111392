#pragma once

#include "common/subscription.h"
#include "features/hpr/application/file_state/left_in_folder.h"
#include "features/hpr/application/upload_status/upload_status.h"

#include <QDateTime>

#include "pages/widgets/elided_label.h"

namespace vedurix {

class AppSettingsCubit;
class AuthenticationBloc;
class Clock;
class FileStateCubit;
class SynchronizeCubit;

// The status line's text in the current language: how many files wait, why
// when that is known, and when the last upload was (its time alone when it
// was on the day of `now`).
QString uploadStatusText(const UploadStatus &status, const QDateTime &now);
// The whole line: what is left in the watched folder and why, then the uploads.
QString statusLineText(const LeftInFolder &left, const UploadStatus &status, const QDateTime &now);

// One line in the app bar that says how the uploads stand. It shows what the
// intake, sign-in, upload and settings state holders report, nothing more.
class StatusLine : public ElidedLabel {
    Q_OBJECT
public:
    StatusLine(FileStateCubit &files, AuthenticationBloc &authentication, SynchronizeCubit &uploads,
               AppSettingsCubit &settings, Clock &clock, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    FileStateCubit &files_;
    AuthenticationBloc &authentication_;
    SynchronizeCubit &uploads_;
    AppSettingsCubit &settings_;
    // Says whether the last upload was today.
    Clock &clock_;
    Subscription filesSubscription_;
    Subscription authenticationSubscription_;
    Subscription uploadsSubscription_;
    Subscription settingsSubscription_;
    Subscription leftSubscription_;
};

} // namespace vedurix
