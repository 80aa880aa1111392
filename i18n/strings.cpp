/*
 * Holds the Swedish texts and looks up texts by key, in Swedish or English. A request goes from
 * appText to textWithFallback, which searches the table of the chosen language, then the Swedish
 * one, and ends with the key itself. The shared state is the locale kept in TranslationProvider:
 * the calls that take no locale read it each time they run, and a change is announced by a signal.
 * Texts are handed out as stored, so placeholders such as %count are still in them for the caller
 * to fill in.
 */
#include "i18n/strings.h"

#include "i18n/strings_en.h"

#include <algorithm>
#include <array>

namespace vedurix {
namespace {

// Keys and texts are views of string literals, which live as long as the program, so the table can
// be built at compile time and copies no characters. The order of entries does not matter, but
// keys must be unique: a search takes the first match and a second entry with the same key would
// never be reached. Texts ending in a colon and a blank are prefixes, and the blank is what
// separates them from the words put after them. Keep "settings.forwardFailed", which is read
// without a check.
constexpr std::array swedish{
    TranslationEntry{u"app.files", u"Filer"},
    TranslationEntry{u"app.settings", u"Inställningar"},
    TranslationEntry{u"files.upload", u"Ladda upp fil"},
    TranslationEntry{u"files.clearHistory", u"Rensa historik"},
    TranslationEntry{u"files.clear", u"Rensa"},
    TranslationEntry{u"files.chooseFolder", u"Välj mapp"},
    TranslationEntry{u"files.deleteAll", u"Ta bort alla"},
    TranslationEntry{u"files.deleteUploaded", u"Ta bort uppladdade"},
    TranslationEntry{u"files.saveCopy", u"Spara kopia…"},
    TranslationEntry{u"files.saveCopyDone", u"Kopian är sparad."},
    TranslationEntry{u"files.saveCopyDamaged",
                     u"Filen i databasen är skadad: kontrollsumman stämmer inte. Ingen kopia sparades."},
    TranslationEntry{u"files.saveCopyFailed", u"Kunde inte spara kopian: "},
    TranslationEntry{u"files.saveCopyUnavailable",
                     u"Filens innehåll finns inte längre sparat här: det rensas 14 dagar efter uppladdningen."},
    TranslationEntry{u"files.hprFilter", u"HPR-filer (*.hpr)"},
    TranslationEntry{u"files.allFilesFilter", u"Alla filer (*)"},
    TranslationEntry{u"files.clearWatchedQuestion", u"Sluta läsa in hpr-filer från den här mappen?"},
    TranslationEntry{u"common.cancel", u"Avbryt"},
    TranslationEntry{u"common.back", u"Tillbaka"},
    TranslationEntry{u"login.username", u"Användarnamn"},
    TranslationEntry{u"login.password", u"Lösenord"},
    TranslationEntry{u"login.signIn", u"Logga in"},
    TranslationEntry{u"login.signOut", u"Logga ut"},
    TranslationEntry{u"login.failed", u"Inloggningen misslyckades"},
    TranslationEntry{u"login.wrongCredentials", u"Fel användarnamn eller lösenord"},
    TranslationEntry{u"login.noConnection", u"Ingen anslutning till servern"},
    TranslationEntry{u"status.allUploaded", u"Alla filer är uppladdade"},
    TranslationEntry{u"status.waitingOne", u"1 fil väntar på uppladdning"},
    TranslationEntry{u"status.waiting", u"%count filer väntar på uppladdning"},
    TranslationEntry{u"status.noConnection", u"ingen anslutning till servern"},
    TranslationEntry{u"status.signedOut", u"utloggad"},
    TranslationEntry{u"status.signInFailed", u"inloggningen misslyckades"},
    TranslationEntry{u"status.autoSyncOff", u"automatisk sändning är avstängd"},
    TranslationEntry{u"status.uploadRefused", u"servern nekade uppladdningen"},
    TranslationEntry{u"status.serverError", u"fel hos servern"},
    TranslationEntry{u"status.nextTry", u"nytt försök %time"},
    TranslationEntry{u"status.lastUpload", u"senaste uppladdning %time"},
    TranslationEntry{u"status.leftOne", u"1 fil ligger kvar i %folder"},
    TranslationEntry{u"status.left", u"%count filer ligger kvar i %folder"},
    TranslationEntry{u"status.notRemoved", u"kan inte tas bort: %reason"},
    TranslationEntry{u"status.notHandedOff", u"kunde inte skickas vidare: %reason"},
    TranslationEntry{u"settings.credentials", u"Användarnamn och lösenord"},
    TranslationEntry{u"settings.hprPath", u"Sökväg för att skicka hpr-filer"},
    TranslationEntry{u"settings.forwardPath", u"Skicka vidare en kopia till en annan mapp"},
    TranslationEntry{u"settings.forwardHint",
                     u"För skördare som bara kan skriva till en mapp. Alla filer som hamnar här flyttas vidare till "
                     u"mappen du väljer, åt ett annat program. Hpr-filerna laddas upp som vanligt först."},
    TranslationEntry{u"settings.forwardOff", u"Ingen mapp vald - ingen kopia skickas vidare"},
    TranslationEntry{u"settings.forwardSameFolder", u"Välj en annan mapp än den som läses in"},
    TranslationEntry{u"settings.clearForwardQuestion", u"Sluta skicka vidare filer till den här mappen?"},
    TranslationEntry{u"settings.forwardFailed", u"Kunde inte skicka vidare: "},
    TranslationEntry{u"settings.forwardFailedHint", u"Filen ligger kvar hos skördaren och försöket görs om."},
    TranslationEntry{u"settings.autoSync", u"Skicka filer automatiskt"},
    TranslationEntry{u"settings.autoStart", u"Starta automatiskt när windows startar"},
    TranslationEntry{u"settings.openLogFolder", u"Öppna loggmappen"},
    TranslationEntry{u"settings.logFolderFailed", u"Kunde inte öppna loggmappen: %folder"},
    TranslationEntry{u"map.zoomIn", u"Zooma in"},
    TranslationEntry{u"map.zoomOut", u"Zooma ut"},
    TranslationEntry{u"map.fit", u"Visa hela körningen"},
    TranslationEntry{u"language.title", u"Språk"},
    TranslationEntry{u"language.followDevice", u"Följ enheten"},
    TranslationEntry{u"language.swedish", u"Svenska"},
    TranslationEntry{u"language.english", u"Engelska"},
    TranslationEntry{u"appVersion.title", u"Den här versionen är för gammal"},
    TranslationEntry{u"appVersion.body",
                     u"Plattformen stöder inte längre så här gamla versioner. Installera den senaste - tills dess "
                     u"kan vissa saker sluta fungera som de ska."},
    TranslationEntry{u"appVersion.details", u"Version %build, äldsta som stöds %minimum"},
    TranslationEntry{u"appVersion.dismiss", u"Dölj"},
    TranslationEntry{u"appVersion.updateTitle", u"En nyare version är hämtad"},
    TranslationEntry{u"appVersion.updateBody",
                     u"Den är redan nedladdad. Installationen stänger programmet och startar det igen när den är "
                     u"klar."},
    TranslationEntry{u"appVersion.install", u"Installera nu"},
    TranslationEntry{u"appVersion.failedTitle", u"Uppdateringen gick inte igenom"},
    TranslationEntry{u"appVersion.failedBody",
                     u"Version %release kunde inte installeras, så den här versionen körs vidare. Felet har "
                     u"rapporterats."},
    TranslationEntry{u"appVersion.rolledBackBody",
                     u"Version %release startade inte som den skulle, så den här versionen startades igen. Den "
                     u"erbjuds inte igen, och felet har rapporterats."},
};

} // namespace

// Searches from the front and compares the whole key, with case: "app.files" matches, "App.files"
// and "files" do not.
std::optional<QString> lookupIn(std::span<const TranslationEntry> table, QStringView fullKey) {
    auto found = std::find_if(table.begin(), table.end(),
                              [fullKey](const TranslationEntry &entry) { return entry.key == fullKey; });
    // None means that the key is absent. An entry with an empty text would still count as found
    // and give an empty string.
    if (found == table.end())
        return std::nullopt;
    // Copies the characters, so the result does not depend on the table it came from.
    return found->text.toString();
}

// Every locale other than English takes the Swedish tag, so a language added to AppLocale needs a
// branch of its own here.
QString languageTag(AppLocale locale) {
    return locale == AppLocale::en ? QStringLiteral("en") : QStringLiteral("sv");
}

// Compares the language code as a whole: "en-US" is cut at index 2 and gives English, while "eng"
// has no separator, stays three letters long and gives Swedish. An empty tag leaves an empty code,
// which gives Swedish too.
AppLocale parseLanguageTag(QStringView tag) {
    // The language code is everything before the first separator; script and
    // region after it do not change the language.
    qsizetype end = 0;
    // The size is tested first, so a tag without a separator ends the loop at its end instead of
    // being read past it.
    while (end < tag.size() && tag[end] != u'-' && tag[end] != u'_')
        ++end;
    // Trimmed after the cut, so blanks around the code do not matter: " en -US" still gives "en".
    QStringView code = tag.first(end).trimmed();
    if (code.compare(u"en", Qt::CaseInsensitive) == 0)
        return AppLocale::en;
    // "sv" needs no test of its own, as it ends here together with the unknown codes.
    return AppLocale::sv;
}

// The span points into the static table and stays valid for the whole run.
std::span<const TranslationEntry> Translations::entries() { return swedish; }

// Searches the Swedish table alone and leaves the choice of a substitute to the caller.
std::optional<QString> Translations::lookup(QStringView fullKey) { return lookupIn(swedish, fullKey); }

// The lookup is dereferenced unchecked, which holds as long as the table above has this key.
QString Translations::forwardFailed(const QString &error) {
    return *lookup(u"settings.forwardFailed") + error;
}

// The order of the two searches is what gives `table` precedence. Only a missing key moves on to
// `base`; an empty text in `table` would be returned as it is.
QString textWithFallback(std::span<const TranslationEntry> table, std::span<const TranslationEntry> base,
                         QStringView fullKey) {
    if (auto text = lookupIn(table, fullKey))
        return *text;
    if (auto text = lookupIn(base, fullKey))
        return *text;
    return fullKey.toString();
}

// Swedish serves as both table and base, so for a Swedish request with an unknown key the second
// search repeats the first and the key comes back. For "map.fit" English gives "Show the whole
// path" from its own table, without reaching the base.
QString appText(AppLocale locale, QStringView fullKey) {
    return textWithFallback(locale == AppLocale::en ? TranslationsEn::entries() : Translations::entries(),
                            Translations::entries(), fullKey);
}

// Created once and never deleted, so it is still there for code that runs while the program's
// static objects are being destroyed.
TranslationProvider &TranslationProvider::instance() {
    static TranslationProvider *provider = new TranslationProvider;
    return *provider;
}

// Setting the current locale again returns before the signal, so listeners do not rebuild their
// texts for nothing.
void TranslationProvider::setLocale(AppLocale locale) {
    if (locale == locale_)
        return;
    // Stored before the signal goes out: a directly connected listener that calls appText must
    // already get the new language.
    locale_ = locale;
    Q_EMIT localeChanged(locale);
}

AppLocale currentAppLocale() { return TranslationProvider::instance().locale(); }

void setCurrentAppLocale(AppLocale locale) { TranslationProvider::instance().setLocale(locale); }

// Reads the locale at each call. A string fetched earlier keeps its old language until it is
// fetched again.
QString appText(QStringView fullKey) { return appText(currentAppLocale(), fullKey); }

// Goes straight to the class of the current language, without the fallback of appText, so both
// tables must hold the prefix.
QString forwardFailedText(const QString &error) {
    return currentAppLocale() == AppLocale::en ? TranslationsEn::forwardFailed(error)
                                               : Translations::forwardFailed(error);
}

} // namespace vedurix
