#include "features/hpr/presentation/left_files/left_files_note.h"

#include "i18n/strings.h"
#include "pages/widgets/app_theme.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>

namespace vedurix {

QString leftInFolderSummary(const LeftInFolder &left) {
    if (left.files.isEmpty())
        return {};
    const QString count =
        left.files.size() == 1
            ? appText(u"status.leftOne")
            : appText(u"status.left").replace(QStringLiteral("%count"), QString::number(left.files.size()));
    // The folder last: a folder's name may hold anything, "%count" too.
    return QString(count).replace(QStringLiteral("%folder"), QDir::toNativeSeparators(left.folder));
}

QString leftFileReason(const LeftFile &file) {
    const QString text =
        file.reason == LeftReason::notRemoved ? appText(u"status.notRemoved") : appText(u"status.notHandedOff");
    return QString(text).replace(QStringLiteral("%reason"), file.detail);
}

LeftFilesNote::LeftFilesNote(LeftInFolderHolder &left, QWidget *parent) : QWidget(parent), left_(left) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 4, 4, 4);
    column->setSpacing(2);
    summary_ = theme::smallText(QString());
    summary_->setObjectName(QStringLiteral("leftFiles_summary"));
    QPalette colours = summary_->palette();
    colours.setColor(QPalette::WindowText, theme::error());
    summary_->setPalette(colours);
    files_ = theme::smallText(QString());
    files_->setObjectName(QStringLiteral("leftFiles_files"));
    files_->setTextFormat(Qt::PlainText);
    // So a name or a reason can be copied into a support request.
    files_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(summary_);
    column->addWidget(files_);
    showState(left_.state());
    subscription_ = left_.listen([this](const LeftInFolder &state) { showState(state); });
}

void LeftFilesNote::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        showState(left_.state());
}

void LeftFilesNote::showState(const LeftInFolder &left) {
    setVisible(!left.files.isEmpty());
    summary_->setText(leftInFolderSummary(left));
    QStringList lines;
    for (const LeftFile &file : left.files.first(std::min<qsizetype>(left.files.size(), mostListed)))
        lines.append(QFileInfo(file.path).fileName() + QStringLiteral(" – ") + leftFileReason(file));
    if (left.files.size() > mostListed)
        lines.append(QStringLiteral("…"));
    files_->setText(lines.join(QLatin1Char('\n')));
}

} // namespace vedurix
