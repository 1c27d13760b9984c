#include <QCoreApplication>
#include <gtest/gtest.h>

// The server runs on Qt's event loop: a QCoreApplication on the main thread before any test runs.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
