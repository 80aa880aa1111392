/*
 * Checks the Swedish and English text tables against each other, then the lookups built on them:
 * by table, by given language, with fallback and by current language. Swedish is the base: it is
 * also the answer for a language tag the program has no texts for. The current language is shared
 * by the whole process, so the test that switches it first sets its own starting point and leaves
 * Swedish behind.
 */
#include "app_version_strings.h"
#include "i18n/strings.h"
#include "i18n/strings_en.h"

#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vedurix {
namespace {

// Collects a table's keys and reports duplicates on the way, since a set would silently swallow
// the second one. EXPECT is used because ASSERT cannot return from a function that gives back a
// value.
QSet<QString> keysOf(std::span<const TranslationEntry> table) {
    QSet<QString> keys;
    for (const auto &entry : table) {
        EXPECT_FALSE(keys.contains(entry.key.toString())) << "twice: " << entry.key.toString().toStdString();
        keys.insert(entry.key.toString());
    }
    return keys;
}

TEST(Translations, BothTablesHoldEveryKeyWithAText) {
    QSet<QString> swedish = keysOf(Translations::entries());
    QSet<QString> english = keysOf(TranslationsEn::entries());
    // Equal sets mean a key added to one table must be added to the other as well.
    EXPECT_EQ(swedish, english);
    const QStringList namespaces{"app",      "files",      "common", "login", "settings",
                                 "language", "appVersion", "status", "map"};
    for (const auto &key : swedish) {
        // The part before the first dot is the namespace: "files.saveCopy" gives "files". A key in
        // a new namespace needs that name in the list above.
        EXPECT_TRUE(namespaces.contains(key.section('.', 0, 0))) << key.toStdString();
        // value_or makes a missing key and an empty text fail alike.
        EXPECT_FALSE(Translations::lookup(key).value_or(QString()).isEmpty()) << key.toStdString();
        EXPECT_FALSE(TranslationsEn::lookup(key).value_or(QString()).isEmpty()) << key.toStdString();
    }
    // The keys other parts of the program ask for by name.
    for (const char *key : {"app.files", "app.settings", "files.saveCopy", "files.saveCopyDone",
                            "files.saveCopyDamaged", "files.saveCopyFailed", "files.saveCopyUnavailable",
                            "settings.forwardFailed", "appVersion.install"})
        EXPECT_TRUE(swedish.contains(QString::fromLatin1(key))) << key;
    // Adding or removing a key means changing this number; one count covers both tables, as their
    // key sets were found equal above.
    EXPECT_EQ(swedish.size(), 70);
}

// The lookup hands out %build and %minimum as they stand in the table, with nothing filled in.
TEST(Translations, TextsAreTheLanguagesOwn) {
    struct Case {
        const char16_t *key, *english, *swedish;
    };
    const Case cases[] = {
        {u"app.settings", u"Settings", u"Inställningar"},
        {u"settings.autoStart", u"Start automatically with Windows", u"Starta automatiskt när windows startar"},
        {u"appVersion.details", u"Build %build, oldest supported %minimum",
         u"Version %build, äldsta som stöds %minimum"},
        {u"files.saveCopy", u"Save a copy…", u"Spara kopia…"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TranslationsEn::lookup(c.key), QString::fromUtf16(c.english));
        EXPECT_EQ(Translations::lookup(c.key), QString::fromUtf16(c.swedish));
    }
}

TEST(Translations, ForwardFailedPutsTheErrorRightAfterThePrefix) {
    EXPECT_EQ(Translations::forwardFailed("disk full"), "Kunde inte skicka vidare: disk full");
    EXPECT_EQ(TranslationsEn::forwardFailed("disk full"), "Could not pass it on: disk full");
    // An empty error still leaves the prefix with its colon and trailing space.
    EXPECT_EQ(Translations::forwardFailed(""), "Kunde inte skicka vidare: ");
    EXPECT_EQ(TranslationsEn::forwardFailed(""), "Could not pass it on: ");
}

TEST(Translations, UnknownKeysGiveNoneAndTheKeyThroughAppText) {
    EXPECT_FALSE(TranslationsEn::lookup(u"files.nothing").has_value());
    EXPECT_FALSE(Translations::lookup(u"files.nothing").has_value());
    // A namespace alone is no key: the lookup matches whole keys, not their beginnings.
    EXPECT_FALSE(TranslationsEn::lookup(u"files").has_value());
    EXPECT_EQ(appText(AppLocale::en, u"files.nothing"), "files.nothing");
}

// The partial table is asked first, then the base, and last the key itself is returned: "a.two" is
// missing from the partial table and so comes out in Swedish.
TEST(Translations, AMissingTextFallsBackToTheBaseTable) {
    const TranslationEntry base[] = {{u"a.one", u"ett"}, {u"a.two", u"två"}};
    const TranslationEntry partial[] = {{u"a.one", u"one"}};
    EXPECT_EQ(textWithFallback(partial, base, u"a.one"), "one");
    EXPECT_EQ(textWithFallback(partial, base, u"a.two"), "två");
    EXPECT_EQ(textWithFallback(partial, base, u"a.three"), "a.three");
}

TEST(Translations, CurrentLanguageDecidesAppTextAndTellsListeners) {
    QSignalSpy changed(&TranslationProvider::instance(), &TranslationProvider::localeChanged);
    setCurrentAppLocale(AppLocale::sv);
    // The line above may or may not send a signal, depending on the language an earlier test left,
    // so counting starts from zero here.
    changed.clear();
    EXPECT_EQ(appText(u"language.title"), "Språk");
    setCurrentAppLocale(AppLocale::en);
    EXPECT_EQ(currentAppLocale(), AppLocale::en);
    EXPECT_EQ(appText(u"language.title"), "Language");
    EXPECT_EQ(forwardFailedText("x"), "Could not pass it on: x");
    // Setting the language that is already current sends no signal, so the count stays at 1.
    setCurrentAppLocale(AppLocale::en);
    EXPECT_EQ(changed.size(), 1);
    setCurrentAppLocale(AppLocale::sv);
    EXPECT_EQ(forwardFailedText("x"), "Kunde inte skicka vidare: x");
    EXPECT_EQ(changed.size(), 2);
}

// The code before the first "-" or "_" decides, whatever its case, and it must match in full:
// "en_GB" and "EN" are English, while "eng" falls back to Swedish. So does "-en", whose code is
// empty.
TEST(Translations, LanguageTagsReadTheirLanguageCode) {
    struct Case {
        const char *tag;
        AppLocale expected;
    };
    const Case cases[] = {{"en", AppLocale::en},    {"en-US", AppLocale::en},   {"en_GB", AppLocale::en},
                          {"sv", AppLocale::sv},    {"sv-FI", AppLocale::sv},   {"de", AppLocale::sv},
                          {"", AppLocale::sv},      {"-en", AppLocale::sv},     {"EN", AppLocale::en},
                          {"eng", AppLocale::sv},   {"en-Latn-US", AppLocale::en}};
    for (const auto &c : cases)
        EXPECT_EQ(parseLanguageTag(QString::fromLatin1(c.tag)), c.expected) << c.tag;
    EXPECT_EQ(languageTag(AppLocale::sv), "sv");
    EXPECT_EQ(languageTag(AppLocale::en), "en");
}

// The language is passed in, so these texts are checked without touching the current one.
TEST(Translations, AppVersionStringsFollowTheLanguage) {
    const AppVersionStrings english = AppVersionStrings::inLanguage(AppLocale::en);
    EXPECT_EQ(english.title, "This version is out of date");
    EXPECT_EQ(english.install, "Install now");
    EXPECT_EQ(english.updateBody,
              "It has already been downloaded. Installing closes this application and starts it again when it is done.");
    const AppVersionStrings swedish = AppVersionStrings::inLanguage(AppLocale::sv);
    EXPECT_EQ(swedish.title, "Den här versionen är för gammal");
    EXPECT_EQ(swedish.dismiss, "Dölj");
    EXPECT_EQ(swedish.updateBody,
              "Den är redan nedladdad. Installationen stänger programmet och startar det igen när den är klar.");
}

} // namespace
} // namespace vedurix
