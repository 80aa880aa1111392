#include "main.h"

#include "common/fire_and_forget.h"
#include "ui_error_hook.h"

#include <QMainWindow>
#include <QStringList>

int main(int argc, char *argv[]) {
    // Errors escaping an event handler reach the error reporter through it.
    vedurix::GuardedApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("vedurix_uploader"));

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromUtf8(argv[i]));

    // Created hidden; the library shows or minimises it once it is ready.
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vedurix uploader"));
    window.setGeometry(10, 10, 1000, 800);

    vedurix::fireAndForget(vedurix::main(std::move(arguments), window));
    return application.exec();
}
