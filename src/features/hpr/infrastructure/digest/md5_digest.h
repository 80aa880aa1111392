#pragma once

#include "common/errors.h"

#include <QByteArray>
#include <QString>

#include <memory>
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

// The same digest of bytes given in pieces, for files read, compressed or
// restored a piece at a time.
class Md5Digester {
public:
    // Throws DigestError when no MD5 is at hand.
    Md5Digester();
    ~Md5Digester();
    Md5Digester(const Md5Digester &) = delete;
    Md5Digester &operator=(const Md5Digester &) = delete;

    void add(const char *data, qint64 size);
    // The digest of everything added so far; more may be added after.
    QString hex() const;

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// The same digest of a file's content, read in pieces so a large file is not
// held in memory whole; none when the file cannot be read to its end.
std::optional<QString> md5DigestOfFile(const QString &path);

} // namespace vedurix
