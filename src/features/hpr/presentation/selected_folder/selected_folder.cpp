#include "features/hpr/presentation/selected_folder/selected_folder.h"

#include "features/hpr/application/select_folder/select_folder_cubit.h"
#include "features/hpr/infrastructure/forward_file/forward_file.h"
#include "i18n/strings.h"
#include "pages/widgets/app_theme.h"
#include "pages/widgets/confirm.h"
#include "pages/widgets/elided_label.h"
#include "pages/widgets/folder_picker.h"
#include "pages/widgets/show_instead.h"
#include "pages/widgets/snack_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

namespace vedurix {

SelectedFolder::SelectedFolder(SelectFolderCubit &folder, FolderPicker &picker, QString handOffFolder, QWidget *parent)
    : QWidget(parent), folder_(folder), picker_(picker), handOffFolder_(std::move(handOffFolder)),
      path_(new ElidedLabel(QString())),
      clear_(theme::textButton(QString(), style()->standardIcon(QStyle::SP_LineEditClearButton))),
      choose_(theme::filledButton(QString(), style()->standardIcon(QStyle::SP_DirOpenIcon))) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 4, 4);
    path_->setObjectName(QStringLiteral("selectedFolder_path"));
    row->addWidget(path_, 1);
    clear_->setObjectName(QStringLiteral("selectedFolder_clear"));
    // Asked first: a stray key on a focused button must not stop the intake.
    connect(clear_, &QPushButton::clicked, this, [this] {
        confirmThen(this, QStringLiteral("selectedFolder_clearQuestion"), appText(u"files.clearWatchedQuestion"),
                    appText(u"files.clear"), [this] { folder_.selectFolder(QString()); });
    });
    row->addWidget(clear_);
    choose_->setObjectName(QStringLiteral("selectedFolder_choose"));
    connect(choose_, &QPushButton::clicked, this, [this] { this->choose(); });
    row->addWidget(choose_);
    retranslate();
    showState(folder_.state());
    subscription_ = folder_.listen([this](const SelectFolderState &state) { showState(state); });
}

void SelectedFolder::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void SelectedFolder::retranslate() {
    clear_->setText(appText(u"files.clear"));
    choose_->setText(appText(u"files.chooseFolder"));
}

void SelectedFolder::showState(const SelectFolderState &state) {
    const auto *selected = std::get_if<FolderSelected>(&state);
    const QString path = selected ? selected->path : QString();
    path_->setFullText(path);
    showInstead(path.isEmpty() ? choose_ : clear_, path.isEmpty() ? clear_ : choose_);
}

void SelectedFolder::choose() {
    QPointer<SelectedFolder> self(this);
    const auto path = picker_.chooseFolder(this, folderDialogStart({folder_.folder(), handOffFolder_}));
    if (!path || !self)
        return;
    if (isSameFolder(*path, handOffFolder_)) {
        showSnackBar(this, appText(u"settings.forwardSameFolder"));
        return;
    }
    folder_.selectFolder(*path);
}

} // namespace vedurix
