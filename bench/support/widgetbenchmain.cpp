// Shared main of the benchmark programs that measure windows: an offscreen
// Qt Widgets application, then Google Benchmark. A fixture holding a
// database session ends it with qAddPostRoutine, while the application
// still stands.
#include <QApplication>

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
