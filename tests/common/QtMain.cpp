#include <QCoreApplication>
#include <gtest/gtest.h>

// The Qt tests need a QCoreApplication on the main thread, made before any test runs.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
