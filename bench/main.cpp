#include <QApplication>

#include <benchmark/benchmark.h>

// Painting with QPainter and QImage wants an application object. Without a display the
// offscreen platform is enough for the model benchmarks; the canvas benchmarks need a real
// or virtual X display and skip themselves otherwise:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bin/quellora_bench
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
