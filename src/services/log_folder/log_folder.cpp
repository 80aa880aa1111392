#include "services/log_folder/log_folder.h"

#include <QDir>

namespace vedurix {

LogFolder::LogFolder(QString path) : path_(std::move(path)) {}

bool LogFolder::prepare() const { return !path_.isEmpty() && QDir().mkpath(path_); }

} // namespace vedurix
