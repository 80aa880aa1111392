#pragma once

#include <QWidget>

namespace vedurix {

// The opened part of a file entry: where the stem map of that stored file
// goes. Until the map view exists it is an empty panel on the dark gradient
// the map will sit on. Made when its entry is opened, dropped when it closes.
class FileMapSlot : public QWidget {
    Q_OBJECT
public:
    static constexpr int slotHeight = 300;

    // Holds content (the file's map panel) when given one, else stays an empty panel.
    explicit FileMapSlot(qint64 fileId, QWidget *content = nullptr, QWidget *parent = nullptr);

    qint64 fileId() const { return fileId_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qint64 fileId_;
};

} // namespace vedurix
