#pragma once

#include <QString>

class QWidget;

namespace vedurix {

// Asks the user where to write a file. Tests answer it themselves.
class SaveFilePicker {
public:
    virtual ~SaveFilePicker() = default;
    // The chosen path, or empty when the user cancelled. suggestedPath names
    // the folder and file name the dialog starts with.
    virtual QString chooseSaveFile(QWidget *parent, const QString &title, const QString &suggestedPath) = 0;

    // The system's save dialog (QFileDialog::getSaveFileName).
    static SaveFilePicker &system();
};

} // namespace vedurix
