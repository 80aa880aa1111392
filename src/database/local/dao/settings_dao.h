#pragma once

#include "common/clock.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace vedurix {

class AppDatabase;

// The only access to the settings table. A setting is a row keyed by its
// identifier; the current value is the row with the latest created_at, the
// highest id (the later write) among equal ones.
class SettingsDao {
public:
    explicit SettingsDao(AppDatabase &database, Clock &clock = Clock::system())
        : database_(database), clock_(clock) {}

    // Adds a row; older rows of the identifier stay as history.
    QCoro::Task<> insert(QString identifier, QString value);
    // Leaves exactly one row for the identifier, deleting the others with
    // secure deletion on, so a replaced secret does not linger in the file.
    // A failure leaves the old rows as they were.
    QCoro::Task<> replace(QString identifier, QString value);
    // The current value, or none when the identifier has no row.
    QCoro::Task<std::optional<QString>> get(QString identifier);

private:
    AppDatabase &database_;
    Clock &clock_;
};

} // namespace vedurix
