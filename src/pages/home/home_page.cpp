/*
 * Builds the home page as an app bar above a stack of four bodies, of which one shows at a time.
 * State comes in through the holders in parts_: each subscription runs a show method that reads
 * the holder's current state afresh and ignores the value it was handed. Actions go the other way,
 * as calls on the same holders that are started and not waited for, so their outcome comes back
 * through a subscription. The constructor therefore builds the widgets first, then fills in texts
 * and state, and subscribes last.
 */
#include "pages/home/home_page.h"

#include "features/map/presentation/map_view.h"

#include "common/fire_and_forget.h"
#include "features/hpr/application/file_state/file_state_cubit.h"
#include "features/hpr/application/save_copy/save_copy_cubit.h"
#include "features/hpr/application/select_folder/select_folder_cubit.h"
#include "features/hpr/presentation/file_syncing_list/file_syncing_list.h"
#include "features/hpr/presentation/status_line/status_line.h"
#include "features/settings/application/app_settings_cubit.h"
#include "features/user/view/user_status.h"
#include "i18n/strings.h"
#include "pages/widgets/app_theme.h"
#include "pages/widgets/icons.h"
#include "pages/widgets/save_file_picker.h"

#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vedurix {
namespace {
constexpr int appBarHeight = 56;
// A button is 16 larger each way, so 40 by 40, which fits in the bar's height of 56.
constexpr int appBarIconSize = 24;

// An icon alone: its tooltip is the fixed Swedish text, and screen readers get
// its name in the chosen language.
QToolButton *appBarButton(IconShape shape, const QString &toolTip, QWidget *parent) {
    auto *button = new QToolButton(parent);
    // The colour is read from the parent's palette once, here, so the parent needs its palette
    // before its buttons are made.
    button->setIcon(makeIcon(shape, parent->palette().color(QPalette::WindowText)));
    button->setIconSize(QSize(appBarIconSize, appBarIconSize));
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    button->setFixedSize(appBarIconSize + 16, appBarIconSize + 16);
    return button;
}

QLabel *centredText(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// Asks what to do with history that still holds files not uploaded.
class ClearHistoryDialog : public QDialog {
public:
    // newestShownId: the newest row of the list the question is about.
    ClearHistoryDialog(FileStateCubit &files, qint64 newestShownId, QWidget *parent) : QDialog(parent) {
        setObjectName(QStringLiteral("clearHistoryDialog"));
        setWindowTitle(appText(u"files.clearHistory"));
        // clearHistory() opens the dialog and returns at once, so nobody is left to delete it:
        // closing it has to do that.
        setAttribute(Qt::WA_DeleteOnClose);
        auto *layout = new QVBoxLayout(this);
        auto *title = new QLabel(appText(u"files.clearHistory"), this);
        QFont titleFont = title->font();
        // Scaled from the inherited size so that the title follows the application's font: 10
        // points become 13.
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
        title->setFont(titleFont);
        layout->addWidget(title);
        layout->addSpacing(8);
        layout->addWidget(new QLabel(QStringLiteral("Det finns fortfarande filer som inte är uppladdade!"), this));
        layout->addSpacing(16);

        auto *actions = new QHBoxLayout;
        actions->addStretch();
        // The theme's buttons are made without a parent. They become the dialog's children when
        // the row is added to its layout below.
        auto *deleteAll = theme::textButton(appText(u"files.deleteAll"));
        deleteAll->setObjectName(QStringLiteral("deleteAllButton"));
        auto *deleteUploaded = theme::textButton(appText(u"files.deleteUploaded"));
        deleteUploaded->setObjectName(QStringLiteral("deleteUploadedButton"));
        // Outlined: the frame Fusion draws around a plain button.
        auto *cancel = new QPushButton(appText(u"common.cancel"), this);
        cancel->setObjectName(QStringLiteral("cancelButton"));
        // Enter then falls to the choice that deletes nothing.
        cancel->setDefault(true);
        actions->addWidget(deleteAll);
        actions->addWidget(deleteUploaded);
        actions->addWidget(cancel);
        layout->addLayout(actions);

        // The deletions are started, not waited for: the list follows the intake.
        // "All" is what the user saw: a file stored meanwhile may not be
        // uploaded, and its original is deleted once it is stored.
        connect(deleteAll, &QPushButton::clicked, this, [this, &files, newestShownId] {
            // The id is captured by value because the constructor's argument is gone by the time
            // of the click. The reference leads to the cubit itself, which outlives the page and
            // with it this dialog.
            fireAndForget(files.deleteAllFiles(newestShownId));
            accept();
        });
        // No id goes along here: this choice is made by upload state, not by what the list showed.
        connect(deleteUploaded, &QPushButton::clicked, this, [this, &files] {
            fireAndForget(files.deleteSyncedFiles());
            accept();
        });
        // Accepting and rejecting both merely close the dialog; clearHistory() does not look at
        // the result.
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    }
};
} // namespace

// The argument is moved from, so the body below must use parts_ and not parts. picker_ can point
// at the system picker because systemPicker_ is declared before it in the class, and members are
// initialised in that order.
HomePage::HomePage(HomePageParts parts, QWidget *parent)
    : QWidget(parent), parts_(std::move(parts)), systemPicker_(std::make_unique<SystemSaveFilePicker>()),
      picker_(systemPicker_.get()) {
    setObjectName(QStringLiteral("homePage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildAppBar());

    // Made before the bodies, since the list and the build methods take it as their parent.
    body_ = new QStackedWidget(this);
    body_->setObjectName(QStringLiteral("homeBody"));
    fileList_ = new FileSyncingList(parts_.files, parts_.uploads, body_);
    connect(fileList_, &FileSyncingList::saveCopyRequested, this, &HomePage::saveCopy);
    // Each opening builds a fresh map panel, which reads the file again.
    fileList_->setPanelFactory([this](qint64 fileId) -> QWidget * {
        return new MapView(parts_.database, parts_.tileCache(), parts_.tileLayer, fileId, nullptr, parts_.clock);
    });
    // The order must match the Body enum: files 0, chooseFolder 1, loadingSettings 2,
    // settingsError 3. showSettingsState() turns the enum into a stack index and body() turns the
    // index back, so a body added or moved in one place only would show the wrong page.
    body_->addWidget(fileList_);
    body_->addWidget(buildChooseFolder());
    body_->addWidget(buildLoading());
    body_->addWidget(buildError());
    layout->addWidget(body_, 1);

    // Texts and current states are put in once by hand, so the page is right without waiting for a
    // change. The save-copy state gets no such call: its display is a message box, and a result
    // left from earlier would open one.
    retranslate();
    showSettingsState();
    showFileState();
    // Settings and watched folder lead to the same method because the choice of body depends on
    // both.
    settingsSubscription_ = parts_.settings.listen([this](const AppSettingsState &) { showSettingsState(); });
    folderSubscription_ = parts_.watchedFolder.listen([this](const SelectFolderState &) { showSettingsState(); });
    filesSubscription_ = parts_.files.listen([this](const FileStateState &) { showFileState(); });
    saveCopySubscription_ = parts_.saveCopy.listen([this](const SaveCopyState &) { showSaveCopyState(); });
}

// Defined here and not in the header, where SaveFilePicker is only declared: the unique_ptr needs
// the complete type to delete it.
HomePage::~HomePage() = default;

void HomePage::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

// Its other texts stay Swedish in every language; its parts set their own.
void HomePage::retranslate() {
    // Uses the title and both buttons without a null check, so buildAppBar() must have run before
    // the first call.
    title_->setText(appText(u"app.files"));
    clearHistoryButton_->setAccessibleName(appText(u"files.clearHistory"));
    settingsButton_->setAccessibleName(appText(u"app.settings"));
}

// Besides returning the bar it sets title_, clearHistoryButton_ and settingsButton_. The title
// stays empty until retranslate() fills it.
QWidget *HomePage::buildAppBar() {
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setFixedHeight(appBarHeight);
    // Without this a child widget does not paint its palette's Window colour, and the bar would
    // look like the page behind it.
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Window, QColor(0x21, 0x21, 0x21));
    bar->setPalette(barPalette);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 0, 8, 0);
    row->setSpacing(4);

    title_ = new QLabel(bar);
    title_->setObjectName(QStringLiteral("appBarTitle"));
    QFont titleFont = title_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.45);
    title_->setFont(titleFont);
    row->addWidget(title_);
    row->addSpacing(16);
    // Takes the room between the title and the buttons, cut short when the window is narrow.
    auto *status =
        new StatusLine(parts_.files, parts_.authentication, parts_.uploads, parts_.settings, parts_.clock, bar);
    row->addWidget(status, 1);

    row->addWidget(new UserStatus(parts_.authentication, bar));

    clearHistoryButton_ = appBarButton(IconShape::deleteBin, QStringLiteral("Rensa historik"), bar);
    clearHistoryButton_->setObjectName(QStringLiteral("clearHistoryButton"));
    // Hidden, it still keeps its place, so the settings button never moves.
    QSizePolicy keepPlace = clearHistoryButton_->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    clearHistoryButton_->setSizePolicy(keepPlace);
    connect(clearHistoryButton_, &QToolButton::clicked, this, &HomePage::clearHistory);
    row->addWidget(clearHistoryButton_);

    settingsButton_ = appBarButton(IconShape::settings, QStringLiteral("Inställningar"), bar);
    settingsButton_->setObjectName(QStringLiteral("settingsButton"));
    connect(settingsButton_, &QToolButton::clicked, this, &HomePage::settingsRequested);
    row->addWidget(settingsButton_);
    return bar;
}

QWidget *HomePage::buildChooseFolder() {
    auto *page = new QWidget(body_);
    page->setObjectName(QStringLiteral("chooseFolderBody"));
    auto *column = new QVBoxLayout(page);
    // Equal stretches above and below keep the text and button in the middle at any window height.
    column->addStretch();
    column->addWidget(centredText(QStringLiteral("Välj en mapp att synkronisera med"), page));
    column->addSpacing(12);
    auto *open = theme::filledButton(QStringLiteral("Inställningar"));
    open->setObjectName(QStringLiteral("openSettingsButton"));
    // Leads to the same place as the app bar's button. Once a folder is chosen there, the folder
    // subscription switches this body away.
    connect(open, &QPushButton::clicked, this, &HomePage::settingsRequested);
    column->addWidget(open, 0, Qt::AlignHCenter);
    column->addStretch();
    return page;
}

QWidget *HomePage::buildLoading() {
    auto *label = centredText(QStringLiteral("Läser in inställningar..."), body_);
    label->setObjectName(QStringLiteral("loadingSettingsBody"));
    return label;
}

// Leaves errorText_ empty; showSettingsState() fills it each time before this body is shown.
QWidget *HomePage::buildError() {
    auto *page = new QWidget(body_);
    page->setObjectName(QStringLiteral("settingsErrorBody"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(32, 16, 32, 16);
    column->addStretch();
    auto *icon = new QLabel(page);
    icon->setPixmap(makeIcon(IconShape::error, theme::error()).pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    column->addSpacing(8);
    errorText_ = centredText(QString(), page);
    errorText_->setObjectName(QStringLiteral("settingsErrorText"));
    // So the reason can be copied into a support request.
    errorText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The reason is shown letter for letter. With the format left to detection, a message holding
    // tags could be taken for rich text and lose them.
    errorText_->setTextFormat(Qt::PlainText);
    column->addWidget(errorText_);
    column->addSpacing(12);
    auto *retry = theme::filledButton(QStringLiteral("Försök igen"));
    retry->setObjectName(QStringLiteral("retryButton"));
    // Nothing is shown from here: the settings subscription picks the next body when the state
    // changes.
    connect(retry, &QPushButton::clicked, this, [this] { fireAndForget(parts_.settings.loadSettings()); });
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch();
    return page;
}

// The cast holds because the constructor always fills the stack; an empty one would give the index
// -1, which is no Body.
HomePage::Body HomePage::body() const { return Body(body_->currentIndex()); }

// Picks the body in a fixed order: loaded settings win, then a load error, then the waiting text.
// With settings loaded and an empty folder, next is chooseFolder and the stack goes to index 1;
// once the folder is set the same path gives files, index 0.
void HomePage::showSettingsState() {
    const AppSettingsCubit &settings = parts_.settings;
    Body next;
    // Which folder is watched is the selection's to say; the settings only
    // have to be loaded for the page to leave its waiting text.
    if (std::holds_alternative<AppSettingsLoaded>(settings.state()))
        next = parts_.watchedFolder.folder().isEmpty() ? Body::chooseFolder : Body::files;
    else if (settings.loadError())
        next = Body::settingsError;
    else
        next = Body::loadingSettings;
    // Reading the optional is allowed only in this branch, which was reached because loadError()
    // held a value. The text goes in before the switch, so an older reason is never seen.
    if (next == Body::settingsError)
        errorText_->setText(*settings.loadError());
    body_->setCurrentIndex(int(next));
}

void HomePage::showFileState() {
    // Goes by whether a list is loaded, not by its length: with a loaded but empty list the button
    // still shows.
    clearHistoryButton_->setVisible(std::holds_alternative<FileStateLoaded>(parts_.files.state()));
}

void HomePage::clearHistory() {
    FileStateCubit &files = parts_.files;
    // The pointer leads into the cubit's own state, so it is used only before a deletion is
    // started, and the dialog gets an id instead of the list. The check is needed although the
    // button hides without a list, since the method is public.
    const auto *loaded = std::get_if<FileStateLoaded>(&files.state());
    if (!loaded)
        return;
    // Also true for an empty list, which therefore never brings up the question.
    const bool allUploaded = std::all_of(loaded->files.cbegin(), loaded->files.cend(),
                                         [](const ListedFile &file) { return file.dbSyncedAtMsecs().has_value(); });
    // The list may be older than the table: a file stored since is not in it
    // and must not go with the others. Deleting the uploaded ones gives the
    // same result for the files shown and spares any newer one.
    if (allUploaded) {
        fireAndForget(files.deleteSyncedFiles());
        return;
    }
    // The upper bound for "delete all". Rows with ids 4, 9 and 7 give 9, so a file stored as 10
    // while the dialog is open lies beyond it; this counts on later rows getting larger ids. An
    // entry without an id counts as 0 and never raises the bound.
    qint64 newestShownId = 0;
    for (const ListedFile &file : loaded->files)
        newestShownId = std::max(newestShownId, file.id().value_or(0));
    auto *dialog = new ClearHistoryDialog(files, newestShownId, this);
    // Blocks this window only and returns at once, so state changes go on reaching the page while
    // the question stands.
    dialog->open();
}

void HomePage::saveCopy(qint64 fileId, const QString &fileName) {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The dialog starts in the documents folder with the file's own name filled in. The two
    // filters are joined by ";;", the way Qt's file dialogs take them.
    const std::optional<QString> destination =
        picker_->chooseSaveFile(this, appText(u"files.saveCopy"), QDir(documents).filePath(fileName),
                                appText(u"files.hprFilter") + QStringLiteral(";;") + appText(u"files.allFilesFilter"));
    if (!destination || destination->isEmpty())
        return; // cancelled
    // The outcome, good or bad, is reported by showSaveCopyState().
    fireAndForget(parts_.saveCopy.saveCopy(fileId, *destination));
}

void HomePage::showSaveCopyState() {
    const SaveCopyState &state = parts_.saveCopy.state();
    // Made before the state is looked at, because both outcomes share the set-up. The branch for
    // an unfinished copy has to delete it again.
    auto *box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("saveCopyMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(appText(u"files.saveCopy"));
    if (const auto *saved = std::get_if<SaveCopySaved>(&state)) {
        box->setIcon(QMessageBox::Information);
        box->setText(appText(u"files.saveCopyDone"));
        box->setInformativeText(QDir::toNativeSeparators(saved->destination));
    } else if (const auto *failed = std::get_if<SaveCopyFailed>(&state)) {
        box->setIcon(failed->reason == SaveCopyFailure::damaged ? QMessageBox::Critical : QMessageBox::Warning);
        switch (failed->reason) {
        case SaveCopyFailure::damaged:
            box->setText(appText(u"files.saveCopyDamaged"));
            box->setInformativeText(failed->fileName);
            // A non-empty detail makes the message box add a button that unfolds it; the main text
            // stays readable without it.
            box->setDetailedText(failed->detail);
            break;
        case SaveCopyFailure::unavailable:
            box->setText(appText(u"files.saveCopyUnavailable"));
            box->setInformativeText(failed->fileName);
            break;
        case SaveCopyFailure::failed:
            // Nothing is put between the two, so the translated text has to end with its own colon
            // or space.
            box->setText(appText(u"files.saveCopyFailed") + failed->detail);
            box->setInformativeText(QDir::toNativeSeparators(failed->destination));
            break;
        }
    } else {
        // Never shown, so it is never closed either, and deletion on close would not happen.
        delete box;
        return; // still saving
    }
    // A path kept on one line: wrapped, it breaks after the drive's colon.
    if (auto *path = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
        // The label is found by the object name Qt gives it internally and exists only once an
        // informative text is set. Should the name not match, the box still opens, with its text
        // wrapped as usual.
        path->setWordWrap(false);
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The box's own width limit would cut a long path's end off.
        path->setMinimumWidth(path->fontMetrics().horizontalAdvance(path->text()) + 2);
    }
    box->open();
}

} // namespace vedurix
