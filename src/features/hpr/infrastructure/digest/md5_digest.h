#pragma once

#include "common/errors.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace vedurix {

// The crypto library offers no MD5 (a build restricted to approved algorithms).
class DigestError : public VedurixError {
public:
    using VedurixError::VedurixError;
};

// The MD5 digest of bytes as 32 lower-case hexadecimal digits: the form in
// which a stored file keeps it. The one digest of the program: the intake
// records it, and a saved copy and a handed-off copy are checked against it. OpenSSL's, the fastest
// at hand for the intake's large files.
QString md5Digest(const QByteArray &bytes);

// The same digest of a file's content, read in pieces so a large file is not
// held in memory whole; none when the file cannot be read to its end.
std::optional<QString> md5DigestOfFile(const QString &path);

} // namespace vedurix
