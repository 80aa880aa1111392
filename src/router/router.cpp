#include "router/router.h"

#include "inject.h"
#include "pages/home/home_page.h"
#include "pages/settings/settings_page.h"

namespace vedurix {

Router::Router(std::vector<Route> routes, const QString &initialLocation, QWidget *parent)
    : QStackedWidget(parent), routes_(std::move(routes)) {
    push(initialLocation);
}

const Router::Route *Router::find(const QString &path) const {
    for (const auto &route : routes_)
        if (route.path == path)
            return &route;
    return nullptr;
}

QWidget *Router::build(const QString &path) {
    QWidget *page = find(path)->build(*this);
    page->setProperty("routePath", path);
    return page;
}

QString Router::location() const { return stack_.isEmpty() ? QString() : stack_.last(); }

QStringList Router::stack() const { return stack_; }

void Router::push(const QString &path) {
    // A second click before the first page went up pushes nothing more.
    if (!find(path) || location() == path)
        return;
    stack_.append(path);
    QWidget *page = build(path);
    addWidget(page);
    setCurrentWidget(page);
    Q_EMIT locationChanged(path);
}

void Router::pop() {
    if (stack_.size() <= 1)
        return;
    stack_.removeLast();
    // The leaving page is usually the sender of the request: it goes once
    // the event that carried the request is over.
    QWidget *leaving = widget(count() - 1);
    setCurrentIndex(count() - 2);
    removeWidget(leaving);
    leaving->deleteLater();
    Q_EMIT locationChanged(location());
}

// Each page gets the few objects it uses from the composition root.
HomePageParts homePageParts(Inject &inject) {
    return {.files = inject.fileStateCubit(),
            .uploads = inject.synchronizeCubit(),
            .settings = inject.appSettingsCubit(),
            .watchedFolder = inject.selectedFolder(),
            .saveCopy = inject.saveCopyCubit(),
            .authentication = inject.authenticationBloc(),
            .clock = inject.clock(),
            .database = inject.database(),
            .tileCache = [&inject]() -> MapTileCache & { return inject.mapTileCache(); },
            .tileLayer = inject.mapTileLayer()};
}

namespace {

SettingsPageParts settingsPageParts(Inject &inject, LanguagePreference &language, FolderPicker &picker) {
    return {.settings = inject.appSettingsCubit(),
            .authentication = inject.authenticationBloc(),
            .login = inject.loginBloc(),
            .watchedFolder = inject.selectedFolder(),
            .files = inject.fileStateCubit(),
            .logFolder = inject.logFolder(),
            .language = language,
            .picker = picker};
}

} // namespace

Router *routes(Inject &inject, LanguagePreference &language, FolderPicker &picker, QWidget *parent) {
    std::vector<Router::Route> table{
        {QStringLiteral("/"), QStringLiteral("home"),
         [&inject](Router &router) -> QWidget * {
             auto *page = new HomePage(homePageParts(inject));
             QObject::connect(page, &HomePage::settingsRequested, &router,
                              [&router] { router.push(QStringLiteral("/settings")); });
             return page;
         }},
        {QStringLiteral("/settings"), QStringLiteral("settings"),
         [&inject, &language, &picker](Router &router) -> QWidget * {
             auto *page = new SettingsPage(settingsPageParts(inject, language, picker));
             QObject::connect(page, &SettingsPage::backRequested, &router, [&router] { router.pop(); });
             return page;
         }},
    };
    return new Router(std::move(table), QStringLiteral("/"), parent);
}

} // namespace vedurix
