#pragma once

#include "features/settings/domain/app_settings.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace vedurix {

class AppDatabase;
class SecretProtection;
class SettingsDao;

// Reads and writes one setting at a time. The password is sealed at rest.
// Holds no settings itself.
class SettingsRepository {
public:
    SettingsRepository(AppDatabase &database, const SecretProtection &protection);

    // The stored text, or none when no row exists. For the password: the opened
    // password, or none when the stored value cannot be opened. A password found
    // in the clear is sealed in place on this read.
    QCoro::Task<std::optional<QString>> getSetting(SettingType type);
    // Stores the setting's value: the password sealed, replacing its row (a
    // failure to seal writes nothing); every other setting as a new row.
    QCoro::Task<> updateSetting(const Setting &setting);

private:
    QCoro::Task<> store(SettingType type, QString text);

    SettingsDao &dao_;
    const SecretProtection &protection_;
};

} // namespace vedurix
