#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

// Every test binary runs inside a QApplication (offscreen platform under CTest)
// so that coroutines, timers, widgets and signal spies have an event loop.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
