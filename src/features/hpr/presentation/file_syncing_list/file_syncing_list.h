#pragma once

#include "common/subscription.h"

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QListView;
class QStackedLayout;

namespace vedurix {

class BusyIndicator;
class FileCardDelegate;
class FileListModel;
class FileStateCubit;
class SynchronizeCubit;

// A number of bytes in whole units: "0 b", "1023 b", "1 kB", "2 kB", "1024 kB",
// "10 MB", "5 gb". The unit is the power of 1024 that ln(bytes) / ln(1024) rounds
// down to, the figure rounded half up. Sizes from 1024 to the power 5 on stay
// in "tb".
QString getFileSizeString(qint64 bytes);

// The stored files, newest first, each an entry that opens onto its map. Rows
// are painted as they come into view, so the list stays quick however many
// files the database holds.
class FileSyncingList : public QWidget {
    Q_OBJECT
public:
    FileSyncingList(FileStateCubit &files, SynchronizeCubit &synchronize, QWidget *parent = nullptr);
    ~FileSyncingList() override;

    // "Spara kopia…" in the chosen language.
    static QString saveCopyText();

    QListView *listView() const { return view_; }
    FileListModel &model() const { return *model_; }
    FileCardDelegate &delegate() const { return *delegate_; }

    // What an opened entry shows in its panel; the panel stays empty without one.
    using PanelFactory = std::function<QWidget *(qint64 fileId)>;
    void setPanelFactory(PanelFactory factory) { panelFactory_ = std::move(factory); }

    // Opens a closed entry and closes an open one.
    void toggle(int row);
    // The entry's menu, at globalPos.
    void openMenu(int row, const QPoint &globalPos);

Q_SIGNALS:
    // The user asked to save the original of that stored file somewhere.
    void saveCopyRequested(qint64 fileId, const QString &fileName);

private:
    void showFiles();
    void showUploading();
    void placeMapSlots();
    void spin();

    FileStateCubit &files_;
    SynchronizeCubit &synchronize_;
    PanelFactory panelFactory_;
    FileListModel *model_;
    FileCardDelegate *delegate_;
    QStackedLayout *stack_;
    BusyIndicator *loading_;
    QLabel *waiting_;
    QListView *view_;
    QTimer spinTimer_;
    QElapsedTimer spinClock_;
    Subscription filesSubscription_;
    Subscription synchronizeSubscription_;
};

} // namespace vedurix
