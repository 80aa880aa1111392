#pragma once

#include <QLocale>
#include <QStyledItemDelegate>

namespace vedurix {

class FileListModel;

// Paints each stored file as a card: the open/close arrow on the leading side,
// name and "time - size" beneath it, the upload mark and the entry's menu
// button at the trailing end. An opened card is taller by the map slot, which
// the view places inside it as an index widget.
class FileCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int cardMarginX = 8;
    static constexpr int cardMarginY = 3;
    static constexpr int headerHeight = 54;
    static constexpr int slotPadding = 8;
    static constexpr int markSize = 24;
    static constexpr int uploadingSize = 20;
    static constexpr int menuButtonSize = 32;

    explicit FileCardDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Where the parts of the card for a row at itemRect lie.
    static QRect cardRect(const QRect &itemRect);
    static QRect headerRect(const QRect &itemRect);
    static QRect markRect(const QRect &itemRect);
    static QRect menuButtonRect(const QRect &itemRect);
    static QRect slotRect(const QRect &itemRect);

    // "yyyy-MM-dd HH:mm:ss - " and the original size.
    QString subtitle(const QModelIndex &index) const;

    // Set by the view while a row's upload mark spins.
    void setSpinTime(qint64 elapsedMs) { spinTime_ = elapsedMs; }

private:
    const FileListModel *model(const QModelIndex &index) const;

    // One formatter for every row, made with the list.
    const QLocale dateLocale_ = QLocale::c();
    const QString datePattern_ = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    qint64 spinTime_ = 0;
};

} // namespace vedurix
