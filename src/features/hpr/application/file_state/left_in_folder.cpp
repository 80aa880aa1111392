/*
 * Keeps the list of files still lying in the watched folder: each change copies the current state,
 * edits the copy and emits it whole, with entries keyed by absolute path.
 */
#include "features/hpr/application/file_state/left_in_folder.h"

#include <QFileInfo>

#include <algorithm>

namespace vedurix {
namespace {
// One name for a file however it was reached: by an event or by a listing.
QString keyOf(const QString &path) { return QFileInfo(path).absoluteFilePath(); }
} // namespace

void LeftInFolderHolder::reset(const QString &folder) { emit(LeftInFolder{folder, {}}); }

void LeftInFolderHolder::note(const QString &path, LeftReason reason, const QString &detail) {
    LeftInFolder next = state();
    const QString key = keyOf(path);
    const auto found =
        std::find_if(next.files.begin(), next.files.end(), [&](const LeftFile &file) { return file.path == key; });
    // Replaced in place, a file noted twice keeps its position and appears once.
    if (found != next.files.end())
        *found = LeftFile{key, reason, detail};
    else
        next.files.append(LeftFile{key, reason, detail});
    emit(std::move(next));
}

void LeftInFolderHolder::forget(const QString &path) {
    LeftInFolder next = state();
    const QString key = keyOf(path);
    next.files.removeIf([&](const LeftFile &file) { return file.path == key; });
    emit(std::move(next));
}

void LeftInFolderHolder::keepOnly(const QSet<QString> &present) {
    LeftInFolder next = state();
    // The set is compared as given, not through keyOf, so a relative path in it would match no
    // entry and its file would drop off the list.
    next.files.removeIf([&](const LeftFile &file) { return !present.contains(file.path); });
    emit(std::move(next));
}

} // namespace vedurix
