#include "features/hpr/application/select_folder/select_folder_state.h"

namespace vedurix {

QString toString(const SelectFolderState &state) {
    if (const auto *selected = std::get_if<FolderSelected>(&state))
        return QStringLiteral("SelectFolderState.folderSelected(path: ") + selected->path + QStringLiteral(")");
    return QStringLiteral("SelectFolderState.initial()");
}

} // namespace vedurix
