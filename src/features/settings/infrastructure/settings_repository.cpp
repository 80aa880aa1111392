/*
 * Reads and writes settings as text under their identifiers, sealing the password on the way in
 * and opening it on the way out, so callers handle only its plain form.
 */
#include "features/settings/infrastructure/settings_repository.h"

#include "database/local/dao/settings_dao.h"
#include "database/local/database.h"
#include "services/secret_protection/secret_protection.h"

namespace vedurix {

SettingsRepository::SettingsRepository(AppDatabase &database, const SecretProtection &protection)
    : dao_(database.settingsDao()), protection_(protection) {}

QCoro::Task<std::optional<QString>> SettingsRepository::getSetting(SettingType type) {
    const QString identifier = settingIdentifier(type);
    auto reading = dao_.get(identifier);
    const std::optional<QString> stored = co_await std::move(reading);
    if (type != SettingType::password || !stored)
        co_return stored;

    // An absent result is passed on to the caller, just as a missing row is.
    std::optional<QString> opened = protection_.open(*stored);
    // The marker check keeps an already sealed value from being sealed twice, and an empty
    // password is left as stored.
    if (opened && !opened->isEmpty() && !stored->startsWith(SecretProtection::marker)) {
        // Stored in the clear: sealed now, the first time it is read.
        auto sealing = dao_.replace(identifier, protection_.seal(*opened));
        co_await std::move(sealing);
    }
    co_return opened;
}

// Not a coroutine itself: it takes both values from the setting before returning, and store()
// holds the text by value while it is suspended.
QCoro::Task<> SettingsRepository::updateSetting(const Setting &setting) {
    // The setting is read now; the caller need not keep it alive.
    return store(setting.identifier(), setting.storedText());
}

QCoro::Task<> SettingsRepository::store(SettingType type, QString text) {
    const QString identifier = settingIdentifier(type);
    if (type == SettingType::password) {
        const QString sealed = protection_.seal(text); // throws before anything is written
        auto replacing = dao_.replace(identifier, sealed);
        co_await std::move(replacing);
    } else {
        auto inserting = dao_.insert(identifier, text);
        co_await std::move(inserting);
    }
}

} // namespace vedurix
