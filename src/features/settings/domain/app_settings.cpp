/*
 * Maps settings to and from their stored form and builds the immutable record of loaded ones. The
 * names and the "true" and "false" texts are what the settings table holds, so changing them would
 * leave existing rows unfound or misread.
 */
#include "features/settings/domain/app_settings.h"

namespace vedurix {

QString settingTypeName(SettingType type) {
    switch (type) {
    case SettingType::hprFolder:
        return QStringLiteral("hprFolder");
    case SettingType::forwardFolder:
        return QStringLiteral("forwardFolder");
    case SettingType::autoSync:
        return QStringLiteral("autoSync");
    case SettingType::autoStart:
        return QStringLiteral("autoStart");
    case SettingType::userName:
        return QStringLiteral("userName");
    case SettingType::password:
        return QStringLiteral("password");
    case SettingType::darkMode:
        return QStringLiteral("darkMode");
    }
    // Reaching this is undefined behaviour, so a new SettingType needs its own case above.
    Q_UNREACHABLE();
}

QString settingIdentifier(SettingType type) { return QStringLiteral("SettingType.") + settingTypeName(type); }

QString YesNoSetting::storedText() const { return value ? QStringLiteral("true") : QStringLiteral("false"); }

void YesNoSetting::fromString(const std::optional<QString> &text) {
    // The comparison is exact and case-sensitive, so "True" reads as no.
    value = text ? *text == QLatin1String("true") : defaultValue();
}

// Each setting moves into its own shared object. Copies of a record share these and compare equal,
// while separately built records differ, because the defaulted comparison looks at the pointers.
AppSettings::AppSettings(HprFolder hprFolder, DarkMode darkMode, AutoSync autoSync, UserName userName,
                         Password password, AutoStart autoStart)
    : hprFolder_(std::make_shared<const HprFolder>(std::move(hprFolder))),
      darkMode_(std::make_shared<const DarkMode>(std::move(darkMode))),
      autoSync_(std::make_shared<const AutoSync>(std::move(autoSync))),
      userName_(std::make_shared<const UserName>(std::move(userName))),
      password_(std::make_shared<const Password>(std::move(password))),
      autoStart_(std::make_shared<const AutoStart>(std::move(autoStart))) {}

QString AppSettings::toString() const {
    // The single arg() call fills all six places in one pass, so a "%1" inside a path or user name
    // stays as text.
    return QStringLiteral("AppSettings(hprFolder: %1, darkMode: %2, autoSync: %3, userName: %4, password: %5, "
                          "autoStart: %6)")
        .arg(hprFolder().toString(), darkMode().toString(), autoSync().toString(), userName().toString(),
             password().toString(), autoStart().toString());
}

} // namespace vedurix
