/*
 * Holds the English texts and gives them out as a whole table, by single key, or as the finished
 * message for a failed hand-over. The search itself is lookupIn, shared with the Swedish table, so
 * both languages match keys by the same rules. No fallback happens here: appText takes the table
 * from entries() and passes it on with the Swedish one as base. The table is constant, and nothing
 * here depends on the current locale.
 */
#include "i18n/strings_en.h"

#include <array>

namespace vedurix {

namespace {

// Keys must be spelled exactly as in the Swedish table, since a differing key is simply not found
// and the Swedish text appears among the English ones. Placeholders such as %count, %folder and
// %release are part of what callers rely on and carry the same names in both tables; only their
// place in the sentence may differ. As in the Swedish table, a text that takes an error after it
// ends in a colon and a blank, and adjacent literals are joined into one text, so the blank
// between two pieces has to stand inside one of them.
constexpr std::array english{
    TranslationEntry{u"app.files", u"Files"},
    TranslationEntry{u"app.settings", u"Settings"},
    TranslationEntry{u"files.upload", u"Upload file"},
    TranslationEntry{u"files.clearHistory", u"Clear history"},
    TranslationEntry{u"files.clear", u"Clear"},
    TranslationEntry{u"files.chooseFolder", u"Choose folder"},
    TranslationEntry{u"files.deleteAll", u"Delete all"},
    TranslationEntry{u"files.deleteUploaded", u"Delete uploaded"},
    TranslationEntry{u"files.saveCopy", u"Save a copy…"},
    TranslationEntry{u"files.saveCopyDone", u"The copy is saved."},
    TranslationEntry{u"files.saveCopyDamaged",
                     u"The stored file is damaged: its checksum does not match. No copy was saved."},
    TranslationEntry{u"files.saveCopyFailed", u"Could not save the copy: "},
    TranslationEntry{u"files.saveCopyUnavailable",
                     u"The file's content is no longer stored here: it is cleared 14 days after the upload."},
    TranslationEntry{u"files.hprFilter", u"HPR files (*.hpr)"},
    TranslationEntry{u"files.allFilesFilter", u"All files (*)"},
    TranslationEntry{u"files.clearWatchedQuestion", u"Stop reading HPR files from this folder?"},
    TranslationEntry{u"common.cancel", u"Cancel"},
    TranslationEntry{u"common.back", u"Back"},
    TranslationEntry{u"login.username", u"Username"},
    TranslationEntry{u"login.password", u"Password"},
    TranslationEntry{u"login.signIn", u"Sign in"},
    TranslationEntry{u"login.signOut", u"Sign out"},
    TranslationEntry{u"login.failed", u"Sign-in failed"},
    TranslationEntry{u"login.wrongCredentials", u"Wrong user name or password"},
    TranslationEntry{u"login.noConnection", u"No connection to the server"},
    TranslationEntry{u"status.allUploaded", u"All files uploaded"},
    TranslationEntry{u"status.waitingOne", u"1 file waiting to be uploaded"},
    TranslationEntry{u"status.waiting", u"%count files waiting to be uploaded"},
    TranslationEntry{u"status.noConnection", u"no connection to the server"},
    TranslationEntry{u"status.signedOut", u"signed out"},
    TranslationEntry{u"status.signInFailed", u"sign-in failed"},
    TranslationEntry{u"status.autoSyncOff", u"automatic sending is off"},
    TranslationEntry{u"status.uploadRefused", u"the server refused the upload"},
    TranslationEntry{u"status.serverError", u"error at the server"},
    TranslationEntry{u"status.nextTry", u"next try %time"},
    TranslationEntry{u"status.lastUpload", u"last upload %time"},
    TranslationEntry{u"status.leftOne", u"1 file is left in %folder"},
    TranslationEntry{u"status.left", u"%count files are left in %folder"},
    TranslationEntry{u"status.notRemoved", u"cannot be removed: %reason"},
    TranslationEntry{u"status.notHandedOff", u"could not be passed on: %reason"},
    TranslationEntry{u"settings.credentials", u"Username and password"},
    TranslationEntry{u"settings.hprPath", u"Folder to send HPR files from"},
    TranslationEntry{u"settings.forwardPath", u"Pass a copy on to another folder"},
    TranslationEntry{u"settings.forwardHint",
                     u"For harvesters that can only write to one folder. Every file that lands here is passed on "
                     u"to the folder you choose, for another program to read. HPR files are uploaded as usual first."},
    TranslationEntry{u"settings.forwardOff", u"No folder chosen - no copy is passed on"},
    TranslationEntry{u"settings.forwardSameFolder", u"Choose a folder other than the one being read"},
    TranslationEntry{u"settings.clearForwardQuestion", u"Stop passing files on to this folder?"},
    TranslationEntry{u"settings.forwardFailed", u"Could not pass it on: "},
    TranslationEntry{u"settings.forwardFailedHint",
                     u"The file stays where the harvester wrote it and the next pass tries again."},
    TranslationEntry{u"settings.autoSync", u"Send files automatically"},
    TranslationEntry{u"settings.autoStart", u"Start automatically with Windows"},
    TranslationEntry{u"settings.openLogFolder", u"Open log folder"},
    TranslationEntry{u"settings.logFolderFailed", u"Could not open the log folder: %folder"},
    TranslationEntry{u"map.zoomIn", u"Zoom in"},
    TranslationEntry{u"map.zoomOut", u"Zoom out"},
    TranslationEntry{u"map.fit", u"Show the whole path"},
    TranslationEntry{u"language.title", u"Language"},
    TranslationEntry{u"language.followDevice", u"Follow the device"},
    TranslationEntry{u"language.swedish", u"Swedish"},
    TranslationEntry{u"language.english", u"English"},
    TranslationEntry{u"appVersion.title", u"This version is out of date"},
    TranslationEntry{u"appVersion.body",
                     u"The platform no longer supports builds this old. Install the latest version - until then "
                     u"some things may not work the way they should."},
    TranslationEntry{u"appVersion.details", u"Build %build, oldest supported %minimum"},
    TranslationEntry{u"appVersion.dismiss", u"Hide"},
    TranslationEntry{u"appVersion.updateTitle", u"A newer version is ready to install"},
    TranslationEntry{u"appVersion.updateBody",
                     u"It has already been downloaded. Installing closes this application and starts it again when "
                     u"it is done."},
    TranslationEntry{u"appVersion.install", u"Install now"},
    TranslationEntry{u"appVersion.failedTitle", u"The update did not go through"},
    TranslationEntry{u"appVersion.failedBody",
                     u"Build %release could not be installed, so this version keeps running. The error has been "
                     u"reported."},
    TranslationEntry{u"appVersion.rolledBackBody",
                     u"Build %release did not start as it should, so this version was started again. It will not be "
                     u"offered again, and the error has been reported."},
};

} // namespace

// Gives a view of the static table, not a copy, so it costs nothing to call for each text and
// never goes stale. This is the way appText reaches the English texts, which is why a key missing
// here can still be answered in Swedish.
std::span<const TranslationEntry> TranslationsEn::entries() { return english; }

// Asks the English table only. For a key that only the Swedish table holds this gives none, where
// appText would give the Swedish text; callers that want the substitute should go through appText.
std::optional<QString> TranslationsEn::lookup(QStringView fullKey) { return lookupIn(english, fullKey); }

// Puts the error directly after the stored prefix: with "disk full" the result is "Could not pass
// it on: disk full". The error is appended as it comes, neither translated nor shortened, and an
// empty one leaves just the prefix with its trailing blank.
QString TranslationsEn::forwardFailed(const QString &error) {
    // Dereferenced without a check and without a Swedish substitute, so "settings.forwardFailed"
    // must stay in the English table even though other keys may be left out.
    return *lookup(u"settings.forwardFailed") + error;
}

} // namespace vedurix
