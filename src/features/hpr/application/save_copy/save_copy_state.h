#pragma once

#include <QString>

#include <variant>

namespace vedurix {

// Every attempt carries its own number, so saving the same file to the same
// place twice still reaches the listeners twice.

struct SaveCopyIdle {
    bool operator==(const SaveCopyIdle &) const = default;
};
struct SaveCopySaving {
    quint64 attempt = 0;
    qint64 fileId = 0;
    QString destination;
    bool operator==(const SaveCopySaving &) const = default;
};
// The original bytes, digest checked, are at destination.
struct SaveCopySaved {
    quint64 attempt = 0;
    qint64 fileId = 0;
    QString fileName;
    QString destination;
    bool operator==(const SaveCopySaved &) const = default;
};

enum class SaveCopyFailure {
    // The stored bytes do not give back the digest recorded with the file; nothing was written.
    damaged,
    // The row is gone, or its bytes were cleared after the upload.
    unavailable,
    // Reading the database or writing the destination failed; detail says why.
    failed,
};

struct SaveCopyFailed {
    quint64 attempt = 0;
    qint64 fileId = 0;
    QString fileName; // empty when the row was not found
    QString destination;
    SaveCopyFailure reason = SaveCopyFailure::failed;
    QString detail;
    bool operator==(const SaveCopyFailed &) const = default;
};

using SaveCopyState = std::variant<SaveCopyIdle, SaveCopySaving, SaveCopySaved, SaveCopyFailed>;

} // namespace vedurix
