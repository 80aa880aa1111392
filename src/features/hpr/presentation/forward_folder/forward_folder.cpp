/*
 * Lets the user choose or clear the folder that files are forwarded to, and shows the last failure
 * to forward. The card writes only to the settings, and its own display changes when showFolders
 * is called with new values. The folders and failure are kept as members so that a change of
 * language can run the same display code again. An empty forward folder means that forwarding is
 * off, and this decides which label and which button are seen.
 */
#include "features/hpr/presentation/forward_folder/forward_folder.h"

#include "common/fire_and_forget.h"
#include "features/hpr/infrastructure/forward_file/forward_file.h"
#include "features/settings/application/app_settings_cubit.h"
#include "i18n/strings.h"
#include "pages/widgets/app_theme.h"
#include "pages/widgets/confirm.h"
#include "pages/widgets/elided_label.h"
#include "pages/widgets/folder_picker.h"
#include "pages/widgets/show_instead.h"
#include "pages/widgets/snack_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <utility>

namespace vedurix {

ForwardFolderCard::ForwardFolderCard(QString forwardFolder, QString hprFolder, std::optional<QString> lastFailure,
                                     AppSettingsCubit &settings, FolderPicker &picker, QWidget *parent)
    : QWidget(parent), forwardFolder_(std::move(forwardFolder)), hprFolder_(std::move(hprFolder)),
      lastFailure_(std::move(lastFailure)), settings_(settings), picker_(picker), hint_(theme::smallText(QString())),
      off_(new QLabel), choose_(theme::filledButton(QString(), style()->standardIcon(QStyle::SP_DirOpenIcon))),
      path_(new ElidedLabel(QString())),
      clear_(theme::textButton(QString(), style()->standardIcon(QStyle::SP_LineEditClearButton))),
      column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(12, 8, 4, 8);
    hint_->setObjectName(QStringLiteral("forwardFolder_hint"));
    column_->addWidget(hint_);

    auto *row = new QHBoxLayout;
    off_->setObjectName(QStringLiteral("forwardFolder_off"));
    QPalette colours = off_->palette();
    colours.setColor(QPalette::WindowText, theme::muted());
    off_->setPalette(colours);
    row->addWidget(off_, 1);
    choose_->setObjectName(QStringLiteral("forwardFolder_choose"));
    connect(choose_, &QPushButton::clicked, this, [this] { this->choose(); });
    row->addWidget(choose_);
    path_->setObjectName(QStringLiteral("forwardFolder_path"));
    row->addWidget(path_, 1);
    clear_->setObjectName(QStringLiteral("forwardFolder_clear"));
    connect(clear_, &QPushButton::clicked, this, [this] {
        // The answer may come after the card is gone, so the callback holds the settings and not
        // the card.
        AppSettingsCubit &settings = settings_;
        confirmThen(this, QStringLiteral("forwardFolder_clearQuestion"), appText(u"settings.clearForwardQuestion"),
                    appText(u"files.clear"), [&settings] { fireAndForget(settings.updateForwardFolder(QString())); });
    });
    row->addWidget(clear_);
    column_->addLayout(row);
    // Has to come after addLayout: until then the row's widgets have no parent, and making one
    // visible would open it as a window of its own.
    retranslate();
}

void ForwardFolderCard::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void ForwardFolderCard::retranslate() {
    hint_->setText(appText(u"settings.forwardHint"));
    off_->setText(appText(u"settings.forwardOff"));
    choose_->setText(appText(u"files.chooseFolder"));
    clear_->setText(appText(u"files.clear"));
    // The failure's line is in the words of the language too.
    showFolders(forwardFolder_, hprFolder_, lastFailure_);
}

// Takes the whole state each time and can be called again with the same values. Of the two buttons
// just one is shown: choose while forwarding is off, clear once a folder is set.
void ForwardFolderCard::showFolders(const QString &forwardFolder, const QString &hprFolder,
                                    const std::optional<QString> &lastFailure) {
    forwardFolder_ = forwardFolder;
    hprFolder_ = hprFolder;
    lastFailure_ = lastFailure;
    const bool off = forwardFolder_.isEmpty();
    off_->setVisible(off);
    path_->setVisible(!off);
    path_->setFullText(forwardFolder_);
    showInstead(off ? choose_ : clear_, off ? clear_ : choose_);

    // Labels take no focus, so they can come and go without the Tab order noticing.
    if (off || !lastFailure) {
        // The pointers are set to null as the labels go, so the next failure makes new ones;
        // deleting null does nothing.
        delete std::exchange(failure_, nullptr);
        delete std::exchange(failureHint_, nullptr);
        return;
    }
    // The two labels are made and dropped together, so testing one is enough.
    if (!failure_) {
        failure_ = theme::smallText(QString());
        failure_->setObjectName(QStringLiteral("forwardFolder_failure"));
        QPalette colours = failure_->palette();
        colours.setColor(QPalette::WindowText, theme::error());
        failure_->setPalette(colours);
        column_->addWidget(failure_);
        failureHint_ = theme::smallText(QString());
        failureHint_->setObjectName(QStringLiteral("forwardFolder_failureHint"));
        column_->addWidget(failureHint_);
    }
    // Set outside the block above, so labels already there also follow a new failure or another
    // language.
    failure_->setText(forwardFailedText(*lastFailure));
    failureHint_->setText(appText(u"settings.forwardFailedHint"));
}

void ForwardFolderCard::choose() {
    // The card can be destroyed while the folder dialog is open; after that no member may be
    // touched, so this is checked before anything else is read.
    QPointer<ForwardFolderCard> self(this);
    const auto path = picker_.chooseFolder(this, folderDialogStart({forwardFolder_, hprFolder_}));
    if (!path || !self)
        return;
    // hprFolder_ is read after the dialog, so a change made meanwhile counts. Choosing that same
    // folder gives a notice and leaves the settings as they were.
    if (isSameFolder(*path, hprFolder_)) {
        showSnackBar(this, appText(u"settings.forwardSameFolder"));
        return;
    }
    // forwardFolder_ is not set here; it changes when showFolders brings the new value.
    fireAndForget(settings_.updateForwardFolder(*path));
}

} // namespace vedurix
