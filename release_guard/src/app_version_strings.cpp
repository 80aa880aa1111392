#include "app_version_strings.h"

namespace vedurix {
namespace {
QString numberOrQuestionMark(std::optional<BuildNumber> number) {
    return number ? QString::number(*number) : QStringLiteral("?");
}
} // namespace

AppVersionStrings AppVersionStrings::inLanguage(AppLocale locale) {
    return AppVersionStrings{
        appText(locale, u"appVersion.title"),       appText(locale, u"appVersion.body"),
        appText(locale, u"appVersion.details"),     appText(locale, u"appVersion.dismiss"),
        appText(locale, u"appVersion.updateTitle"), appText(locale, u"appVersion.updateBody"),
        appText(locale, u"appVersion.install"),     appText(locale, u"appVersion.failedTitle"),
        appText(locale, u"appVersion.failedBody"),  appText(locale, u"appVersion.rolledBackBody"),
    };
}

// Not the English table's texts: those differ in a comma and a word.
AppVersionStrings AppVersionStrings::builtIn() {
    return AppVersionStrings{
        QStringLiteral("This version is out of date"),
        QStringLiteral("The platform no longer supports builds this old. Install the latest version - until then, "
                       "some things may not work the way they should."),
        QStringLiteral("Build %build, oldest supported %minimum"),
        QStringLiteral("Hide"),
        QStringLiteral("A newer version is ready to install"),
        QStringLiteral("It has already been downloaded. Installing closes this application and starts again when it "
                       "is done."),
        QStringLiteral("Install now"),
        QStringLiteral("The update did not go through"),
        QStringLiteral("Build %release could not be installed, so this version keeps running. The error has been "
                       "reported."),
        QStringLiteral("Build %release did not start as it should, so this version was started again. It will not be "
                       "offered again, and the error has been reported."),
    };
}

QString AppVersionStrings::detailsFor(std::optional<BuildNumber> build, std::optional<BuildNumber> minimum) const {
    QString text = details;
    text.replace(QStringLiteral("%build"), numberOrQuestionMark(build));
    text.replace(QStringLiteral("%minimum"), numberOrQuestionMark(minimum));
    return text;
}

QString AppVersionStrings::failureFor(BuildNumber release, bool didNotStart) const {
    QString text = didNotStart ? rolledBackBody : failedBody;
    return text.replace(QStringLiteral("%release"), QString::number(release));
}

} // namespace vedurix
