// The map's read step on a large harvest file, and the stem sort's growth.
//
//   hpr_read_bench   a generated ~50 MB HPR file of 50,000 stems (streamed,
//                    being over the whole-document limit): decompress,
//                    validate, parse and build the map data. Prints MB/s of
//                    XML, peak memory over the XML size, the ratio against the
//                    whole-document read of before, and the ratios against
//                    `xmllint --noout --stream` and `xmllint --noout` on the
//                    same file in the same run. Then the same against the
//                    whole-document read on the shared real harvest files
//                    (read whole, being under the limit), with the streaming
//                    reader alone beside them, and the (whole-document)
//                    parser's sortStems on 12,500 ... 100,000 shuffled stems.
//
//   hpr_read_bench --runs=N --read-step-only
//                    N timed runs of each stage (default 3), and no xmllint
//                    or sort: for comparing two builds of the read step, run
//                    in turns on a busy machine and compare the medians.
//
//   hpr_read_bench --stems=N
//                    the generated file with N stems instead (about 1 kB each).
//
//   hpr_read_bench --file=PATH
//                    the same on a harvest file of one's own instead of the
//                    generated one (combines with the options above).
#include "common/utf8.h"
#include "features/hpr/application/hpr_map/hpr_map_read.h"
#include "features/hpr/infrastructure/parsing/hpr_map_stream.h"
#include "features/hpr/infrastructure/parsing/hpr_xml_parser.h"
#include "features/hpr/infrastructure/parsing/zip/zip_service.h"
#include "features/hpr/infrastructure/stored_record/stored_record.h"
#include "generated_harvest.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numeric>
#include <string_view>
#include <vector>

using namespace vedurix;

namespace {
int stemCount = 50000;
int timedRuns = 3;
QString ownFile;

QByteArray harvestFile(const std::vector<int> &numbers) {
    QRandomGenerator random(2024);
    QByteArray xml = bench::harvestHead();
    xml.reserve(qsizetype(numbers.size()) * 1100 + 4096);
    for (int number : numbers)
        bench::appendStem(xml, number, random);
    xml += bench::harvestTail();
    return xml;
}

std::vector<int> numbers(int count, bool shuffled) {
    std::vector<int> out(std::size_t(count), 0);
    std::iota(out.begin(), out.end(), 1);
    if (shuffled)
        std::shuffle(out.begin(), out.end(), *QRandomGenerator::global());
    return out;
}

// Resident and peak resident memory of this process, in bytes.
qint64 statusBytes(const char *key) {
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

bool resetPeakMemory() {
    QFile clear("/proc/self/clear_refs");
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// The machine is shared, so wall time says as much about the neighbours as
// about this code. The figures are CPU time of the work itself (this thread,
// or the child process for xmllint); wall time is printed beside them.
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double childrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Times {
    double cpu = 1e300;
    double wall = 1e300;
    std::vector<double> cpuRuns;
    double medianCpu() const {
        std::vector<double> sorted = cpuRuns;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t n = sorted.size();
        return n == 0 ? 0 : n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    void add(double cpuSeconds) {
        cpu = std::min(cpu, cpuSeconds);
        cpuRuns.push_back(cpuSeconds);
    }
};

Times bestOf(int runs, const std::function<void()> &work, double (*cpuClock)() = threadCpuSeconds) {
    Times best;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        const double cpuStart = cpuClock();
        timer.start();
        work();
        best.wall = std::min(best.wall, double(timer.nsecsElapsed()) / 1e9);
        best.add(cpuClock() - cpuStart);
    }
    return best;
}

// The read step as it was before it streamed, for comparison: the whole text
// inflated, checked as strict UTF-8, parsed into a document, sorted, modelled,
// and its points and layers made.
bool wholeDocumentRead(const SyncedFileDto &file) {
    try {
        QByteArray text = ZipService::decompress(*file.fileGzipBytes, file.fileOriginalSize);
        if (!isStrictUtf8(std::string_view(text.constData(), std::size_t(text.size()))))
            return false;
        HprXmlParser parser(std::move(text));
        parser.sortStems();
        const HarvestedProduction production = parser.parseHpr();
        QList<MapPoint> points;
        for (const Stem &stem : production.machine.stems)
            for (const StemCoordinates &position : stem.stemCoordinates)
                if (position.receiverPosition == QLatin1String("Base machine position"))
                    points.append(
                        {position.latitudeCategory == QLatin1String("North") ? position.latitude : -position.latitude,
                         position.longitudeCategory == QLatin1String("East") ? position.longitude
                                                                             : -position.longitude});
        parser.getFirstStemNumber();
        parser.getLastStemNumber();
        parser.getObjectDefinition();
        parser.getCreationDate();
        parser.getStemCount();
        if (points.isEmpty())
            return false;
        GeoBounds bounds{points.front(), points.front()};
        QList<MapCircleMarker> dots;
        dots.reserve(points.size());
        for (const MapPoint &point : points) {
            bounds.southWest.latitude = std::min(bounds.southWest.latitude, point.latitude);
            bounds.southWest.longitude = std::min(bounds.southWest.longitude, point.longitude);
            bounds.northEast.latitude = std::max(bounds.northEast.latitude, point.latitude);
            bounds.northEast.longitude = std::max(bounds.northEast.longitude, point.longitude);
            dots.append({.point = point,
                         .radius = HprMapStyle::dotRadius,
                         .color = HprMapStyle::dotColor(),
                         .borderStrokeWidth = 0});
        }
        const QList<MapLayer> layers{
            MapPolylineLayer{{MapPolyline{.points = points,
                                          .strokeWidth = HprMapStyle::pathWidth,
                                          .color = HprMapStyle::pathColor(),
                                          .cap = Qt::RoundCap,
                                          .join = Qt::RoundJoin,
                                          .borderStrokeWidth = 0}}},
            MapCircleLayer{dots},
        };
        return bounds.northEast.latitude >= bounds.southWest.latitude && layers.size() == 2;
    } catch (const std::exception &) {
        return false;
    }
}

// The streaming reader on the whole text, whatever its size.
bool streamedRead(const SyncedFileDto &file) {
    try {
        HprMapStreamReader reader;
        QBuffer gzip;
        gzip.setData(*file.fileGzipBytes);
        gzip.open(QIODevice::ReadOnly);
        ZipService::decompress(gzip, file.fileOriginalSize,
                               [&reader](const char *data, qsizetype size) { reader.add(data, size); });
        return !reader.finish().positions.empty();
    } catch (const std::exception &) {
        return false;
    }
}

void benchReadStep(bool withBaseline) {
    QTemporaryDir dir;
    const QString xmlPath = dir.filePath("large.hpr");
    SyncedFileDto file;
    qint64 xmlSize = 0;
    {
        QByteArray xml;
        if (ownFile.isEmpty()) {
            xml = harvestFile(numbers(stemCount, false));
        } else {
            QFile in(ownFile);
            if (!in.open(QIODevice::ReadOnly)) {
                std::printf("cannot read %s\n", qPrintable(ownFile));
                return;
            }
            xml = in.readAll();
        }
        xmlSize = xml.size();
        QFile out(xmlPath);
        out.open(QIODevice::WriteOnly);
        out.write(xml);
        file = storedRecord(xml, QStringLiteral("large.hpr"), dir.path(), QDateTime::currentDateTime());
    }
    malloc_trim(0);
    const double mb = double(xmlSize) / 1e6;
    if (ownFile.isEmpty())
        std::printf("file: %d stems, %.1f MB of XML, %.1f MB stored (gzip)\n", stemCount, mb,
                    double(file.fileGzipBytes->size()) / 1e6);
    else
        std::printf("file: %s, %.1f MB of XML, %.1f MB stored (gzip)\n", qPrintable(ownFile), mb,
                    double(file.fileGzipBytes->size()) / 1e6);

    // Memory first, before earlier runs leave freed pages resident.
    const qint64 before = statusBytes("VmRSS:");
    const bool peakReset = resetPeakMemory();
    HprMapReadResult result = readHprMap(file);
    const qint64 peak = statusBytes("VmHWM:");
    if (!result.data) {
        std::printf("read step failed: %s\n", qPrintable(result.message.value_or("")));
        return;
    }
    std::printf("points: %lld, stems: %lld\n", qlonglong(std::get<MapCircleLayer>(result.data->children[1]).circles.size()),
                qlonglong(result.data->hprStemCount));
    if (peakReset)
        std::printf("peak memory of the read step: %.1f MB above before (target <= 64 MB), %.2f x the XML size\n",
                    double(peak - before) / 1e6, double(peak - before) / double(xmlSize));
    else
        std::printf("peak memory: /proc/self/clear_refs not writable, not measured\n");
    result = {};

    const Times ours = bestOf(timedRuns, [&file] {
        if (!readHprMap(file).data)
            std::printf("read step failed\n");
    });
    std::printf("read step: %.3f s CPU = %.0f MB/s of XML (target >= 150); wall %.3f s; best of %d\n", ours.cpu,
                mb / ours.cpu, ours.wall, timedRuns);
    std::printf("  median CPU of %d runs: %.4f s\n", timedRuns, ours.medianCpu());
    {
        rusage before{}, after{};
        getrusage(RUSAGE_THREAD, &before);
        readHprMap(file);
        getrusage(RUSAGE_THREAD, &after);
        const auto secondsOf = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        std::printf("  one more run: user %.3f s, system %.3f s (page faults of fresh memory), %ld minor faults\n",
                    secondsOf(after.ru_utime) - secondsOf(before.ru_utime),
                    secondsOf(after.ru_stime) - secondsOf(before.ru_stime), after.ru_minflt - before.ru_minflt);
    }

    // What the read step did before it streamed: the whole text inflated,
    // checked, parsed into a document, sorted and modelled, and its layers
    // made.
    const Times whole = bestOf(timedRuns, [&file] {
        if (!wholeDocumentRead(file))
            std::printf("whole-document read failed\n");
    });
    std::printf("  the whole-document read of before: %.3f s CPU; ratio read step / before %.2f (target <= 1); "
                "medians %.4f s / %.4f s\n",
                whole.cpu, ours.cpu / whole.cpu, ours.medianCpu(), whole.medianCpu());
    const Times inflate = bestOf(timedRuns, [&file] { ZipService::decompress(*file.fileGzipBytes, file.fileOriginalSize); });
    std::printf("  of which decompression alone: %.3f s CPU\n", inflate.cpu);
    if (!withBaseline)
        return;

    const QString xmllint = QStandardPaths::findExecutable("xmllint");
    if (xmllint.isEmpty()) {
        std::printf("xmllint not found: no baseline\n");
        return;
    }
    for (const bool stream : {true, false}) {
        bool lintOk = true;
        const QStringList arguments =
            stream ? QStringList{"--noout", "--stream", "--huge", xmlPath} : QStringList{"--noout", "--huge", xmlPath};
        const Times lint = bestOf(
            timedRuns,
            [&] {
                QProcess process;
                process.start(xmllint, arguments);
                lintOk = process.waitForFinished(-1) && process.exitCode() == 0 && lintOk;
            },
            childrenCpuSeconds);
        std::printf("xmllint %s: %.3f s CPU = %.0f MB/s; wall %.3f s%s\n",
                    qPrintable(arguments.mid(0, arguments.size() - 1).join(' ')), lint.cpu, mb / lint.cpu, lint.wall,
                    lintOk ? "" : " (xmllint failed)");
        std::printf("ratio read step / xmllint: %.2f by CPU time, %.2f by wall time (target <= %s)\n",
                    ours.cpu / lint.cpu, ours.wall / lint.wall, stream ? "2, against --stream" : "0.5");
    }
}

// The shared real harvest files: the read step (which reads texts of their
// size whole) against the whole-document read of before, and the streaming
// reader alone, each the median of its runs.
void benchRealFiles() {
    const QDir shared(QStringLiteral(VEDURIX_SHARED_DATA_DIR "/hpr"));
    const QStringList names = shared.entryList({QStringLiteral("*.hpr")}, QDir::Files);
    if (names.isEmpty()) {
        std::printf("\nno real harvest files in %s\n", qPrintable(shared.path()));
        return;
    }
    std::printf("\nreal harvest files (median CPU of %d runs):\n", std::max(timedRuns, 16));
    for (const QString &name : names) {
        QFile in(shared.filePath(name));
        in.open(QIODevice::ReadOnly);
        const QByteArray xml = in.readAll();
        const SyncedFileDto file = storedRecord(xml, name, shared.path(), QDateTime::currentDateTime());
        const int runs = std::max(timedRuns, 16);
        // In turns, and each side first every other time: the one run second
        // finds the allocator's memory warm from the first and gains a few
        // per cent, which is more than the two differ by.
        Times ours, whole, streamed;
        for (int run = 0; run < runs; ++run) {
            const auto timeOurs = [&] { ours.add(bestOf(1, [&file] { readHprMap(file); }).cpu); };
            const auto timeWhole = [&] { whole.add(bestOf(1, [&file] { wholeDocumentRead(file); }).cpu); };
            if (run % 2 == 0) {
                timeOurs();
                timeWhole();
            } else {
                timeWhole();
                timeOurs();
            }
            streamed.add(bestOf(1, [&file] { streamedRead(file); }).cpu);
        }
        std::printf("  %-45s %6.2f MB: read step %.2f ms, before %.2f ms: ratio %.2f (target <= 1); "
                    "streaming alone %.2f ms\n",
                    qPrintable(name), double(xml.size()) / 1e6, ours.medianCpu() * 1e3, whole.medianCpu() * 1e3,
                    ours.medianCpu() / whole.medianCpu(), streamed.medianCpu() * 1e3);
    }
}

void benchSort() {
    std::printf("\nsortStems on shuffled stems:\n");
    double previous = 0;
    for (int n : {12500, 25000, 50000, 100000}) {
        const QByteArray xml = harvestFile(numbers(n, true));
        double best = 1e300;
        for (int run = 0; run < timedRuns; ++run) {
            HprXmlParser parser(xml);
            const double start = threadCpuSeconds();
            parser.sortStems();
            best = std::min(best, threadCpuSeconds() - start);
        }
        const double perNLogN = best / (n * std::log2(double(n))) * 1e9;
        std::printf("  %6d stems: %.4f s CPU, %.2f ns per n log2 n", n, best, perNLogN);
        if (previous > 0)
            std::printf(", x%.2f for twice the stems (n log n: x2.1, quadratic: x4)", best / previous);
        std::printf("\n");
        previous = best;
    }
}
} // namespace

int main(int argc, char **argv) {
    bool readStepOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--read-step-only") {
            readStepOnly = true;
        } else if (argument.substr(0, 8) == "--stems=") {
            stemCount = std::max(1, std::atoi(argv[i] + 8));
        } else if (argument.substr(0, 7) == "--file=") {
            ownFile = QString::fromLocal8Bit(argv[i] + 7);
        } else if (argument.substr(0, 7) == "--runs=") {
            timedRuns = std::max(1, std::atoi(argv[i] + 7));
        } else {
            std::fprintf(stderr, "usage: %s [--runs=N] [--read-step-only] [--stems=N | --file=PATH]\n", argv[0]);
            return 2;
        }
    }
    benchReadStep(!readStepOnly);
    if (!readStepOnly) {
        benchRealFiles();
        benchSort();
    }
    return 0;
}
