// A production-sized harvest file through the intake and the upload, in small memory.
//
//   large_file_bench            a generated 300 MB harvest file: stored by the
//                               intake (time against `gzip -9` plus `md5sum` on
//                               the same file in the same run, and peak memory
//                               above what the process held before), then its
//                               map's facts and points read from the stored
//                               bytes (time against `xmllint --noout --stream`
//                               on the file, peak memory), and the stored bytes
//                               uploaded to a loopback server that throws them
//                               away (peak memory above idle).
//   large_file_bench --mb=N     a file of N MB instead.
#include "common/joined_device.h"
#include "database/local/dao/stored_bytes_device.h"
#include "database/local/dao/synced_file_dao.h"
#include "database/local/database.h"
#include "database/remote/http_transport.h"
#include "database/remote/supabase_storage.h"
#include "features/hpr/application/file_state/file_state_cubit.h"
#include "features/hpr/application/hpr_map/hpr_map_read.h"
#include "features/settings/infrastructure/settings_repository.h"
#include "generated_harvest.h"
#include "services/secret_protection/secret_protection.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstring>

using namespace vedurix;

namespace {
// Takes one large file through three stages, storing, reading and uploading, and prints time and
// memory for each. A stage notes VmRSS, resets the kernel's peak, does its work and then reads
// VmHWM, so the difference is its own growth. The later stages use the record the first one
// stored, so their order is fixed. Both figures come from /proc/self/status, which counts in kB:
// 2048 there becomes 2,097,152 bytes, and a key that is not found gives -1. The upload's server is
// a thread of this same process, so its buffers count towards the peak too.
qint64 statusBytes(const char *key) {
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// The peak from here on is what VmHWM says next.
bool resetPeakMemory() {
    QFile clear("/proc/self/clear_refs");
    // Writing 5 makes Linux lower the recorded peak to the present resident size. If that fails,
    // VmHWM still covers everything since the process started.
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

double megabytes(qint64 bytes) { return double(bytes) / (1 << 20); }

double baselineSeconds(const QString &path) {
    QElapsedTimer timer;
    timer.start();
    QProcess shell;
    // The path is passed as $0 rather than pasted into the script, so it needs no quoting. The
    // hash starts only after gzip has succeeded, so the two times add up.
    shell.start(QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("gzip -9 -c \"$0\" > /dev/null && md5sum \"$0\" > /dev/null"),
                 path});
    // No time limit, since the default of 30 seconds could cut off gzip -9 on a file this large.
    shell.waitForFinished(-1);
    return double(timer.nsecsElapsed()) / 1e9;
}

// Reads a request to its announced end and answers it as the storage service
// does, keeping nothing of the body: the client's memory is what is measured.
class DiscardingServer : public QThread {
public:
    // Blocks until the thread has published its port, so start() must come first. Zero can mean
    // "not yet" because a listening socket never has port 0.
    quint16 port() {
        while (port_ == 0)
            QThread::msleep(1);
        return port_;
    }

protected:
    void run() override {
        // Server and socket are created here because Qt sockets belong to the thread that makes
        // them. This thread runs no event loop, hence the blocking waitFor calls. It serves one
        // connection and ends.
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        // Published only once the server listens, so a client that has the port can connect.
        port_ = server.serverPort();
        server.waitForNewConnection(-1);
        QTcpSocket *socket = server.nextPendingConnection();
        QByteArray head;
        // A length of -1 means the header is still incomplete; received counts body bytes only.
        qint64 length = -1, received = 0;
        while (socket->state() == QAbstractSocket::ConnectedState && (length < 0 || received < length)) {
            socket->waitForReadyRead(1000);
            const QByteArray data = socket->readAll();
            if (length >= 0) {
                received += data.size();
                continue;
            }
            head += data;
            // Searched in everything gathered so far, as the blank line may be split between two
            // reads.
            const qsizetype end = head.indexOf("\r\n\r\n");
            if (end < 0)
                continue;
            for (const QByteArray &line : head.left(end).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            // The read that completes the header may already hold body bytes. With 1000 bytes
            // gathered and the blank line found at 150, 1000 - 150 - 4 = 846 belong to the body.
            received = head.size() - end - 4;
            head.clear();
        }
        const QByteArray body = "{\"Key\":\"hpr/x\"}";
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // The answer has to be pushed out here: the socket is a child of the server and goes with
        // it when run() returns.
        socket->waitForBytesWritten(5000);
        socket->disconnectFromHost();
        std::printf("  the server received %.1f MB\n", megabytes(received));
    }

private:
    // Written by the server thread and read by the caller of port().
    std::atomic<quint16> port_{0};
};
} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    qint64 size = qint64(300) << 20;
    // The last --mb argument wins; --mb=50 gives 50 << 20 = 52,428,800 bytes.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--mb=", 5) == 0)
            size = qint64(std::atoll(argv[i] + 5)) << 20;

    QTemporaryDir root;
    const QString watched = root.filePath(QStringLiteral("watched"));
    QDir().mkpath(watched);
    const QString source = root.filePath(QStringLiteral("large.hpr"));
    bench::writeHarvestFile(source, size);
    const qint64 fileSize = QFileInfo(source).size();
    std::printf("large_file_bench: %.1f MB harvest file\n", megabytes(fileSize));

    // Both comparison runs need the source file, which the intake takes away below, so they come
    // first.
    const double baseline = baselineSeconds(source);
    QElapsedTimer lintTimer;
    lintTimer.start();
    QProcess::execute(QStringLiteral("xmllint"),
                      {QStringLiteral("--noout"), QStringLiteral("--stream"), QStringLiteral("--huge"), source});
    const double lintSeconds = double(lintTimer.nsecsElapsed()) / 1e9;

    AppDatabase database(root.filePath(QStringLiteral("bench.db")));
    SettingsRepository settings(database, SecretProtection::shared());
    // The settling time is a fixed wait, not work: left out.
    FileStateCubit intake(database, settings, Clock::system(), IntakeTiming{std::chrono::milliseconds(0)});
    QCoro::waitFor(intake.run(watched));
    // Events left over from startup are handled now, so that their memory counts as held before.
    QCoreApplication::processEvents();
    const qint64 before = statusBytes("VmRSS:");
    resetPeakMemory();
    QElapsedTimer timer;
    timer.start();
    QFile::rename(source, watched + QStringLiteral("/large.hpr"));
    while (true) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        const auto *loaded = std::get_if<FileStateLoaded>(&intake.state());
        // The peak is read right after this loop, so the file must be listed, gone from the folder
        // and no longer in progress.
        if (loaded && loaded->files.size() == 1 && QDir(watched).isEmpty() && intake.filesInProgress() == 0)
            break;
    }
    const double stored = double(timer.nsecsElapsed()) / 1e9;
    const qint64 storePeak = statusBytes("VmHWM:");
    intake.stop();
    // Copied out of the state; its id and sizes serve the stages below.
    const SyncedFileDto file = *std::get<FileStateLoaded>(intake.state()).files.front();
    std::printf("store:  %.2f s, gzip -9 + md5sum %.2f s: ratio %.2f (target at most 1.5)\n", stored, baseline,
                stored / baseline);
    std::printf("        peak %.1f MB, %.1f MB above the %.1f MB before (target at most 64); %.1f MB stored\n",
                megabytes(storePeak), megabytes(storePeak - before), megabytes(before),
                megabytes(file.fileCompressedSize));

    {
        // The enclosing block frees the device and the read result before the upload's idle figure
        // is taken.
        StoredBytesDevice gzip(database.path(), *file.id);
        QCoreApplication::processEvents();
        const qint64 beforeRead = statusBytes("VmRSS:");
        resetPeakMemory();
        timer.restart();
        const HprMapReadResult read = readHprMap(gzip, file);
        const double readSeconds = double(timer.nsecsElapsed()) / 1e9;
        const qint64 readPeak = statusBytes("VmHWM:");
        // The point count is the number of circles in the map's second layer, or -1 when the read
        // gave no data.
        std::printf("read:   facts and %lld points in %.2f s, xmllint --noout --stream %.2f s: ratio %.2f (target at "
                    "most 2)\n",
                    read.data ? qlonglong(std::get<MapCircleLayer>(read.data->children[1]).circles.size()) : -1LL,
                    readSeconds, lintSeconds, readSeconds / lintSeconds);
        std::printf("        peak %.1f MB above the %.1f MB before (target at most 64)\n",
                    megabytes(readPeak - beforeRead), megabytes(beforeRead));
    }

    DiscardingServer server;
    server.start();
    const quint16 port = server.port();
    Clock &clock = Clock::system();
    HttpTransport transport(clock);
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/storage/v1/object/hpr/x").arg(port));
    std::shared_ptr<QIODevice> body =
        SupabaseStorage::multipartBody("bench", QStringLiteral("x.gz"), database.syncedFileDao().storedBytes(*file.id));
    if (!body->open(QIODevice::ReadOnly)) {
        std::printf("cannot read the stored bytes: %s\n", qPrintable(body->errorString()));
        return 1;
    }
    // The boundary must be the same "bench" that was given to multipartBody, or the parts could
    // not be told apart.
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("multipart/form-data; boundary=bench")));
    request.bodyDevice = body;
    QCoreApplication::processEvents();
    const qint64 idle = statusBytes("VmRSS:");
    resetPeakMemory();
    timer.restart();
    const HttpResponse response = QCoro::waitFor(transport.send(request));
    const double uploadSeconds = double(timer.nsecsElapsed()) / 1e9;
    const qint64 uploadPeak = statusBytes("VmHWM:");
    // The thread must have ended before its object is destroyed; waiting here also puts its
    // printed line ahead of the upload's.
    server.wait();
    std::printf("upload: HTTP %d in %.2f s, peak %.1f MB, %.1f MB above the %.1f MB idle (target at most 64)\n",
                response.status, uploadSeconds, megabytes(uploadPeak), megabytes(uploadPeak - idle), megabytes(idle));
    // Only the HTTP result decides the exit code; a missed target shows in the printed figures
    // alone.
    return response.ok() ? 0 : 1;
}
