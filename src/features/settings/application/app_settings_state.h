/*
 * Defines the settings state as one of three alternatives, of which only the loaded one carries
 * data.
 */
#pragma once

#include "features/settings/domain/app_settings.h"

#include <QString>

#include <variant>

namespace vedurix {

struct AppSettingsInitial {
    bool operator==(const AppSettingsInitial &) const = default;
};
struct AppSettingsLoading {
    bool operator==(const AppSettingsLoading &) const = default;
};
// Equality follows AppSettings, so the states of two separate loads differ even when their values
// are alike.
struct AppSettingsLoaded {
    AppSettings settings;
    bool operator==(const AppSettingsLoaded &) const = default;
};

using AppSettingsState = std::variant<AppSettingsInitial, AppSettingsLoading, AppSettingsLoaded>;

// "AppSettingsState.initial()", "AppSettingsState.loading()" or
// "AppSettingsState.loaded(settings: ...)".
QString toString(const AppSettingsState &state);

} // namespace vedurix
