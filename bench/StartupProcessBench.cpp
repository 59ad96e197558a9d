// The program's start as a user waits for it: the whole process, from the
// exec to its first painted window ("window_ms") and to the first screen's
// painted rows ("rows_ms"), with the process's peak resident memory then
// ("peak_MiB"), measured by the program itself (TALLORA_STARTUP_PROBE, see
// app/main.cpp) against the starter's clock. Beside it, in the same run and
// pair by pair, a plain Qt window program of the same size
// (bench/PlainWindow.cpp): "ratio" is the median of each pair's own ratio.
//   - an empty book (a first start in a new folder): the first window;
//   - stored books of 10k and 1M transactions over five accounts whose
//     dates end today (bench/StoredBook.h): the selected account's rows.
// Each start has a new home and settings folder; the platform plug-in is
// the caller's (offscreen unless QT_QPA_PLATFORM or a display says else).
// Run as root, both programs start as the user "nobody": the program asks
// root before it starts at all, and users are not root.
#include "ProcessMemory.h"
#include "StoredBook.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double childPeakMiB(qint64 pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

struct Start {
    double windowMs = -1;
    double rowsMs = -1;
    double peakMiB = 0;
};

// One start of program on the data folder (none: a new one), until its
// window (or, with rows, its first rows) is painted.
Start startOnce(const QString& program, const QString& dataFolder, bool rows)
{
    Start s;
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/tallora-startprocess-XXXXXX"));
    const QString probe = home.filePath(QStringLiteral("probe.txt"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("TALLORA_DATA_DIR"), dataFolder.isEmpty() ? home.filePath(QStringLiteral("book")) : dataFolder);
    env.insert(QStringLiteral("TALLORA_STARTUP_PROBE"), probe);
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")) && !env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setStandardOutputFile(QProcess::nullDevice());
    env.insert(QStringLiteral("TALLORA_STARTUP_PROBE_T0"), QString::number(monotonicNs()));
    child.setProcessEnvironment(env);
    if (::geteuid() == 0) {
        // Its folders become the unprivileged user's.
        const QStringList owned = {home.path(), dataFolder};
        for (const QString& folder : owned)
            if (!folder.isEmpty())
                QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), folder});
        child.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                                                QStringLiteral("--"), program});
    } else {
        child.start(program, {});
    }
    const qint64 pid = child.processId();
    const QByteArray wanted = rows ? QByteArrayLiteral("rows_ms=") : QByteArrayLiteral("window_ms=");
    const qint64 deadline = monotonicNs() + qint64(120) * 1000000000;
    QByteArray text;
    while (monotonicNs() < deadline) {
        double peak = childPeakMiB(pid);
        QFile f(probe);
        if (f.open(QIODevice::ReadOnly))
            text = f.readAll();
        if (text.contains(wanted) || child.state() == QProcess::NotRunning) {
            s.peakMiB = std::max(peak, s.peakMiB);
            break;
        }
        s.peakMiB = std::max(peak, s.peakMiB);
        QThread::usleep(500);
    }
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith("window_ms="))
            s.windowMs = line.mid(10).toDouble();
        else if (line.startsWith("rows_ms="))
            s.rowsMs = line.mid(8).toDouble();
    }
    child.kill();
    child.waitForFinished(30000);
    return s;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A start of the program on a copy of the day's book of that size (a start
// writes to its book), or on a new folder for 0.
QString bookFor(int transactions)
{
    if (transactions == 0)
        return {};
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tallora-startprocess-books-XXXXXX"));
    // Passable by the unprivileged user a start as root runs as.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    return bench_book::copyOfBook(bench_book::cachedStoredBook(transactions), dir.filePath(QStringLiteral("book"))).folder;
}

void startsBesidePlainWindow(benchmark::State& state)
{
    const int transactions = int(state.range(0));
    const bool rows = transactions > 0;
    std::vector<double> program, plain, ratios, peaks, plainPeaks, windows;
    for (auto _ : state) {
        const Start p = startOnce(QStringLiteral(TALLORA_PLAIN_WINDOW_PROGRAM), {}, false);
        const QString book = bookFor(transactions);
        const Start a = startOnce(QStringLiteral(TALLORA_PROGRAM), book, rows);
        const double ms = rows ? a.rowsMs : a.windowMs;
        if (ms < 0 || p.windowMs < 0) {
            state.SkipWithError(rows ? "the program painted no rows" : "a window was not painted");
            return;
        }
        state.SetIterationTime(ms / 1e3);
        program.push_back(ms);
        windows.push_back(a.windowMs);
        plain.push_back(p.windowMs);
        ratios.push_back(a.windowMs / p.windowMs);
        peaks.push_back(a.peakMiB);
        plainPeaks.push_back(p.peakMiB);
    }
    state.counters[rows ? "rows_ms" : "window_ms"] = median(program);
    state.counters["window_ms"] = median(windows);
    state.counters["plain_window_ms"] = median(plain);
    state.counters["window_ratio"] = median(ratios);
    state.counters["peak_MiB"] = median(peaks);
    state.counters["plain_peak_MiB"] = median(plainPeaks);
}

} // namespace

static void BM_ProcessStartBesidePlainWindow(benchmark::State& state)
{
    startsBesidePlainWindow(state);
}
BENCHMARK(BM_ProcessStartBesidePlainWindow)->Arg(0)->Arg(10000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
