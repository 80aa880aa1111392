#pragma once

#include <QObject>
#include <QString>
#include <QStringView>

#include <optional>
#include <span>

namespace vedurix {

// The languages of the user interface, Swedish first: it is the base language,
// used whenever nothing else fits.
enum class AppLocale { sv, en };

// The language tag of a locale: the language code alone ("sv", "en").
QString languageTag(AppLocale locale);

// Reads a tag such as "en", "en-US", "sv_FI" or "zh-Hant-TW": its language
// code decides; anything that is neither "sv" nor "en" gives Swedish.
AppLocale parseLanguageTag(QStringView tag);

// One text of a table, named by its full key ("namespace.name").
struct TranslationEntry {
    QStringView key;
    QStringView text;
};

// The text of a full key in one table, or none.
std::optional<QString> lookupIn(std::span<const TranslationEntry> table, QStringView fullKey);

// The text of a full key in `table`, else in `base`, else the key itself.
QString textWithFallback(std::span<const TranslationEntry> table, std::span<const TranslationEntry> base,
                         QStringView fullKey);

// The Swedish texts, the base table. For "settings.forwardFailed" the stored
// text is the fixed prefix; `forwardFailed` puts the error after it.
class Translations {
public:
    static std::span<const TranslationEntry> entries();
    // The text of a full key, or none for a key the table does not hold.
    static std::optional<QString> lookup(QStringView fullKey);
    static QString forwardFailed(const QString &error);
};

// A text of the given language: English falls back to Swedish; the key itself
// for a key neither table holds, so a missing text shows up rather than vanishing.
QString appText(AppLocale locale, QStringView fullKey);

// The language the screens are built in now. Swedish until a language is set.
AppLocale currentAppLocale();

// A text of the current language: English falling back to Swedish; the key
// itself if unknown (never empty).
QString appText(QStringView fullKey);

// "settings.forwardFailed" in the current language: its prefix immediately
// followed by the error, nothing after it.
QString forwardFailedText(const QString &error);

// Tells the screens that the language changed, so they set their texts again.
// One per process, created on first use; lives on the main thread.
class TranslationProvider : public QObject {
    Q_OBJECT
public:
    static TranslationProvider &instance();
    AppLocale locale() const { return locale_; }
    // Makes `locale` current; tells the listeners only when it changed.
    void setLocale(AppLocale locale);

Q_SIGNALS:
    void localeChanged(vedurix::AppLocale locale);

private:
    TranslationProvider() = default;
    AppLocale locale_ = AppLocale::sv;
};

// Shorthand for TranslationProvider::instance().setLocale.
void setCurrentAppLocale(AppLocale locale);

} // namespace vedurix
