#pragma once

#include <QCoro/QCoroTask>
#include <QDate>
#include <QString>

#include <functional>
#include <optional>

namespace vedurix {

// Appends one text to the day's error log and flushes it to disk before it
// returns; throws ErrorLogWriteError when that fails.
using ErrorLogWriter = std::function<void(const QString &text)>;

// The local log folder: "logs" in the per-user application-data folder.
QString defaultErrorLogFolder();

// The writer of folder/"errors-YYYY-MM-DD.log" for date (the local date the
// log is opened on), after making the folder and pruning old logs. The file is
// made by the first write. None when anything fails.
std::optional<ErrorLogWriter> openErrorLogIn(const QString &folder, QDate date = QDate::currentDate());
// The same in the default folder.
QCoro::Task<std::optional<ErrorLogWriter>> openErrorLog();

// Deletes the oldest "errors-YYYY-MM-DD.log" files of folder so that at most
// keepCount stay, never the file keep. Failures are ignored.
void pruneErrorLogs(const QString &folder, const QString &keep, int keepCount = 14);

} // namespace vedurix
