/*
 * Writes a settings state as text; the final std::get relies on the two checks before it leaving
 * only the loaded case.
 */
#include "features/settings/application/app_settings_state.h"

namespace vedurix {

QString toString(const AppSettingsState &state) {
    if (std::holds_alternative<AppSettingsInitial>(state))
        return QStringLiteral("AppSettingsState.initial()");
    if (std::holds_alternative<AppSettingsLoading>(state))
        return QStringLiteral("AppSettingsState.loading()");
    // The record masks a password that is set.
    return QStringLiteral("AppSettingsState.loaded(settings: ") + std::get<AppSettingsLoaded>(state).settings.toString() +
           QStringLiteral(")");
}

} // namespace vedurix
