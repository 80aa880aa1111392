#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("vedurix_uploader"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vedurix uploader"));
    window.setGeometry(10, 10, 1000, 800);
    auto *placeholder = new QLabel(QStringLiteral("Vedurix uploader"), &window);
    placeholder->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(placeholder);
    window.show();
    return application.exec();
}
