// Benchmarks that need widgets (the OpenGL canvas) get an application object and a display:
// run under a real or virtual X server, e.g.
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bin/quellora_bench
#include <QApplication>

#include <benchmark/benchmark.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
