/*
 * Lays out the settings page: a bar with the way back, and below it a scrolling column of cards
 * for credentials, folders, switches, language and logs. The cards get the state holders they act
 * on, and a switch calls the settings cubit directly. What the cubit then reports comes back
 * through one subscription to showState(), which updates the folder cards and switches. The
 * widgets are built before texts and state are filled in, because both steps use them unchecked.
 */
#include "pages/settings/settings_page.h"

#include "common/fire_and_forget.h"
#include "features/authentication/bloc/authentication_bloc.h"
#include "features/hpr/application/file_state/file_state_cubit.h"
#include "features/hpr/application/select_folder/select_folder_cubit.h"
#include "features/hpr/presentation/forward_folder/forward_folder.h"
#include "features/hpr/presentation/left_files/left_files_note.h"
#include "features/hpr/presentation/selected_folder/selected_folder.h"
#include "features/login/bloc/login_bloc.h"
#include "features/login/view/credentials.h"
#include "features/settings/application/app_settings_cubit.h"
#include "i18n/strings.h"
#include "pages/settings/language_setting.h"
#include "pages/widgets/app_theme.h"
#include "pages/widgets/snack_bar.h"
#include "pages/widgets/toggle_switch.h"
#include "services/log_folder/log_folder.h"

#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace vedurix {
namespace {

// The layout belongs to the card, so adding the content makes it the card's child and it is
// deleted with the card.
QFrame *inCard(QWidget *content) {
    auto *card = theme::card();
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(content);
    return card;
}

// A card with a text and a switch at its far end, added to the column.
ToggleSwitch *switchCard(QBoxLayout *column, QLabel *text, const QString &objectName,
                         std::function<void(bool)> onToggle) {
    auto *card = theme::card();
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 10, 12, 10);
    row->addWidget(text, 1);
    auto *toggle = new ToggleSwitch(false);
    toggle->setObjectName(objectName);
    // With the card as context the connection ends when the card goes. The switch starts as off
    // and gets its real position from showState().
    QObject::connect(toggle, &ToggleSwitch::toggleRequested, card, std::move(onToggle));
    row->addWidget(toggle);
    column->addWidget(card);
    return toggle;
}

} // namespace

SettingsPage::SettingsPage(const SettingsPageParts &parts, QWidget *parent) : QWidget(parent), parts_(parts) {
    setObjectName(QStringLiteral("settingsPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *appBar = new QFrame;
    appBar->setObjectName(QStringLiteral("appBar"));
    // Needed for the palette's Window colour to be painted on a child widget.
    appBar->setAutoFillBackground(true);
    QPalette barColours = appBar->palette();
    barColours.setColor(QPalette::Window, QColor(0x21, 0x21, 0x21));
    appBar->setPalette(barColours);
    auto *bar = new QHBoxLayout(appBar);
    bar->setContentsMargins(8, 6, 16, 6);
    back_ = new QToolButton;
    back_->setObjectName(QStringLiteral("settingsPage_back"));
    back_->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    back_->setAutoRaise(true);
    back_->setIconSize(QSize(22, 22));
    connect(back_, &QToolButton::clicked, this, &SettingsPage::backRequested);
    // Works wherever the focus is in the window, as long as this page is visible, and takes the
    // same way out as the arrow.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &SettingsPage::backRequested);
    bar->addWidget(back_);
    title_ = new QLabel;
    title_->setObjectName(QStringLiteral("settingsPage_title"));
    QFont titleFont = title_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    title_->setFont(titleFont);
    bar->addWidget(title_, 1);
    layout->addWidget(appBar);

    scroll_ = new QScrollArea;
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Its controls take the focus and it scrolls to them; the area itself
    // would be a Tab stop that shows nothing and takes no keys worth having.
    scroll_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(scroll_, 1);
    // buildBody() also creates the headings, labels and cards that the two calls below fill in.
    scroll_->setWidget(buildBody());

    retranslate();
    // The present state is shown by hand once, so the page does not wait for the next change to
    // get its values.
    showState(parts_.settings.state());
    subscription_ = parts_.settings.listen([this](const AppSettingsState &state) { showState(state); });
}

void SettingsPage::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

// The page's own texts; its parts set theirs.
void SettingsPage::retranslate() {
    back_->setToolTip(appText(u"common.back"));
    back_->setAccessibleName(appText(u"common.back"));
    title_->setText(appText(u"app.settings"));
    credentialsHeading_->setText(appText(u"settings.credentials"));
    watchedHeading_->setText(appText(u"settings.hprPath"));
    forwardHeading_->setText(appText(u"settings.forwardPath"));
    autoSyncText_->setText(appText(u"settings.autoSync"));
    autoStartText_->setText(appText(u"settings.autoStart"));
    openLogs_->setText(appText(u"settings.openLogFolder"));
}

void SettingsPage::openLogFolder() {
    // The order counts: the folder is opened only if prepare() succeeded, and a failure of either
    // step ends in the same message. The path replaces %folder after the text is looked up, so
    // each language can place it where its sentence needs it.
    const LogFolder &logs = parts_.logFolder;
    // The system's file manager shows the folder; where none answers, the
    // path at least can be read off and typed in.
    if (!logs.prepare() || !QDesktopServices::openUrl(QUrl::fromLocalFile(logs.path())))
        showSnackBar(this, appText(u"settings.logFolderFailed")
                               .replace(QStringLiteral("%folder"), QDir::toNativeSeparators(logs.path())));
}

QWidget *SettingsPage::buildBody() {
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("settingsPage_body"));
    auto *outer = new QVBoxLayout(body);
    outer->setContentsMargins(16, 8, 16, 16);
    // An inner widget holds everything visible, so showState() can hide it while the body stays in
    // place as the scroll area's widget.
    content_ = new QWidget;
    outer->addWidget(content_);
    auto *column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    credentialsHeading_ = theme::heading(QString());
    column->addWidget(credentialsHeading_);
    column->addWidget(inCard(new Credentials(parts_.authentication, parts_.login, parts_.settings)));

    watchedHeading_ = theme::heading(QString());
    column->addWidget(watchedHeading_);
    auto *watched = new QWidget;
    auto *watchedColumn = new QVBoxLayout(watched);
    watchedColumn->setContentsMargins(0, 0, 0, 0);
    // The forward folder passed here is only the value at building time; showState() hands over
    // the current one whenever settings are loaded.
    watchedFolder_ = new SelectedFolder(parts_.watchedFolder, parts_.picker, parts_.settings.forwardFolder());
    watchedColumn->addWidget(watchedFolder_);
    watchedColumn->addWidget(new LeftFilesNote(parts_.files.leftInFolder(), watched));
    column->addWidget(inCard(watched));

    forwardHeading_ = theme::heading(QString());
    column->addWidget(forwardHeading_);
    forwardFolder_ = new ForwardFolderCard(parts_.settings.forwardFolder(), parts_.watchedFolder.folder(),
                                           parts_.files.lastForwardError(), parts_.settings, parts_.picker);
    column->addWidget(inCard(forwardFolder_));

    column->addSpacing(8);
    // The lambdas below capture this reference and not the page. It leads to the cubit itself, so
    // it stays valid after this method returns.
    AppSettingsCubit &cubit = parts_.settings;
    autoSyncText_ = new QLabel;
    autoSync_ = switchCard(column, autoSyncText_, QStringLiteral("settingsPage_autoSync"),
                           [&cubit](bool on) { fireAndForget(cubit.updateAutoSync(on)); });
    autoStartText_ = new QLabel;
    autoStart_ = switchCard(column, autoStartText_, QStringLiteral("settingsPage_autoStart"),
                            [&cubit](bool on) { fireAndForget(cubit.updateAutoStart(on)); });

    column->addWidget(new LanguageSetting(parts_.language));

    column->addSpacing(8);
    openLogs_ = theme::textButton(QString(), style()->standardIcon(QStyle::SP_DirOpenIcon));
    openLogs_->setObjectName(QStringLiteral("settingsPage_openLogFolder"));
    // Set once and left out of retranslate(), since a path reads the same in every language.
    openLogs_->setToolTip(QDir::toNativeSeparators(parts_.logFolder.path()));
    connect(openLogs_, &QPushButton::clicked, this, &SettingsPage::openLogFolder);
    column->addWidget(openLogs_, 0, Qt::AlignLeft);
    // Takes up the spare height, so that the cards stay together at the top of a tall window.
    column->addStretch(1);
    return body;
}

void SettingsPage::showState(const AppSettingsState &state) {
    // Blank until the settings first load. They load again after every
    // change; meanwhile the page goes on showing the values it has.
    const auto *loaded = std::get_if<AppSettingsLoaded>(&state);
    if (!loaded) {
        // An unset property reads as false, so the content is hidden until the first load. After
        // that the property is true, and a reload that passes through another state leaves
        // everything on screen instead of making it flicker.
        content_->setVisible(scroll_->widget()->property("loaded").toBool());
        return;
    }
    scroll_->widget()->setProperty("loaded", true);
    content_->setVisible(true);
    // Both folder cards get the same reading of the forward folder, so they cannot disagree about
    // it within one update.
    const QString forward = parts_.settings.forwardFolder();
    watchedFolder_->setHandOffFolder(forward);
    forwardFolder_->showFolders(forward, parts_.watchedFolder.folder(), parts_.files.lastForwardError());
    // The switches take their position from the loaded settings, not from the last click.
    autoSync_->setOn(loaded->settings.autoSync().value);
    autoStart_->setOn(loaded->settings.autoStart().value);
}

} // namespace vedurix
