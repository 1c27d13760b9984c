#include <QApplication>
#include <gtest/gtest.h>

// Widget tests run without a desktop: the offscreen platform unless the caller chose one, and a
// QApplication on the main thread before any test runs.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
