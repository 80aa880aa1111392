#pragma once

#include "inject/inject_fixture.h"

#include "main_app.h"
#include "pages/widgets/folder_picker.h"
#include "router/router.h"
#include "services/language_preference/language_preference.h"

#include <QMainWindow>

#include <deque>

namespace vedurix::test {

// Answers the folder dialog with prepared paths; none means cancelled.
class AnsweringFolderPicker : public FolderPicker {
public:
    std::optional<QString> chooseFolder(QWidget *, const QString &startFolder) override {
        ++asked;
        startFolders.push_back(startFolder);
        if (answers.empty())
            return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<std::optional<QString>> answers;
    int asked = 0;
    std::vector<QString> startFolders;
};

// The whole window on a composition root of temporary folders, with its own
// preference store and a system that prefers the languages in systemLanguages.
class ShellFixture : public InjectFixture {
protected:
    ShellFixture() {
        setCurrentAppLocale(AppLocale::sv);
        language = std::make_unique<LanguagePreference>(LanguagePreferenceOptions{
            home.filePath(QStringLiteral("preferences.ini")), [this] { return systemLanguages; }});
    }
    ~ShellFixture() override {
        window.reset();
        setCurrentAppLocale(AppLocale::sv);
        MainApp::applyToolkitLanguage(AppLocale::sv);
    }

    // Starts the program as main does: the composition root, the language, the window.
    void startWindow() {
        startProgram();
        language->restore();
        window = std::make_unique<QMainWindow>();
        window->setGeometry(10, 10, 1000, 800);
        app = new MainApp(*inject, *language, picker, window.get());
        window->setCentralWidget(app);
        window->show();
    }
    Router &router() { return app->router(); }
    QWidget *page() { return router().currentPage(); }
    template <class T>
    T *find(const QString &name) {
        return page() ? page()->findChild<T *>(name) : nullptr;
    }
    void openSettings() {
        ASSERT_TRUE(QMetaObject::invokeMethod(router().widget(0), "settingsRequested"));
        ASSERT_EQ(router().location(), QStringLiteral("/settings"));
    }
    // Lets deferred deletions and queued reactions (a change of language) run.
    void settle() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Waits until the settings are loaded again after a change.
    void reloaded() {
        idle();
        ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<AppSettingsLoaded>(settingsState()); }));
        settle();
    }

    QStringList systemLanguages{QStringLiteral("sv-SE")};
    AnsweringFolderPicker picker;
    std::unique_ptr<LanguagePreference> language;
    std::unique_ptr<QMainWindow> window;
    MainApp *app = nullptr;
};

} // namespace vedurix::test
