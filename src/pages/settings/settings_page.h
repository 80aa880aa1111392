#pragma once

#include "common/subscription.h"
#include "features/settings/application/app_settings_state.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace vedurix {

class AppSettingsCubit;
class AuthenticationBloc;
class FileStateCubit;
class FolderPicker;
class ForwardFolderCard;
class LanguagePreference;
class LogFolder;
class LoginBloc;
class SelectFolderCubit;
class SelectedFolder;
class ToggleSwitch;

// The objects the settings page shows and changes; they outlive the page.
struct SettingsPageParts {
    AppSettingsCubit &settings;
    AuthenticationBloc &authentication;
    LoginBloc &login;
    SelectFolderCubit &watchedFolder;
    // Its last hand-off failure, shown under the hand-off folder, and the
    // files it leaves in the watched folder, shown under that.
    FileStateCubit &files;
    // Opened for a support call.
    const LogFolder &logFolder;
    LanguagePreference &language;
    FolderPicker &picker;
};

// The settings at "/settings": credentials, the watched folder, the hand-off
// folder, automatic sending, start with the system and the language. Every
// change goes to its state holder at once; the page shows what they report.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(const SettingsPageParts &parts, QWidget *parent = nullptr);

    QToolButton *backButton() const { return back_; }

Q_SIGNALS:
    void backRequested();

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    QWidget *buildBody();
    void showState(const AppSettingsState &state);
    void openLogFolder();

    SettingsPageParts parts_;
    QToolButton *back_;
    QLabel *title_;
    QScrollArea *scroll_;
    QWidget *content_ = nullptr;
    QLabel *credentialsHeading_ = nullptr;
    QLabel *watchedHeading_ = nullptr;
    QLabel *forwardHeading_ = nullptr;
    QLabel *autoSyncText_ = nullptr;
    QLabel *autoStartText_ = nullptr;
    QPushButton *openLogs_ = nullptr;
    SelectedFolder *watchedFolder_ = nullptr;
    ForwardFolderCard *forwardFolder_ = nullptr;
    ToggleSwitch *autoSync_ = nullptr;
    ToggleSwitch *autoStart_ = nullptr;
    Subscription subscription_;
};

} // namespace vedurix
