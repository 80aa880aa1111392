#include "common/date_time_text.h"

#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

using namespace vedurix;

// Tests run in Europe/Stockholm: +01:00 in winter, +02:00 in summer.

TEST(DateTimeText, WritesLocalTimesWithTheirOffsetAndUtcWithZ) {
    EXPECT_EQ(encodeDateTime(QDateTime(QDate(2024, 5, 1), QTime(10, 15), Qt::LocalTime)),
              "2024-05-01T10:15:00.000 +02:00");
    EXPECT_EQ(encodeDateTime(QDateTime(QDate(2024, 1, 15), QTime(8, 0, 1, 250), Qt::LocalTime)),
              "2024-01-15T08:00:01.250 +01:00");
    EXPECT_EQ(encodeDateTime(QDateTime(QDate(2024, 1, 15), QTime(8, 0), Qt::UTC)), "2024-01-15T08:00:00.000Z");
    EXPECT_EQ(encodeDateTime(QDateTime(QDate(2024, 1, 15), QTime(8, 0), Qt::OffsetFromUTC, -(3 * 3600 + 30 * 60))),
              "2024-01-15T08:00:00.000 -03:30");
    EXPECT_EQ(encodeLocalDateTimeWithoutOffset(QDateTime(QDate(2024, 5, 1), QTime(10, 15, 0, 7), Qt::LocalTime)),
              "2024-05-01T10:15:00.007");
}

TEST(DateTimeText, ReadsEachFormAsTheRightInstant) {
    struct Case {
        const char *text;
        QDateTime expectedUtc;
        bool utc; // held as UTC, or on the local clock
    };
    const QDateTime tenFifteenUtc(QDate(2024, 5, 1), QTime(8, 15), Qt::UTC);
    const Case cases[] = {
        {"2024-05-01T10:15:00.000 +02:00", tenFifteenUtc, false},
        {"2024-05-01T09:15:00.000 +01:00", tenFifteenUtc, false}, // a winter offset read in summer
        {"2024-05-01T08:15:00.000Z", tenFifteenUtc, true},
        {"2024-05-01T08:15:00.000", tenFifteenUtc, true}, // no suffix is UTC, not local
        {"2024-05-01 08:15:00", tenFifteenUtc, true},
        {"2024-05-01T10:15:00.000123 +02:00", tenFifteenUtc, false}, // microseconds dropped
        {"2024-05-01T10:15:00.999999 +02:00", tenFifteenUtc.addMSecs(999), false},
        {"2024-05-01T03:45:00.000 -04:30", tenFifteenUtc, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto value = decodeDateTime(QString::fromLatin1(c.text));
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(value->toUTC(), c.expectedUtc);
        if (c.utc) {
            EXPECT_EQ(value->timeSpec(), Qt::UTC);
        } else {
            EXPECT_NE(value->timeSpec(), Qt::UTC);
            EXPECT_EQ(value->offsetFromUtc(), value->toLocalTime().offsetFromUtc());
            EXPECT_EQ(value->time(), value->toLocalTime().time());
        }
    }
}

TEST(DateTimeText, RefusesTextsThatAreNoDateTime) {
    for (const char *text : {"", "yesterday", "2024-13-01T00:00:00.000Z", "2024-05-01T10:15:00.000 +2",
                             "2024-05-01T10:15:00.000Zx", "2024-05-01T25:00:00Z", "2024-05-01T10:15:00. +02:00"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(decodeDateTime(QString::fromLatin1(text)).has_value());
    }
}

TEST(DateTimeText, ReadsTimesAroundTheEndOfSummerTimeOnTheRightSideOfTheChange) {
    // 2024-10-27 03:00 summer time became 02:00 winter time in Stockholm.
    const auto before = decodeDateTime(QStringLiteral("2024-10-27T00:59:59.000Z"));
    const auto after = decodeDateTime(QStringLiteral("2024-10-27T01:00:00.000Z"));
    const auto beforeLocal = decodeDateTime(QStringLiteral("2024-10-27T02:59:59.000 +02:00"));
    const auto afterLocal = decodeDateTime(QStringLiteral("2024-10-27T02:00:00.000 +01:00"));
    ASSERT_TRUE(before && after && beforeLocal && afterLocal);
    EXPECT_EQ(beforeLocal->offsetFromUtc(), 7200);
    EXPECT_EQ(afterLocal->offsetFromUtc(), 3600);
    EXPECT_EQ(encodeDateTime(*beforeLocal), "2024-10-27T02:59:59.000 +02:00");
    EXPECT_EQ(encodeDateTime(*afterLocal), "2024-10-27T02:00:00.000 +01:00");
    EXPECT_LT(*beforeLocal, *afterLocal);
}

TEST(DateTimeText, RoundTripsLocalTimesAcrossTheYear) {
    for (const QDateTime &local : {QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::LocalTime),
                                   QDateTime(QDate(2024, 7, 1), QTime(23, 59, 59, 999), Qt::LocalTime),
                                   QDateTime(QDate(2024, 10, 27), QTime(1, 30), Qt::LocalTime)}) {
        const auto back = decodeDateTime(encodeDateTime(local));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, local);
    }
}

// Rows are read on the database's own thread and files on the worker pool;
// those threads come and go. Reading dates there must leave nothing behind
// that breaks when such a thread ends: under MinGW a thread-local object with
// a destructor corrupted the heap as its thread ended.
TEST(DateTimeText, ReadingOnThreadsThatComeAndGoLeavesTheHeapSound) {
    const QDateTime start = QDateTime::fromString(QStringLiteral("2024-01-01T00:00:00Z"), Qt::ISODate);
    std::atomic<int> misread = 0;
    for (int round = 0; round < 30; ++round) {
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back(QThread::create([&, round, t] {
                for (int i = 0; i < 200; ++i) {
                    // A different quarter hour each time, across the year.
                    const QDateTime at = start.addSecs(qint64((round * 4 + t) * 200 + i) * 15 * 60).toLocalTime();
                    const auto read = decodeDateTime(encodeDateTime(at));
                    if (!read || *read != at)
                        ++misread;
                }
            }));
            threads.back()->start();
        }
        // This thread keeps the heap busy while the others end.
        QStringList texts;
        while (std::any_of(threads.begin(), threads.end(), [](const auto &thread) { return !thread->isFinished(); }))
            texts.append(encodeDateTime(start.addSecs(texts.size()).toLocalTime()));
        for (auto &thread : threads)
            ASSERT_TRUE(thread->wait(QDeadlineTimer(20000)));
    }
    EXPECT_EQ(misread, 0);
}
