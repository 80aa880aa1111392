#include "pages/settings/language_setting.h"

#include "pages/widgets/app_theme.h"
#include "services/language_preference/language_preference.h"

#include <QComboBox>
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
    return 0;
}

} // namespace

LanguageSetting::LanguageSetting(LanguagePreference &preference, QWidget *parent)
    : QWidget(parent), preference_(preference), choice_(preference.current()) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 8, 0, 0);
    auto *card = theme::card();
    auto *column = new QVBoxLayout(card);
    column->addWidget(theme::heading(appText(u"language.title")));
    dropDown_ = new QComboBox;
    dropDown_->setObjectName(QStringLiteral("languageSetting_dropDown"));
    dropDown_->addItem(appText(u"language.followDevice"));
    dropDown_->addItem(appText(u"language.swedish"));
    dropDown_->addItem(appText(u"language.english"));
    dropDown_->setCurrentIndex(indexOf(choice_));
    dropDown_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    column->addWidget(dropDown_, 0, Qt::AlignLeft);
    outer->addWidget(card);
    connect(dropDown_, &QComboBox::activated, this, [this](int index) { pick(index); });
}

void LanguageSetting::pick(int index) {
    if (index < 0 || index >= 3)
        return;
    QPointer<LanguageSetting> self(this);
    preference_.set(choices[index]);
    if (self)
        choice_ = choices[index];
}

} // namespace vedurix
