/*
 * Lets the user pick the app's language and remembers the choice last read from, or written to,
 * the preference.
 */
#pragma once

#include "i18n/strings.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;

namespace vedurix {

class LanguagePreference;

// The language drop-down: follow the device, Swedish or English.
class LanguageSetting : public QWidget {
    Q_OBJECT
public:
    explicit LanguageSetting(LanguagePreference &preference, QWidget *parent = nullptr);

    QComboBox *dropDown() const { return dropDown_; }
    // No value means following the device.
    std::optional<AppLocale> choice() const { return choice_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void pick(int index);

    // Not owned: it must outlive this widget, which uses it at each retranslation and pick.
    LanguagePreference &preference_;
    QLabel *title_;
    QComboBox *dropDown_;
    std::optional<AppLocale> choice_;
};

} // namespace vedurix
