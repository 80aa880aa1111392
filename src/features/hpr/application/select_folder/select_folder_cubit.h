#pragma once

#include "common/state_holder.h"
#include "features/hpr/application/select_folder/select_folder_state.h"

namespace vedurix {

// The watched HPR folder: its one owner while the program runs. Everything
// that asks which folder is watched asks here. It stores nothing: the
// composition root writes each selection to the settings and starts or stops
// the intake, and at start selects the stored folder, the only time the stored
// copy is read.
class SelectFolderCubit : public StateHolder<SelectFolderState> {
public:
    SelectFolderCubit() : StateHolder(SelectFolderInitial{}) {}

    // Selecting the folder that is already selected emits nothing.
    void selectFolder(QString path) { emit(FolderSelected{std::move(path)}); }
    // The selected folder; empty while none is.
    QString folder() const {
        const auto *selected = std::get_if<FolderSelected>(&state());
        return selected ? selected->path : QString();
    }
};

} // namespace vedurix
