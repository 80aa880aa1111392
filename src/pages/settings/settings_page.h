#pragma once

#include "common/subscription.h"
#include "features/settings/application/app_settings_state.h"

#include <QWidget>

class QScrollArea;
class QToolButton;

namespace vedurix {

class FolderPicker;
class Inject;
class LanguagePreference;

// The settings at "/settings": credentials, the watched folder, the hand-off
// folder, automatic sending, start with the system and the language. Every
// change goes to its state holder at once; the page shows what they report.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    SettingsPage(Inject &inject, LanguagePreference &language, FolderPicker &picker, QWidget *parent = nullptr);

    QToolButton *backButton() const { return back_; }

Q_SIGNALS:
    void backRequested();

private:
    void showState(const AppSettingsState &state);

    Inject &inject_;
    LanguagePreference &language_;
    FolderPicker &picker_;
    QToolButton *back_;
    QScrollArea *scroll_;
    int savedScroll_ = 0;
    Subscription subscription_;
};

} // namespace vedurix
