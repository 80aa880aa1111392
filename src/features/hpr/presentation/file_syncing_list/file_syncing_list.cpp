/*
 * Shows the stored files as a list that follows two cubits: the file state fills the model and
 * picks the page, the synchronize state marks the row being uploaded and runs its spinner. Clicks
 * and keys in the view come back through two callbacks to toggle and openMenu. Which entries are
 * open is kept in the model by file id, and placeMapSlots gives those entries their panel widget
 * after each new list or toggle. Saving a copy is only announced, by a signal.
 */
#include "features/hpr/presentation/file_syncing_list/file_syncing_list.h"

#include "features/hpr/application/file_state/file_state_cubit.h"
#include "features/hpr/application/synchronize/synchronize_cubit.h"
#include "features/hpr/presentation/file_syncing_list/file_card_delegate.h"
#include "features/hpr/presentation/file_syncing_list/file_list_model.h"
#include "features/hpr/presentation/file_syncing_list/file_map_slot.h"
#include "i18n/strings.h"
#include "pages/widgets/busy_indicator.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

namespace vedurix {

// For 1536 bytes the logarithms give 1.06, so power 1, and 1.5 rounds up to "2 kB". 1048575 is
// still just below power 2 and becomes "1024 kB".
QString getFileSizeString(qint64 bytes) {
    static const char *const units[] = {" b", " kB", " MB", " gb", " tb"};
    // Zero and negative numbers have no usable logarithm, so they are written as they are.
    if (bytes <= 0)
        return QString::number(bytes) + QLatin1String(units[0]);
    // The cap keeps power within the five units.
    const int power = std::min(int(std::floor(std::log(double(bytes)) / std::log(1024.0))), 4);
    const double figure = double(bytes) / std::pow(1024.0, power);
    return QString::number(qint64(std::floor(figure + 0.5))) + QLatin1String(units[power]);
}

namespace {
// The list view with the entries' own mouse and key handling: a click on the
// header opens or closes the entry, a click on the menu button (or a right
// click, or the menu key) opens the entry's menu.
class FileListView : public QListView {
public:
    // Both must be set before the view gets input, as they are called without a test.
    std::function<void(int)> onToggle;
    std::function<void(int, QPoint)> onMenu;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (event->button() == Qt::LeftButton && index.isValid()) {
            const QRect item = visualRect(index);
            const QPoint at = event->position().toPoint();
            // The menu button lies inside the header, so it has to be tested first, or a click on
            // it would toggle the entry.
            if (FileCardDelegate::menuButtonRect(item).contains(at)) {
                const QRect button = FileCardDelegate::menuButtonRect(item);
                onMenu(index.row(), viewport()->mapToGlobal(button.bottomLeft()));
                event->accept();
                return;
            }
            if (FileCardDelegate::headerRect(item).contains(at)) {
                // Making the row current lets the keys carry on from the entry that was clicked.
                setCurrentIndex(index);
                onToggle(index.row());
                event->accept();
                return;
            }
        }
        QListView::mouseReleaseEvent(event);
    }
    // The layout is scheduled rather than run at once, so a burst of resizes ends in one pass.
    void resizeEvent(QResizeEvent *event) override {
        QListView::resizeEvent(event);
        // A change of width alone lays nothing out again, and an opened
        // entry's map would keep its old width: narrower, it would run past
        // the card and under the scroll bar.
        scheduleDelayedItemsLayout();
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override {
        // A double click is two toggles, not an edit.
        event->accept();
    }
    // A menu asked for by key has no useful pointer position, so it belongs to the current row and
    // opens under that row's menu button.
    void contextMenuEvent(QContextMenuEvent *event) override {
        const QModelIndex index =
            event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
        if (!index.isValid())
            return;
        const QPoint at = event->reason() == QContextMenuEvent::Mouse
                              ? event->globalPos()
                              : viewport()->mapToGlobal(FileCardDelegate::menuButtonRect(visualRect(index)).bottomLeft());
        onMenu(index.row(), at);
    }
    void keyPressEvent(QKeyEvent *event) override {
        if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            currentIndex().isValid()) {
            onToggle(currentIndex().row());
            return;
        }
        QListView::keyPressEvent(event);
    }
};
} // namespace

QString FileSyncingList::saveCopyText() { return appText(u"files.saveCopy"); }

FileSyncingList::FileSyncingList(FileStateCubit &files, SynchronizeCubit &synchronize, QWidget *parent)
    : QWidget(parent), files_(files), synchronize_(synchronize), model_(new FileListModel(this)),
      delegate_(new FileCardDelegate(this)), stack_(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("fileSyncingList"));

    // The order of the addWidget calls fixes the page numbers showFiles uses: 0 loading, 1
    // waiting, 2 the list.
    auto *loadingPage = new QWidget(this);
    auto *loadingLayout = new QVBoxLayout(loadingPage);
    loading_ = new BusyIndicator(36, loadingPage);
    loadingLayout->addWidget(loading_, 0, Qt::AlignCenter);
    stack_->addWidget(loadingPage);

    waiting_ = new QLabel(QStringLiteral("Väntar på filer att ladda upp..."), this);
    waiting_->setObjectName(QStringLiteral("waitingForFiles"));
    waiting_->setAlignment(Qt::AlignCenter);
    stack_->addWidget(waiting_);

    auto *view = new FileListView;
    view->onToggle = [this](int row) { toggle(row); };
    view->onMenu = [this](int row, QPoint at) { openMenu(row, at); };
    view_ = view;
    view_->setParent(this);
    view_->setObjectName(QStringLiteral("fileList"));
    view_->setModel(model_);
    view_->setItemDelegate(delegate_);
    // Rows differ in height only when opened; each is sized from a look-up and
    // painted only while in view.
    view_->setUniformItemSizes(false);
    view_->setLayoutMode(QListView::SinglePass);
    // An opened row is 368 pixels high; scrolling by whole items would jump past its map in one
    // step.
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->verticalScrollBar()->setSingleStep(24);
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setFrameShape(QFrame::NoFrame);
    // The delegate paints hover effects, down to the menu button under the pointer, so the view
    // needs mouse moves without a pressed button.
    view_->setMouseTracking(true);
    view_->viewport()->setAttribute(Qt::WA_Hover);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setSpacing(0);
    view_->viewport()->setAutoFillBackground(false);
    stack_->addWidget(view_);

    spinTimer_.setInterval(40);
    connect(&spinTimer_, &QTimer::timeout, this, &FileSyncingList::spin);
    // The clock runs on for the widget's whole life; only the timer stops between uploads.
    spinClock_.start();

    // showFiles returns early while nothing is loaded, so the upload state is read separately.
    showFiles();
    showUploading();
    filesSubscription_ = files_.listen([this](const FileStateState &) { showFiles(); });
    synchronizeSubscription_ = synchronize_.listen([this](const SynchronizeState &) { showUploading(); });
}

FileSyncingList::~FileSyncingList() = default;

// While no list is loaded the model keeps its old rows, so opened entries are still known when the
// next list arrives.
void FileSyncingList::showFiles() {
    const auto *loaded = std::get_if<FileStateLoaded>(&files_.state());
    if (!loaded) {
        stack_->setCurrentIndex(0);
        return;
    }
    model_->setFiles(loaded->files);
    // Slots are found by row, so the new list must be in the model first.
    placeMapSlots();
    stack_->setCurrentIndex(loaded->files.isEmpty() ? 1 : 2);
    // The new list may have brought or taken away the row being uploaded, which decides whether
    // the spinner runs.
    showUploading();
}

void FileSyncingList::showUploading() {
    const auto *uploading = std::get_if<SynchronizeUploading>(&synchronize_.state());
    model_->setUploadingId(uploading ? uploading->file.id : std::nullopt);
    if (model_->uploadingRow() >= 0) {
        // Starting a running timer again would put off its next tick.
        if (!spinTimer_.isActive())
            spinTimer_.start();
    } else {
        spinTimer_.stop();
    }
}

// Each tick hands the delegate the new time before asking for a repaint of the mark and 2 pixels
// around it. A hidden view skips the work, but the timer keeps going, so the spinning resumes when
// it shows again.
void FileSyncingList::spin() {
    const int row = model_->uploadingRow();
    if (row < 0 || !view_->isVisible())
        return;
    delegate_->setSpinTime(spinClock_.elapsed());
    view_->viewport()->update(FileCardDelegate::markRect(view_->visualRect(model_->index(row))).adjusted(-2, -2, 2, 2));
}

void FileSyncingList::toggle(int row) {
    if (row < 0 || row >= model_->rowCount())
        return;
    const QModelIndex index = model_->index(row);
    const bool open = !model_->isExpanded(row);
    // The model ignores a file without an id, so such a row stays closed and gets no slot.
    model_->setExpanded(row, open);
    if (!open) {
        // Qt disposes of a replaced index widget itself, hence the guarded pointer; a second
        // deleteLater does no harm.
        QPointer<QWidget> slot = view_->indexWidget(index);
        view_->setIndexWidget(index, nullptr);
        if (slot)
            slot->deleteLater();
    }
    // The row's height has changed between 60 and 368 pixels, so the view must lay out its rows
    // again.
    Q_EMIT delegate_->sizeHintChanged(index);
    placeMapSlots();
}

// Can be run at any time: an entry that has its slot keeps it, and the factory is asked only for a
// missing one. The set of ids is walked in place, so the factory must not open or close entries.
void FileSyncingList::placeMapSlots() {
    // Rows that left and came back lost their slot with them.
    for (const qint64 id : model_->expandedIds()) {
        const int row = model_->rowOfId(id);
        if (row < 0)
            continue;
        const QModelIndex index = model_->index(row);
        if (!view_->indexWidget(index))
            view_->setIndexWidget(index, new FileMapSlot(id, panelFactory_ ? panelFactory_(id) : nullptr));
    }
}

void FileSyncingList::openMenu(int row, const QPoint &globalPos) {
    if (row < 0 || row >= model_->rowCount())
        return;
    const ListedFile &file = model_->files().at(row);
    const std::optional<qint64> id = file.id();
    if (!id)
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("fileEntryMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *save = menu->addAction(saveCopyText());
    save->setObjectName(QStringLiteral("saveCopyAction"));
    // popup returns at once and the list may be replaced while the menu is open, so the id and
    // name are copied instead of keeping the reference into the model.
    connect(save, &QAction::triggered, this,
            [this, id = *id, name = file.fileName()] { Q_EMIT saveCopyRequested(id, name); });
    menu->popup(globalPos);
}

} // namespace vedurix
