#pragma once

#include "common/state_holder.h"
#include "features/hpr/application/select_folder/select_folder_state.h"

namespace vedurix {

// The currently selected HPR folder. It stores nothing: the composition root
// stores each selection and starts or stops the intake.
class SelectFolderCubit : public StateHolder<SelectFolderState> {
public:
    SelectFolderCubit() : StateHolder(SelectFolderInitial{}) {}

    // Selecting the folder that is already selected emits nothing.
    void selectFolder(QString path) { emit(FolderSelected{std::move(path)}); }
};

} // namespace vedurix
