#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace vedurix {

class AppSettingsCubit;
class FolderPicker;

// The hand-off folder: a hint, the folder with a clear button or a button to
// choose one, and the last failure to pass a file on as it stood when the
// card was built.
class ForwardFolderCard : public QWidget {
    Q_OBJECT
public:
    ForwardFolderCard(QString forwardFolder, QString hprFolder, std::optional<QString> lastFailure,
                      AppSettingsCubit &settings, FolderPicker &picker, QWidget *parent = nullptr);

private:
    void choose();

    QString forwardFolder_;
    QString hprFolder_;
    AppSettingsCubit &settings_;
    FolderPicker &picker_;
};

} // namespace vedurix
