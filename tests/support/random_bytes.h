#pragma once

#include <QByteArray>
#include <QRandomGenerator>

namespace vedurix::test {

// Bytes that do not compress, the same for the same seed on every run.
inline QByteArray randomBytes(int size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char &b : bytes)
        b = char(generator.bounded(256));
    return bytes;
}

} // namespace vedurix::test
