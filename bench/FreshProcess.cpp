/*
 * Runs named measures in child processes of the same program and turns what they print into
 * benchmark counters. The parent side, runFresh, starts a child for each iteration through
 * runInFreshProcess; the child side, runChildIfAsked, finds the measure by name, runs it and
 * prints one marked line of JSON, which the parent searches for in the child's output. Both sides
 * share the argument prefixes and the mark, so a change to one of these must suit writer and
 * reader alike. Measures have to be registered before runChildIfAsked looks them up.
 */
#include "FreshProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench_fresh {

namespace {

const char kMeasureArg[] = "--tallora-measure=";
const char kBookArg[] = "--tallora-book=";
const QByteArray kFiguresMark = "TALLORA-FIGURES ";

std::map<std::string, Measure>& measures()
{
    // A static inside the function is built on first use, so measures can be registered from the
    // static initialisers of other files, whatever order those run in.
    static std::map<std::string, Measure> all;
    return all;
}

} // namespace

bool registerMeasure(const char* name, Measure measure)
{
    // A second measure under the same name replaces the first.
    measures()[name] = std::move(measure);
    return true;
}

Figures runInFreshProcess(const char* name, const QString& folder, QString* failure)
{
    QProcess child;
    // The child's error output goes straight to the parent's, while its standard output is kept
    // for reading the figures.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kMeasureArg) + QString::fromLatin1(name), QString::fromLatin1(kBookArg) + folder});
    // Allows 30 seconds for the start and ten minutes for the measure.
    if (!child.waitForStarted(30000) || !child.waitForFinished(600000)) {
        *failure = QStringLiteral("the measure process did not run: %1").arg(child.errorString());
        child.kill();
        return {};
    }
    const QByteArray out = child.readAllStandardOutput();
    for (const QByteArray& line : out.split('\n'))
        if (line.startsWith(kFiguresMark))
            return QJsonDocument::fromJson(line.mid(kFiguresMark.size())).object().toVariantMap();
    *failure = QStringLiteral("the measure process reported nothing (exit %1)").arg(child.exitCode());
    return {};
}

void runFresh(benchmark::State& state, const char* name, const std::function<QString()>& book, Summary summary)
{
    std::map<QString, std::vector<double>> values;
    int runs = 0;
    for (auto _ : state) {
        const QString folder = book();
        QString failure;
        const Figures figures = runInFreshProcess(name, folder, &failure);
        // A run fails in two ways: the child reported nothing and failure says why, or it reported
        // figures with a "failure" text of its own. Either ends the benchmark.
        if (figures.isEmpty() || !figures.value(QStringLiteral("failure")).toString().isEmpty()) {
            state.SkipWithError(qPrintable(failure.isEmpty() ? figures.value(QStringLiteral("failure")).toString() : failure));
            break;
        }
        // The library expects seconds, so 250 ms becomes 0.25. It uses this time only for
        // benchmarks registered with UseManualTime().
        state.SetIterationTime(figures.value(QStringLiteral("first_ms")).toDouble() / 1000.0);
        for (auto it = figures.begin(); it != figures.end(); ++it)
            if (it.key() != QLatin1String("failure"))
                values[it.key()].push_back(it.value().toDouble());
        ++runs;
    }
    for (auto& [key, v] : values) {
        double figure = 0;
        if (summary == Summary::Median) {
            figure = median(std::move(v));
        } else {
            for (double x : v)
                figure += x;
            // The sum is divided by the number of runs, so a figure absent from one run counts as
            // 0 there; the median takes only the reported values.
            figure /= double(std::max(runs, 1));
        }
        state.counters[key.toStdString()] = figure;
    }
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // {5, 1, 3} gives 3, and {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int runChildIfAsked(int argc, char** argv)
{
    std::string name;
    QString folder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // rfind with position 0 matches only at the start of the argument. The sizeof counts the
        // closing zero byte, hence the - 1 when the prefix is cut off.
        if (arg.rfind(kMeasureArg, 0) == 0)
            name = arg.substr(sizeof(kMeasureArg) - 1);
        else if (arg.rfind(kBookArg, 0) == 0)
            folder = QString::fromStdString(arg.substr(sizeof(kBookArg) - 1));
    }
    if (name.empty())
        return -1;
    auto found = measures().find(name);
    if (found == measures().end()) {
        std::fprintf(stderr, "no measure named %s\n", name.c_str());
        return 2;
    }
    const Figures figures = found->second(folder);
    // Compact JSON stays on one line, which the parent needs because it splits the output at line
    // ends.
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(figures)).toJson(QJsonDocument::Compact);
    std::fprintf(stdout, "%s%s\n", kFiguresMark.constData(), json.constData());
    std::fflush(stdout);
    return 0;
}

Figures firstAndSteady(int steadyCalls, const std::function<QString(int)>& op)
{
    Figures f;
    QElapsedTimer t;
    t.start();
    QString failure = op(0);
    f[QStringLiteral("first_ms")] = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    // A failure of op(0) already keeps this loop from starting.
    for (int i = 1; i <= steadyCalls && failure.isEmpty(); ++i)
        failure = op(i);
    // steadyCalls must be above zero, as it is the divisor.
    f[QStringLiteral("steady_ms")] = double(t.nsecsElapsed()) / 1e6 / steadyCalls;
    // Stored on success too, as an empty text, which is why runFresh tests the text and not the
    // key.
    f[QStringLiteral("failure")] = failure;
    return f;
}

} // namespace bench_fresh
