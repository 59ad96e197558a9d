// Shared main of the benchmark programs: an isolated home folder and the Qt
// application object, then Google Benchmark, or one measure in a new process
// when the arguments ask for it (FreshProcess.h).
#include "BenchMain.h"
#include "FreshProcess.h"

#include "platform/web/WebEngineSetup.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

std::vector<std::function<void()>>& endSteps()
{
    static std::vector<std::function<void()>> steps;
    return steps;
}

} // namespace

void bench_main::beforeApplicationEnds(std::function<void()> step) { endSteps().push_back(std::move(step)); }

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/tallora-bench-XXXXXX"));
    const QByteArray h = home.path().toUtf8();
    qputenv("HOME", h);
    qputenv("XDG_CONFIG_HOME", h + "/.config");
    qputenv("XDG_DATA_HOME", h + "/.local/share");
    qputenv("XDG_CACHE_HOME", h + "/.cache");
    QDir().mkpath(home.path() + QStringLiteral("/Documents"));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The chart benchmarks run web views: like the test runner, the
    // benchmark runner (root in CI containers) may run them unsandboxed.
    platform::web::prepareWebEngine({.allowUnsandboxedAsRoot = true});
    // The programs the benchmarks start agree in advance to the same, so
    // that a run as root asks no question at start.
    qputenv("TALLORA_ALLOW_ROOT_WITHOUT_SANDBOX", "1");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tallora"));
    QCoreApplication::setApplicationName(QStringLiteral("macTallora"));
    if (const int measured = bench_fresh::runChildIfAsked(argc, argv); measured >= 0)
        return measured;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    for (auto step = endSteps().rbegin(); step != endSteps().rend(); ++step)
        (*step)();
    endSteps().clear();
    benchmark::Shutdown();
    return 0;
}
