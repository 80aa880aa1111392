#include "pages/widgets/confirm.h"

#include "build_settings.h"
#include "i18n/strings.h"

#include <QMessageBox>
#include <QPushButton>

namespace vedurix {

void confirmThen(QWidget *parent, const QString &objectName, const QString &question, const QString &confirmText,
                 std::function<void()> onConfirmed) {
    auto *box = new QMessageBox(parent);
    box->setObjectName(objectName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Question);
    // Otherwise titled with the executable's name.
    box->setWindowTitle(QString::fromUtf8(build::programTitle));
    box->setText(question);
    QPushButton *confirm = box->addButton(confirmText, QMessageBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    QPushButton *cancel = box->addButton(appText(u"common.cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [confirm, onConfirmed = std::move(onConfirmed)](auto *button) {
                         if (button == confirm)
                             onConfirmed();
                     });
    box->open();
}

} // namespace vedurix
