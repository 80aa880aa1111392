#pragma once

#include "common/subscription.h"
#include "features/hpr/application/select_folder/select_folder_state.h"

#include <QWidget>

class QPushButton;

namespace vedurix {

class ElidedLabel;
class FolderPicker;
class SelectFolderCubit;

// The watched HPR folder: its path with a clear button, or a button to choose
// one. The hand-off folder cannot be chosen: everything in it would be taken in.
class SelectedFolder : public QWidget {
    Q_OBJECT
public:
    SelectedFolder(SelectFolderCubit &folder, FolderPicker &picker, QString handOffFolder, QWidget *parent = nullptr);

    void setHandOffFolder(const QString &handOffFolder) { handOffFolder_ = handOffFolder; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void showState(const SelectFolderState &state);
    void choose();

    SelectFolderCubit &folder_;
    FolderPicker &picker_;
    QString handOffFolder_;
    ElidedLabel *path_;
    QPushButton *clear_;
    QPushButton *choose_;
    Subscription subscription_;
};

} // namespace vedurix
