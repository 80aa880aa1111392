#pragma once

#include "common/state_holder.h"
#include "features/settings/application/app_settings_state.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace vedurix {

class SettingsRepository;

// Holds the loaded settings. Updates store a value only when it differs from
// the stored one, then load the settings again.
class AppSettingsCubit : public StateHolder<AppSettingsState> {
public:
    explicit AppSettingsCubit(SettingsRepository &repository);

    // Reads every setting and emits loaded, or initial with loadError set after
    // a failure. Never fails itself.
    QCoro::Task<> loadSettings();

    // Complete once the new value is stored; the reload is started, not waited for.
    QCoro::Task<> updateHprFolder(QString path);
    QCoro::Task<> updateUserName(QString text);
    QCoro::Task<> updatePassword(QString text);
    QCoro::Task<> updateAutoSync(bool on);
    QCoro::Task<> updateAutoStart(bool on);
    // Completes after the reload, so the caller sees the new forwardFolder.
    QCoro::Task<> updateForwardFolder(QString path);

    // The hand-off folder, set at every load; empty until the first.
    const QString &forwardFolder() const { return forwardFolder_; }
    // Why the last load failed; absent after a successful one.
    const std::optional<QString> &loadError() const { return loadError_; }
    // Loads started and not yet finished; loads may overlap.
    int loadsInProgress() const { return loadsInProgress_; }

private:
    // Read, compare, store if changed; true when something was stored.
    QCoro::Task<bool> storeTextIfChanged(SettingType type, QString text);
    QCoro::Task<bool> storeYesNoIfChanged(SettingType type, bool on);

    SettingsRepository &repository_;
    QString forwardFolder_;
    std::optional<QString> loadError_;
    int loadsInProgress_ = 0;
};

} // namespace vedurix
