/*
 * Keeps the settings as an observable state, read and written through the repository by
 * coroutines. An update reads the stored value, writes only a different one, and then runs
 * loadSettings(), so listeners get the new value from the repository and not from the caller. The
 * forward folder and the load error are kept beside the state, and are set before the state that
 * ends a load is emitted.
 */
#include "features/settings/application/app_settings_cubit.h"

#include "common/console.h"
#include "common/errors.h"
#include "common/fire_and_forget.h"
#include "common/in_progress.h"
#include "features/settings/infrastructure/settings_repository.h"

namespace vedurix {
namespace {
// Wraps the text in the class that belongs to the type, since updateSetting() takes a setting
// object. Any other type is a programming mistake and throws.
std::unique_ptr<TextSetting> textSetting(SettingType type, QString text) {
    switch (type) {
    case SettingType::hprFolder:
        return std::make_unique<HprFolder>(std::move(text));
    case SettingType::forwardFolder:
        return std::make_unique<ForwardFolder>(std::move(text));
    case SettingType::userName:
        return std::make_unique<UserName>(std::move(text));
    case SettingType::password:
        return std::make_unique<Password>(std::move(text));
    default:
        throw std::logic_error("not a text setting");
    }
}

// The object starts with its constructor's default; storeYesNoIfChanged() then puts the stored
// value in it.
std::unique_ptr<YesNoSetting> yesNoSetting(SettingType type) {
    switch (type) {
    case SettingType::autoSync:
        return std::make_unique<AutoSync>();
    case SettingType::autoStart:
        return std::make_unique<AutoStart>();
    case SettingType::darkMode:
        return std::make_unique<DarkMode>();
    default:
        throw std::logic_error("not a yes/no setting");
    }
}
} // namespace

AppSettingsCubit::AppSettingsCubit(SettingsRepository &repository)
    : StateHolder(AppSettingsInitial{}), repository_(repository) {}

QCoro::Task<> AppSettingsCubit::loadSettings() {
    InProgress counted(loadsInProgress_);
    // Cleared before the loading state goes out, so its listeners do not find the error of an
    // earlier load.
    loadError_.reset();
    emit(AppSettingsLoading{});
    try {
        auto read = [this](SettingType type) { return repository_.getSetting(type); };
        // One after the other, in this order.
        auto forwardTask = read(SettingType::forwardFolder);
        // Assigned at once, not with the loaded record, so it holds the newly read folder even
        // when a later read fails.
        forwardFolder_ = (co_await std::move(forwardTask)).value_or(QString());
        auto hprTask = read(SettingType::hprFolder);
        HprFolder hprFolder((co_await std::move(hprTask)).value_or(QString()));
        auto darkTask = read(SettingType::darkMode);
        DarkMode darkMode;
        // Without a stored row the text is absent, and fromString() takes the class default: false
        // here, true for autoSync and autoStart.
        darkMode.fromString(co_await std::move(darkTask));
        auto autoSyncTask = read(SettingType::autoSync);
        AutoSync autoSync;
        autoSync.fromString(co_await std::move(autoSyncTask));
        auto userTask = read(SettingType::userName);
        UserName userName((co_await std::move(userTask)).value_or(QString()));
        auto passwordTask = read(SettingType::password);
        Password password((co_await std::move(passwordTask)).value_or(QString()));
        auto autoStartTask = read(SettingType::autoStart);
        AutoStart autoStart;
        autoStart.fromString(co_await std::move(autoStartTask));
        // Reached only when every read has succeeded, so a partly read record is not emitted.
        emit(AppSettingsLoaded{AppSettings(std::move(hprFolder), std::move(darkMode), std::move(autoSync),
                                           std::move(userName), std::move(password), std::move(autoStart))});
    } catch (...) {
        // A failed read becomes a console line and loadError_ instead of an exception, which
        // matters because most updates start this load without waiting for it. loadError_ is set
        // before the emit, so a listener can read the reason right away.
        const QString text = errorText(std::current_exception());
        printLine(QStringLiteral("settings could not be read: ") + text);
        loadError_ = QStringLiteral("Kunde inte läsa inställningarna.\n\n") + text;
        emit(AppSettingsInitial{});
    }
}

QCoro::Task<bool> AppSettingsCubit::storeTextIfChanged(SettingType type, QString text) {
    auto reading = repository_.getSetting(type);
    const QString stored = (co_await std::move(reading)).value_or(QString());
    // A missing row counts as empty text, so setting "" where nothing is stored writes nothing.
    // The comparison must come before the text is moved into the setting.
    if (stored == text)
        co_return false;
    const std::unique_ptr<TextSetting> setting = textSetting(type, std::move(text));
    auto storing = repository_.updateSetting(*setting);
    co_await std::move(storing);
    co_return true;
}

QCoro::Task<bool> AppSettingsCubit::storeYesNoIfChanged(SettingType type, bool on) {
    // One object serves for both the stored and the new value. Making it first means a wrong type
    // throws before the repository is touched.
    const std::unique_ptr<YesNoSetting> setting = yesNoSetting(type);
    auto reading = repository_.getSetting(type);
    setting->fromString(co_await std::move(reading));
    // A missing row compares as the default: with no autoSync row, switching it on writes nothing,
    // while switching it off stores "false".
    if (setting->value == on)
        co_return false;
    setting->value = on;
    auto storing = repository_.updateSetting(*setting);
    co_await std::move(storing);
    co_return true;
}

QCoro::Task<> AppSettingsCubit::updateHprFolder(QString path) {
    auto storing = storeTextIfChanged(SettingType::hprFolder, std::move(path));
    // An exception from reading or storing passes through this co_await to the caller, and no
    // reload is started. The same holds for the other updates.
    if (co_await std::move(storing))
        fireAndForget(loadSettings());
}

QCoro::Task<> AppSettingsCubit::updateUserName(QString text) {
    auto storing = storeTextIfChanged(SettingType::userName, std::move(text));
    if (co_await std::move(storing))
        fireAndForget(loadSettings());
}

QCoro::Task<> AppSettingsCubit::updatePassword(QString text) {
    // The repository returns the password opened, so the comparison is between plain texts and an
    // unchanged password is not stored again by this update.
    auto storing = storeTextIfChanged(SettingType::password, std::move(text));
    if (co_await std::move(storing))
        fireAndForget(loadSettings());
}

QCoro::Task<> AppSettingsCubit::updateAutoSync(bool on) {
    auto storing = storeYesNoIfChanged(SettingType::autoSync, on);
    if (co_await std::move(storing))
        fireAndForget(loadSettings());
}

QCoro::Task<> AppSettingsCubit::updateAutoStart(bool on) {
    auto storing = storeYesNoIfChanged(SettingType::autoStart, on);
    if (co_await std::move(storing))
        fireAndForget(loadSettings());
}

QCoro::Task<> AppSettingsCubit::updateForwardFolder(QString path) {
    auto storing = storeTextIfChanged(SettingType::forwardFolder, std::move(path));
    if (co_await std::move(storing)) {
        // loadSettings() reports a failed read through loadError() and not by throwing, so
        // completion alone does not tell the caller that the reload succeeded.
        auto reloading = loadSettings();
        co_await std::move(reloading);
    }
}

} // namespace vedurix
