#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vedurix {

class AppSettingsCubit;
class ElidedLabel;
class FolderPicker;

// The hand-off folder: a hint, the folder with a clear button or a button to
// choose one, and the last failure to pass a file on as it stood when the
// card was last shown.
class ForwardFolderCard : public QWidget {
    Q_OBJECT
public:
    ForwardFolderCard(QString forwardFolder, QString hprFolder, std::optional<QString> lastFailure,
                      AppSettingsCubit &settings, FolderPicker &picker, QWidget *parent = nullptr);

    void showFolders(const QString &forwardFolder, const QString &hprFolder, const std::optional<QString> &lastFailure);

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void choose();

    QString forwardFolder_;
    QString hprFolder_;
    std::optional<QString> lastFailure_;
    AppSettingsCubit &settings_;
    FolderPicker &picker_;
    QLabel *hint_;
    QLabel *off_;
    QPushButton *choose_;
    ElidedLabel *path_;
    QPushButton *clear_;
    QVBoxLayout *column_;
    // Made while a failure is shown and only then.
    QLabel *failure_ = nullptr;
    QLabel *failureHint_ = nullptr;
};

} // namespace vedurix
