#pragma once

#include <QByteArray>
#include <QIODevice>

#include <memory>

namespace vedurix {

// A read-only, random-access device that reads head, then all of middle, then
// tail: a request body whose large part is read in pieces from elsewhere,
// such as a stored file between the lines of a multipart form. middle must be
// random-access; it is opened and closed with this device.
class JoinedDevice : public QIODevice {
public:
    JoinedDevice(QByteArray head, std::unique_ptr<QIODevice> middle, QByteArray tail);
    ~JoinedDevice() override;

    // ReadOnly only; fails with middle's errorString() when middle does not open.
    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray head_;
    std::unique_ptr<QIODevice> middle_;
    QByteArray tail_;
    qint64 offset_ = 0;
};

} // namespace vedurix
