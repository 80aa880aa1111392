#pragma once

#include "common/subscription.h"
#include "features/hpr/application/file_state/left_in_folder.h"

#include <QWidget>

class QLabel;

namespace vedurix {

// "1 file is left in FOLDER", in the current language; empty when none is.
QString leftInFolderSummary(const LeftInFolder &left);
// Why the file stays: "cannot be removed: REASON".
QString leftFileReason(const LeftFile &file);

// Under the watched folder on the settings page: the files the program cannot
// take out of it, each with why. Hidden while there are none; it follows the
// intake as files are met or go.
class LeftFilesNote : public QWidget {
    Q_OBJECT
public:
    static constexpr int mostListed = 5;

    // Made inside its parent: shown on its own it would be a window of its own.
    LeftFilesNote(LeftInFolderHolder &left, QWidget *parent);

protected:
    void changeEvent(QEvent *event) override;

private:
    void showState(const LeftInFolder &left);

    LeftInFolderHolder &left_;
    QLabel *summary_;
    QLabel *files_;
    Subscription subscription_;
};

} // namespace vedurix
