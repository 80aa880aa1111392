#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

int main(int argc, char **argv) {
#ifdef _WIN32
    // Under Wine the zone comes from the Linux side's TZ through Windows'
    // own time-zone settings; the C runtime would misread the Olson name.
    _putenv_s("TZ", "");
    _tzset();
    if (!std::getenv("QT_QPA_PLATFORM"))
        _putenv_s("QT_QPA_PLATFORM", "offscreen");
#else
    // Date-time tests need a zone with daylight saving time; widgets need no display.
    if (!std::getenv("TZ"))
        setenv("TZ", "Europe/Stockholm", 1);
    tzset();
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
