#pragma once

#include "database/local/dao/listed_file.h"

#include <QList>

#include <variant>

namespace vedurix {

struct FileStateInitial {
    bool operator==(const FileStateInitial &) const = default;
};

// Every stored file, newest creation time first, without bytes.
struct FileStateLoaded {
    QList<ListedFile> files;
    bool operator==(const FileStateLoaded &) const = default;
};

using FileStateState = std::variant<FileStateInitial, FileStateLoaded>;

} // namespace vedurix
