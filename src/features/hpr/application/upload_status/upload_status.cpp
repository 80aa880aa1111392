#include "features/hpr/application/upload_status/upload_status.h"

namespace vedurix {
namespace {

UploadWaitReason reasonOf(const AuthenticationState &authentication, const SynchronizeState &uploads,
                          const AppSettingsState &settings) {
    if (const auto *signedOut = std::get_if<AuthenticationUnauthenticated>(&authentication)) {
        if (!signedOut->failure)
            return UploadWaitReason::signedOut;
        return signedOut->failure->kind == SignInFailureKind::noConnection ? UploadWaitReason::noConnection
                                                                           : UploadWaitReason::signInFailed;
    }
    if (std::holds_alternative<AuthenticationUnknown>(authentication)) {
        // No user name and password stored: no sign-in is coming, and a saved
        // session comes back at once if at all, so nobody is signed in.
        // With both stored, the sign-in at start is still under way.
        const auto *loaded = std::get_if<AppSettingsLoaded>(&settings);
        const bool nothingToSignInWith =
            loaded && (loaded->settings.userName().value.isEmpty() || loaded->settings.password().value.isEmpty());
        return nothingToSignInWith ? UploadWaitReason::signedOut : UploadWaitReason::none;
    }
    if (const auto *loaded = std::get_if<AppSettingsLoaded>(&settings); loaded && !loaded->settings.autoSync().value)
        return UploadWaitReason::autoSyncOff;
    if (const auto *failed = std::get_if<SynchronizeError>(&uploads); failed && failed->noConnection)
        return UploadWaitReason::noConnection;
    if (const auto *done = std::get_if<SynchronizeDone>(&uploads); done && done->noConnection)
        return UploadWaitReason::noConnection;
    return UploadWaitReason::none;
}

// Files that wait after the backend refused: why, and when the next try is.
void addBackOff(UploadStatus &status, const AuthenticationState &authentication, const SynchronizeState &uploads) {
    if (status.reason == UploadWaitReason::signInFailed) {
        if (const auto *signedOut = std::get_if<AuthenticationUnauthenticated>(&authentication))
            status.nextTry = signedOut->nextTry;
        return;
    }
    const auto *done = std::get_if<SynchronizeDone>(&uploads);
    if (status.reason != UploadWaitReason::none || !done || !done->waiting)
        return;
    status.reason = done->waiting->refusal == UploadRefusal::refused ? UploadWaitReason::uploadRefused
                                                                     : UploadWaitReason::serverError;
    status.nextTry = done->waiting->nextTry;
}

} // namespace

UploadStatus uploadStatusOf(const FileStateState &files, const AuthenticationState &authentication,
                            const SynchronizeState &uploads, const AppSettingsState &settings) {
    UploadStatus status;
    const auto *loaded = std::get_if<FileStateLoaded>(&files);
    if (!loaded)
        return status;
    int waiting = 0;
    const ListedFile *lastUploaded = nullptr;
    std::optional<qint64> lastUploadedAt;
    for (const ListedFile &file : loaded->files) {
        const std::optional<qint64> uploadedAt = file.dbSyncedAtMsecs();
        if (!uploadedAt) {
            ++waiting;
        } else if (!lastUploadedAt || *uploadedAt > *lastUploadedAt) {
            lastUploaded = &file;
            lastUploadedAt = uploadedAt;
        }
    }
    if (lastUploaded)
        status.lastUpload = lastUploaded->dbSyncedAt();
    status.waiting = waiting;
    if (waiting > 0) {
        status.reason = reasonOf(authentication, uploads, settings);
        addBackOff(status, authentication, uploads);
    }
    return status;
}

} // namespace vedurix
