#include "platform/known_folders.h"

#include <QStandardPaths>

namespace vedurix {

std::optional<std::filesystem::path> documentsFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        return std::nullopt;
    return std::filesystem::path(folder.toStdU16String());
}

} // namespace vedurix
