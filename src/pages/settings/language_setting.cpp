/*
 * Shows the language choice and passes a pick on to the language preference. Positions 0 to 2 of
 * the drop-down are indexes into one table, and the texts are written in that same order. A
 * language change reaches retranslate(), which renews the texts and selects the stored choice
 * again.
 */
#include "pages/settings/language_setting.h"

#include "pages/widgets/app_theme.h"
#include "services/language_preference/language_preference.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace vedurix {
namespace {

// The entries in their order, with the choice each stands for.
const std::optional<AppLocale> choices[] = {std::nullopt, AppLocale::sv, AppLocale::en};

int indexOf(std::optional<AppLocale> choice) {
    for (int i = 0; i < 3; ++i)
        if (choices[i] == choice)
            return i;
    // A choice missing from the table shows as following the device.
    return 0;
}

} // namespace

LanguageSetting::LanguageSetting(LanguagePreference &preference, QWidget *parent)
    : QWidget(parent), preference_(preference) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 8, 0, 0);
    auto *card = theme::card();
    auto *column = new QVBoxLayout(card);
    title_ = theme::heading(QString());
    column->addWidget(title_);
    dropDown_ = new QComboBox;
    dropDown_->setObjectName(QStringLiteral("languageSetting_dropDown"));
    // Empty for now: retranslate() only renames entries, so they must exist first.
    for (int i = 0; i < 3; ++i)
        dropDown_->addItem(QString());
    dropDown_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    column->addWidget(dropDown_, 0, Qt::AlignLeft);
    outer->addWidget(card);
    // activated is sent for the user's picks only, so setCurrentIndex() in retranslate() does not
    // come back as one.
    connect(dropDown_, &QComboBox::activated, this, [this](int index) { pick(index); });
    retranslate();
}

void LanguageSetting::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void LanguageSetting::retranslate() {
    title_->setText(appText(u"language.title"));
    dropDown_->setItemText(0, appText(u"language.followDevice"));
    dropDown_->setItemText(1, appText(u"language.swedish"));
    dropDown_->setItemText(2, appText(u"language.english"));
    // The stored choice, wherever the change was made.
    choice_ = preference_.current();
    dropDown_->setCurrentIndex(indexOf(choice_));
}

void LanguageSetting::pick(int index) {
    if (index < 0 || index >= 3)
        return;
    // If set() leads to this widget being deleted, choice_ must not be written.
    QPointer<LanguageSetting> self(this);
    preference_.set(choices[index]);
    if (self)
        choice_ = choices[index];
}

} // namespace vedurix
