// The yardstick of the start benchmarks: the least a Qt Widgets program does to show one window.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Hello"));
    window.setObjectName(QStringLiteral("minimalWindow"));
    window.resize(420, 640); // the size Halvern opens its window at
    window.show();
    return QApplication::exec();
}
