#pragma once

#include <QFile>
#include <QString>

#include <filesystem>

namespace vedurix {

// A Qt path as a standard library path, whatever characters it holds: wide
// text on Windows; on other platforms the bytes Qt itself would use, since
// the standard library converts wide text through the C locale there and
// fails on any non-ASCII name.
inline std::filesystem::path filesystemPath(const QString &path) {
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

} // namespace vedurix
