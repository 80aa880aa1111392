// Intake throughput and memory, and the live list's latency on a large table.
//
//   intake_bench            200 files of 2 MB: intake time against gzip -9 + md5sum
//                           run in parallel on all cores, and the live-list latency
//   intake_bench --memory   500 files of 2 MB landing at once: peak resident memory
//   intake_bench --list     only the live-list latency
#include "common/worker.h"
#include "database/local/dao/synced_file_dao.h"
#include "database/local/database.h"
#include "features/hpr/application/file_state/file_state_cubit.h"
#include "features/settings/infrastructure/settings_repository.h"
#include "services/secret_protection/secret_protection.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>
#include <sys/resource.h>

#include <cstdio>

using namespace vedurix;

namespace {
// Fills a temporary folder with generated XML, times how long the watched-folder intake takes to
// store it, and prints the figures beside their targets. The first argument picks the run, and an
// unknown one gives the full run. The baseline only reads the source files while the intake moves
// them away, so the baseline has to come first. Waiting is done by running the Qt event loop on
// the main thread until the expected state or callback shows up.
constexpr qint64 fileSize = 2 * 1024 * 1024;

// Stems with positions and logs, numbers varying as a harvester's do.
QByteArray harvesterLikeFile(quint32 seed) {
    // A fixed seed gives the same bytes on every run, so timings of different runs compare.
    QRandomGenerator random(seed);
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<HarvestedProduction>\n";
    int stem = 0;
    // The size is checked before a stem is added. A stem with its four logs takes about 513 bytes
    // and the closing tag 23, so stopping 600 short keeps the file just under 2 MiB.
    while (xml.size() < fileSize - 600) {
        xml += "<Stem><StemKey>" + QByteArray::number(++stem) + "</StemKey><StemCoordinates receiverPosition="
               "\"Base machine position\"><Latitude>" +
               QByteArray::number(63.0 + random.bounded(1.0), 'f', 7) + "</Latitude><Longitude>" +
               QByteArray::number(17.0 + random.bounded(1.0), 'f', 7) + "</Longitude></StemCoordinates>";
        for (int log = 0; log < 4; ++log)
            xml += "<Log><LogKey>" + QByteArray::number(log + 1) + "</LogKey><LogVolume>" +
                   QByteArray::number(random.bounded(0.5), 'f', 4) + "</LogVolume><LogLength>" +
                   QByteArray::number(300 + random.bounded(300)) + "</LogLength></Log>";
        xml += "</Stem>\n";
    }
    xml += "</HarvestedProduction>\n";
    return xml;
}

void writeFiles(const QString &folder, int count) {
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QFile file(QStringLiteral("%1/file%2.hpr").arg(folder).arg(i));
        file.open(QIODevice::WriteOnly);
        file.write(harvesterLikeFile(quint32(i)));
    }
}

double baselineSeconds(const QString &folder) {
    QElapsedTimer timer;
    timer.start();
    QProcess shell;
    shell.setWorkingDirectory(folder);
    // xargs starts one inner shell per file, as many at a time as there are cores, and the file
    // name arrives there as $0. Output is discarded, so no disk writes are timed.
    shell.start(QStringLiteral("sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("ls | xargs -P %1 -n 1 sh -c 'gzip -9 -c \"$0\" > /dev/null; md5sum \"$0\" > /dev/null'")
                     .arg(QThread::idealThreadCount())});
    shell.waitForFinished(-1);
    return timer.elapsed() / 1000.0;
}

// Moves every file into the watched folder at once and waits until all are stored and gone.
double intakeSeconds(const QString &source, const QString &watched, AppDatabase &database, int count) {
    SettingsRepository settings(database, SecretProtection::shared());
    // The settling time is a fixed wait per file, not work: leave it out.
    FileStateCubit cubit(database, settings, Clock::system(), IntakeTiming{std::chrono::milliseconds(0)});
    // Startup is awaited before the clock starts and before a file moves, which keeps its cost out
    // of the result.
    QCoro::waitFor(cubit.run(watched));
    QElapsedTimer timer;
    timer.start();
    // The list of names is taken once, so the renames do not disturb the loop. Both folders share
    // one temporary root, so a move needs no copying.
    for (const QString &name : QDir(source).entryList(QDir::Files))
        QFile::rename(source + QLatin1Char('/') + name, watched + QLatin1Char('/') + name);
    while (true) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        // Fetched anew each round, because the events just handled may have replaced the state.
        const auto *loaded = std::get_if<FileStateLoaded>(&cubit.state());
        // count must equal the number of files in the source folder, or the loop does not end.
        if (loaded && loaded->files.size() == count && QDir(watched).isEmpty() && cubit.filesInProgress() == 0)
            break;
    }
    const double seconds = timer.elapsed() / 1000.0;
    cubit.stop();
    return seconds;
}

// Linux reports ru_maxrss in KiB, hence the division. It is the highest value since the process
// started and never falls.
double peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

double watchLatencyMilliseconds(AppDatabase &database) {
    QCoro::waitFor(database.read([](sqlite3 *db) {
        // One transaction for all the rows: otherwise SQLite would commit 100,000 times.
        execute(db, "BEGIN");
        const QDateTime start(QDate(2020, 1, 1), QTime(0, 0), Qt::LocalTime);
        for (int i = 0; i < 100000; ++i) {
            Statement row(db, "INSERT INTO synced_file (file_name, file_path, file_original_size, "
                              "file_compressed_size, file_created_at, file_md5_hash) VALUES (?, '/harvester/out', "
                              "2097152, 200000, ?, ?)");
            // The hash is the row number as 32 hex digits padded with zeros, so row 255 ends in
            // 0ff and no two rows share one. The +01:00 is literal text, not the machine's offset.
            row.bind(1, QStringLiteral("file%1.hpr").arg(i))
                .bind(2, start.addSecs(i * 60).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz +01:00")))
                .bind(3, QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')));
            row.execute();
        }
        execute(db, "COMMIT");
        return 0;
    }));
    // The callback writes to results, so it is declared before the watch and destroyed after it.
    int results = 0;
    auto watch = database.syncedFileDao().watchAllFiles([&](const QList<ListedFile> &) { ++results; });
    // The first callback brings the initial list; waiting for it here keeps that load out of the
    // latency.
    while (results == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);

    SyncedFileDto file;
    file.fileName = QStringLiteral("new.hpr");
    file.filePath = QStringLiteral("/harvester/out");
    file.fileCreatedAt = QDateTime::currentDateTime();
    file.fileMd5Hash = QStringLiteral("ffffffffffffffffffffffffffffffff");
    QElapsedTimer timer;
    timer.start();
    QCoro::waitFor(database.syncedFileDao().insertFile(file));
    // The second callback may already have come during the insert, and then this loop is skipped.
    while (results == 1)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
    return timer.nsecsElapsed() / 1e6;
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const bool memory = mode == "--memory";
    // Declared before the databases, so the folder is removed only after they are closed.
    QTemporaryDir root;
    const QString source = root.filePath(QStringLiteral("source"));
    const QString watched = root.filePath(QStringLiteral("watched"));
    QDir().mkpath(watched);

    if (memory) {
        const int count = 500;
        writeFiles(source, count);
        const double before = peakResidentMegabytes();
        AppDatabase database(root.filePath(QStringLiteral("bench.db")));
        // Kept out of the printf call, where the order of evaluating arguments is unspecified and
        // the peak could be read before the intake ran.
        const double seconds = intakeSeconds(source, watched, database, count);
        std::printf("intake of %d files of 2 MB landing at once: %.2f s, peak resident memory %.0f MB "
                    "(%.0f MB before the intake; target under 200 MB)\n",
                    count, seconds, peakResidentMegabytes(), before);
        return 0;
    }

    if (mode == "--list") {
        AppDatabase large(root.filePath(QStringLiteral("large.db")));
        std::printf("live list after one insert into 100,000 rows: %.1f ms (target under 150 ms)\n",
                    watchLatencyMilliseconds(large));
        return 0;
    }

    const int count = 200;
    writeFiles(source, count);
    const double baseline = baselineSeconds(source);
    AppDatabase database(root.filePath(QStringLiteral("bench.db")));
    const double intake = intakeSeconds(source, watched, database, count);
    std::printf("intake of %d files of 2 MB: %.2f s; baseline gzip -9 + md5sum on %d cores: %.2f s; "
                "ratio %.2f (target at most 1.25)\n",
                count, intake, QThread::idealThreadCount(), baseline, intake / baseline);

    // A fresh database, so the list holds the 100,000 rows and not the intake's files as well.
    AppDatabase large(root.filePath(QStringLiteral("large.db")));
    std::printf("live list after one insert into 100,000 rows: %.1f ms (target under 150 ms)\n",
                watchLatencyMilliseconds(large));
    return 0;
}
