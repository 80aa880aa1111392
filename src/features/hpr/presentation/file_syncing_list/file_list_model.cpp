#include "features/hpr/presentation/file_syncing_list/file_list_model.h"

#include <algorithm>

namespace vedurix {

namespace {
UploadMark uploadMarkFor(bool uploaded, std::optional<qint64> id, std::optional<qint64> uploadingId) {
    if (uploaded)
        return UploadMark::uploaded;
    if (uploadingId && id == uploadingId)
        return UploadMark::uploading;
    return UploadMark::notUploaded;
}
} // namespace

UploadMark uploadMarkFor(const SyncedFileDto &file, std::optional<qint64> uploadingId) {
    return uploadMarkFor(file.dbSyncedAt.has_value(), file.id, uploadingId);
}

UploadMark uploadMarkFor(const ListedFile &file, std::optional<qint64> uploadingId) {
    return uploadMarkFor(file.dbSyncedAtMsecs().has_value(), file.id(), uploadingId);
}

QString uploadMarkToolTip(UploadMark mark) {
    switch (mark) {
    case UploadMark::uploaded:
        return QStringLiteral("Uppladdad");
    case UploadMark::uploading:
        return QStringLiteral("Laddar upp");
    case UploadMark::notUploaded:
        break;
    }
    return QStringLiteral("Ej uppladdad");
}

FileListModel::FileListModel(QObject *parent) : QAbstractListModel(parent) {}

int FileListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(files_.size()); }

QVariant FileListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= files_.size())
        return {};
    // Everything else the delegate reads straight from file().
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return files_.at(index.row()).fileName();
    return {};
}

void FileListModel::setFiles(QList<ListedFile> files) {
    const qsizetype oldSize = files_.size();
    const qsizetype newSize = files.size();
    // The very same record is the same file without a look inside it.
    const auto sameFile = [&](qsizetype oldRow, qsizetype newRow) {
        const ListedFile &before = files_.at(oldRow);
        const ListedFile &after = files.at(newRow);
        return before.isSameRecord(after) || before.id() == after.id();
    };

    // The list is ordered newest first: a new file lands near the top, deletions
    // take out runs, uploads change rows in place. Rows are matched from both
    // ends; whatever lies between is removed and inserted.
    qsizetype head = 0;
    const qsizetype shorter = std::min(oldSize, newSize);
    while (head < shorter && sameFile(head, head))
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && sameFile(oldSize - 1 - tail, newSize - 1 - tail))
        ++tail;

    const QList<ListedFile> old = files_;
    const bool removes = oldSize - tail > head;
    const bool inserts = newSize - tail > head;
    if (removes) {
        beginRemoveRows({}, int(head), int(oldSize - tail - 1));
        if (inserts)
            files_.remove(head, oldSize - tail - head);
        else
            files_ = files; // the old list less those rows, without copying it
        endRemoveRows();
    }
    if (inserts) {
        beginInsertRows({}, int(head), int(newSize - tail - 1));
        files_ = files;
        endInsertRows();
    }
    files_ = std::move(files);

    // Rows matched at either end may still have changed (an upload time); an
    // unchanged row holds the very record it held, so this costs little.
    const auto announceChanges = [&](qsizetype first, qsizetype end, qsizetype shift) {
        qsizetype run = -1;
        for (qsizetype row = first; row <= end; ++row) {
            const bool changed = row < end && !(old.at(row + shift) == files_.at(row));
            if (changed && run < 0)
                run = row;
            if (!changed && run >= 0) {
                changedRows(int(run), int(row - 1));
                run = -1;
            }
        }
    };
    announceChanges(0, head, 0);
    announceChanges(newSize - tail, newSize, oldSize - newSize);

    // Only rows that were taken out can take an opened file with them.
    if (removes && !expandedIds_.isEmpty()) {
        QSet<qint64> gone;
        for (qsizetype row = head; row < oldSize - tail; ++row)
            if (const auto id = old.at(row).id(); id && expandedIds_.contains(*id))
                gone.insert(*id);
        for (qsizetype row = head; row < newSize - tail; ++row)
            if (const auto id = files_.at(row).id())
                gone.remove(*id);
        expandedIds_.subtract(gone);
    }
    refreshUploadingRow();
}

void FileListModel::changedRows(int first, int last) { Q_EMIT dataChanged(index(first), index(last)); }

bool FileListModel::isExpanded(int row) const {
    const auto id = files_.at(row).id();
    return id && expandedIds_.contains(*id);
}

void FileListModel::setExpanded(int row, bool expanded) {
    const auto id = files_.at(row).id();
    if (!id || isExpanded(row) == expanded)
        return;
    if (expanded)
        expandedIds_.insert(*id);
    else
        expandedIds_.remove(*id);
    changedRows(row, row);
}

void FileListModel::setUploadingId(std::optional<qint64> id) {
    if (id == uploadingId_)
        return;
    const int before = uploadingRow_;
    uploadingId_ = id;
    refreshUploadingRow();
    if (before >= 0)
        changedRows(before, before);
    if (uploadingRow_ >= 0 && uploadingRow_ != before)
        changedRows(uploadingRow_, uploadingRow_);
}

int FileListModel::rowOfId(qint64 id) const {
    for (qsizetype row = 0; row < files_.size(); ++row)
        if (files_.at(row).id() == id)
            return int(row);
    return -1;
}

void FileListModel::refreshUploadingRow() { uploadingRow_ = uploadingId_ ? rowOfId(*uploadingId_) : -1; }

} // namespace vedurix
