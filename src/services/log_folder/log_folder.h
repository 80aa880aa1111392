#pragma once

#include <QString>

namespace vedurix {

// The folder of the daily error logs, the first thing a support call asks for.
class LogFolder {
public:
    explicit LogFolder(QString path);

    const QString &path() const { return path_; }
    // Makes the folder when no error was logged yet, so that there is one to
    // open; false when it cannot be made.
    bool prepare() const;

private:
    QString path_;
};

} // namespace vedurix
