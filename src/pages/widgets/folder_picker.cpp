#include "pages/widgets/folder_picker.h"

#include <QDir>
#include <QFileDialog>

namespace vedurix {

std::optional<QString> SystemFolderPicker::chooseFolder(QWidget *parent) {
    const QString path = QFileDialog::getExistingDirectory(parent);
    if (path.isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(path);
}

} // namespace vedurix
