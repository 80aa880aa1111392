#pragma once

#include "features/authentication/bloc/authentication_state.h"
#include "features/hpr/application/file_state/file_state_state.h"
#include "features/hpr/application/synchronize/synchronize_state.h"
#include "features/settings/application/app_settings_state.h"

#include <QDateTime>

#include <optional>

namespace vedurix {

// Why files wait, when the state holders tell.
enum class UploadWaitReason {
    none,
    noConnection,
    signedOut,
    signInFailed,
    autoSyncOff,
    // The backend refused the files, or failed: they wait before the next try.
    uploadRefused,
    serverError,
};

// What the status line says: how many files wait, why, and when the last
// upload was.
struct UploadStatus {
    // None until the stored files are read.
    std::optional<int> waiting;
    UploadWaitReason reason = UploadWaitReason::none;
    // When the files that wait after a refusal are tried again.
    std::optional<QDateTime> nextTry;
    std::optional<QDateTime> lastUpload;
    bool operator==(const UploadStatus &) const = default;
};

// Put together from the states of the intake, the sign-in, the uploads and the settings.
UploadStatus uploadStatusOf(const FileStateState &files, const AuthenticationState &authentication,
                            const SynchronizeState &uploads, const AppSettingsState &settings);

} // namespace vedurix
