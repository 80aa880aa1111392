#pragma once

#include "database/local/dao/listed_file.h"
#include "database/local/dao/synced_file_dto.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>

#include <optional>

namespace vedurix {

// How a row shows its upload.
enum class UploadMark { uploaded, uploading, notUploaded };

UploadMark uploadMarkFor(const SyncedFileDto &file, std::optional<qint64> uploadingId);
UploadMark uploadMarkFor(const ListedFile &file, std::optional<qint64> uploadingId);
// The mark's fixed Swedish tooltip.
QString uploadMarkToolTip(UploadMark mark);

// The stored files as list rows, plus which rows are opened and which one is
// being uploaded. A new list from the intake is applied as the few row
// insertions, removals and changes that turn the old list into it, so open
// rows, the scroll position and the current row survive it.
class FileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit FileListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // The row's whole record, made on each call; files() reads a row's parts without making it.
    SyncedFileDto file(int row) const { return *files_.at(row); }
    const QList<ListedFile> &files() const { return files_; }
    void setFiles(QList<ListedFile> files);

    // Opened rows are kept by file id, so they stay open as other rows come and go.
    bool isExpanded(int row) const;
    void setExpanded(int row, bool expanded);
    const QSet<qint64> &expandedIds() const { return expandedIds_; }

    std::optional<qint64> uploadingId() const { return uploadingId_; }
    void setUploadingId(std::optional<qint64> id);
    // The row of the file being uploaded, or -1.
    int uploadingRow() const { return uploadingRow_; }
    UploadMark markOf(int row) const { return uploadMarkFor(files_.at(row), uploadingId_); }

    int rowOfId(qint64 id) const;

private:
    void changedRows(int first, int last);
    void refreshUploadingRow();

    QList<ListedFile> files_;
    QSet<qint64> expandedIds_;
    std::optional<qint64> uploadingId_;
    int uploadingRow_ = -1;
};

} // namespace vedurix
