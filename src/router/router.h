#pragma once

#include <QStackedWidget>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace vedurix {

class FolderPicker;
class Inject;
class LanguagePreference;

// A stack of pages named by their paths. Pushing puts a page above the
// current one; popping returns to the one below.
class Router : public QStackedWidget {
    Q_OBJECT
public:
    struct Route {
        QString path;
        QString name;
        std::function<QWidget *(Router &)> build;
    };

    Router(std::vector<Route> routes, const QString &initialLocation, QWidget *parent = nullptr);

    // The path of the page on top.
    QString location() const;
    // The paths from the bottom of the stack to its top.
    QStringList stack() const;
    QWidget *currentPage() const { return currentWidget(); }

    void push(const QString &path);
    // Returns to the page below; the bottom page stays.
    void pop();

Q_SIGNALS:
    void locationChanged(const QString &path);

private:
    const Route *find(const QString &path) const;
    QWidget *build(const QString &path);

    std::vector<Route> routes_;
    QStringList stack_;
};

struct HomePageParts;

// The home page's objects as its route takes them from the composition root;
// also what a benchmark of the page builds it from.
HomePageParts homePageParts(Inject &inject);

// The app's two routes: "/" the home page and "/settings" the settings page,
// pushed above home so its back arrow returns there.
Router *routes(Inject &inject, LanguagePreference &language, FolderPicker &picker, QWidget *parent = nullptr);

} // namespace vedurix
