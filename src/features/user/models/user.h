#pragma once

#include <QString>

namespace vedurix {

// The signed-in machine account as the screens show it. Deliberately without
// value equality: every authentication event makes a new User, and listeners
// must see a renewal as a change even though the name stays the same.
class User {
public:
    explicit User(QString name) : name_(std::move(name)) {}
    User(const User &) = delete;
    User &operator=(const User &) = delete;

    const QString &name() const { return name_; }

private:
    QString name_;
};

} // namespace vedurix
