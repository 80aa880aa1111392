#pragma once

#include "database/local/dao/synced_file_dto.h"
#include "database/remote/waiting_policy.h"

#include <QString>

#include <optional>
#include <variant>

namespace vedurix {

struct SynchronizeInitial {
    bool operator==(const SynchronizeInitial &) const = default;
};
// This file is being looked up and uploaded.
struct SynchronizeUploading {
    SyncedFileDto file;
    bool operator==(const SynchronizeUploading &) const = default;
};
// The last attempt for this file failed.
struct SynchronizeError {
    SyncedFileDto file;
    QString message;
    // The backend could not be reached at all.
    bool noConnection = false;
    bool operator==(const SynchronizeError &) const = default;
};
// The last pass that had files has ended.
struct SynchronizeDone {
    // Some file of the pass did not go up because the backend could not be reached.
    bool noConnection = false;
    // Files of the pass wait after a refusal; the earliest is tried again then.
    std::optional<UploadWait> waiting = std::nullopt;
    bool operator==(const SynchronizeDone &) const = default;
};

using SynchronizeState = std::variant<SynchronizeInitial, SynchronizeUploading, SynchronizeError, SynchronizeDone>;

} // namespace vedurix
