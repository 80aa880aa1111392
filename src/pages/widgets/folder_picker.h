#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace vedurix {

// Asks the user for a folder. Tests answer with their own.
class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    // The chosen folder's path, or none when the user cancelled.
    virtual std::optional<QString> chooseFolder(QWidget *parent) = 0;
};

// The system's own folder dialog.
class SystemFolderPicker : public FolderPicker {
public:
    std::optional<QString> chooseFolder(QWidget *parent) override;
};

} // namespace vedurix
