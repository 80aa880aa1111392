#pragma once

#include "i18n/strings.h"

#include <QWidget>

class QVBoxLayout;

namespace vedurix {

class FolderPicker;
class Inject;
class LanguagePreference;
class Router;

// The window's content: the version banner's place above the page that the
// router shows. It sets up the dark theme and the toolkit's own texts, and
// has every page retranslate itself in place when the language changes.
class MainApp : public QWidget {
    Q_OBJECT
public:
    MainApp(Inject &inject, LanguagePreference &language, FolderPicker &picker, QWidget *parent = nullptr);

    Router &router() const { return *router_; }
    // Where the version banner goes: empty and of no height until it is filled.
    QWidget *versionBannerSlot() const { return versionBannerSlot_; }

    // The toolkit's own texts (dialog buttons, context menus) in `locale`.
    static void applyToolkitLanguage(AppLocale locale);

private:
    void onLanguageChanged();

    Router *router_;
    QWidget *versionBannerSlot_;
};

} // namespace vedurix
