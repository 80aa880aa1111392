#pragma once

#include <QString>

#include <variant>

namespace vedurix {

struct SelectFolderInitial {
    bool operator==(const SelectFolderInitial &) const = default;
};
// The empty path means that no folder is selected.
struct FolderSelected {
    QString path;
    bool operator==(const FolderSelected &) const = default;
};

using SelectFolderState = std::variant<SelectFolderInitial, FolderSelected>;

// "SelectFolderState.initial()" or "SelectFolderState.folderSelected(path: ...)".
QString toString(const SelectFolderState &state);

} // namespace vedurix
