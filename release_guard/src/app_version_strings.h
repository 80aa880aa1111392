#pragma once

#include "build_number.h"
#include "i18n/strings.h"

#include <QString>

#include <optional>

namespace vedurix {

// The version banner's texts.
struct AppVersionStrings {
    QString title;
    QString body;
    QString details;
    QString dismiss;
    QString updateTitle;
    QString updateBody;
    QString install;
    // An update that did not go through: its title, and its body when the
    // release could not be installed or when it did not start ("%release"
    // stands for the release's build number).
    QString failedTitle;
    QString failedBody;
    QString rolledBackBody;
    bool operator==(const AppVersionStrings &) const = default;

    // The texts of a language from the table of texts ("appVersion.title", ...).
    static AppVersionStrings inLanguage(AppLocale locale);
    // The built-in English texts, in use until a language is applied.
    static AppVersionStrings builtIn();

    // details with every "%build" and then every "%minimum" replaced by the
    // number in decimal, or "?" when it is absent.
    QString detailsFor(std::optional<BuildNumber> build, std::optional<BuildNumber> minimum) const;
    // failedBody, or rolledBackBody for a release that did not start, with
    // every "%release" replaced by the release's build number.
    QString failureFor(BuildNumber release, bool didNotStart) const;
};

} // namespace vedurix
