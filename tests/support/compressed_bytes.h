#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QFileDevice>
#include <QIODevice>

namespace vedurix::test {

// Puts bytes in the place of what the intake compressed into device, a buffer
// or a file, and leaves it at their end, as the compression would.
inline void replaceCompressed(QIODevice &device, const QByteArray &bytes) {
    if (auto *buffer = qobject_cast<QBuffer *>(&device))
        buffer->buffer().clear();
    else if (auto *file = qobject_cast<QFileDevice *>(&device))
        file->resize(0);
    device.seek(0);
    device.write(bytes);
}

} // namespace vedurix::test
