/*
 * Presents two byte arrays and the device between them as one continuous run of bytes. offset_ is
 * the position in the whole; each pass of readData finds the part it falls in, copies what that
 * part can give and moves on, so one read may cross both joins.
 */
#include "common/joined_device.h"

#include <algorithm>
#include <cstring>

namespace vedurix {

JoinedDevice::JoinedDevice(QByteArray head, std::unique_ptr<QIODevice> middle, QByteArray tail)
    : head_(std::move(head)), middle_(std::move(middle)), tail_(std::move(tail)) {}

JoinedDevice::~JoinedDevice() { close(); }

bool JoinedDevice::open(OpenMode mode) {
    if (mode != ReadOnly) {
        setErrorString(QStringLiteral("A joined device can only be read"));
        return false;
    }
    if (!middle_->isOpen() && !middle_->open(ReadOnly)) {
        setErrorString(middle_->errorString());
        return false;
    }
    offset_ = 0;
    // Unbuffered: the position is offset_, kept here.
    return QIODevice::open(ReadOnly | Unbuffered);
}

void JoinedDevice::close() {
    if (isOpen())
        QIODevice::close();
    if (middle_ && middle_->isOpen())
        middle_->close();
}

qint64 JoinedDevice::size() const { return head_.size() + middle_->size() + tail_.size(); }

bool JoinedDevice::seek(qint64 pos) {
    if (pos < 0 || pos > size())
        return false;
    offset_ = pos;
    return QIODevice::seek(pos);
}

qint64 JoinedDevice::readData(char *data, qint64 maxSize) {
    qint64 done = 0;
    const qint64 middleSize = middle_->size();
    while (done < maxSize) {
        qint64 count = 0;
        if (offset_ < head_.size()) {
            count = std::min(maxSize - done, head_.size() - offset_);
            std::memcpy(data + done, head_.constData() + offset_, std::size_t(count));
        } else if (offset_ < head_.size() + middleSize) {
            // With a head of 10 bytes and a middle of 100, offset 108 is byte 98 of middle: at
            // most 2 bytes come from there, and the next pass starts the tail at 0.
            const qint64 inMiddle = offset_ - head_.size();
            if (middle_->pos() != inMiddle && !middle_->seek(inMiddle)) {
                setErrorString(middle_->errorString());
                return -1;
            }
            count = middle_->read(data + done, std::min(maxSize - done, middleSize - inMiddle));
            // middle promised more bytes through its size, so getting none is an error here, not
            // an end; going on would loop without progress.
            if (count <= 0) {
                setErrorString(middle_->errorString());
                return -1;
            }
        } else {
            const qint64 inTail = offset_ - head_.size() - middleSize;
            count = std::min(maxSize - done, tail_.size() - inTail);
            // Nothing is left in the tail: a read that starts at the very end returns 0.
            if (count <= 0)
                break;
            std::memcpy(data + done, tail_.constData() + inTail, std::size_t(count));
        }
        done += count;
        offset_ += count;
    }
    return done;
}

} // namespace vedurix
