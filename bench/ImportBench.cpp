// Loading a generated QIF file of 100k lines (two accounts, 16.6k records
// of six lines, a tenth of them with split lines and transfers) through the
// QIF importer with its date and amount detection and split recalculation,
// beside a raw read of the same file cut into lines.
#include "core/import/QIFImporter.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kLines = 100000;

const QString& qifPath()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tallora-importbench-XXXXXX"));
    static const QString path = [] {
        Locale::setCurrentLocaleOverride(QStringLiteral("en_US"));
        TimeZone::setSystemTimeZoneOverride(QStringLiteral("UTC"));
        const QString p = dir.path() + QStringLiteral("/generated.qif");
        QByteArray text = "!Account\r\nNChecking\r\nTBank\r\n^\r\n!Type:Bank\r\n";
        int lines = 5;
        for (int i = 0; lines < kLines; ++i) {
            if (i == kLines / 12) {
                text += "!Account\r\nNSavings\r\nTBank\r\n^\r\n!Type:Bank\r\n";
                lines += 5;
            }
            const int day = 1 + i % 28, month = 1 + (i / 28) % 12, year = 2000 + (i / 336) % 24;
            text += QStringLiteral("D%1/%2/%3\r\n").arg(day, 2, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char('0')).arg(year).toLatin1();
            text += QStringLiteral("T-%1.%2\r\n").arg(1 + i % 2000).arg(i % 100, 2, 10, QLatin1Char('0')).toLatin1();
            text += QStringLiteral("PPayee %1\r\n").arg(i % 500).toLatin1();
            if (i % 10 == 0) {
                text += "L[Savings]\r\nMTransfer\r\n";
            } else if (i % 10 == 1) {
                text += "SFood:Groceries\r\n$-1.00\r\n";
            } else {
                text += QStringLiteral("LCategory %1:Sub %2\r\n").arg(i % 40).arg(i % 7).toLatin1();
                text += "MMemo\r\n";
            }
            text += "^\r\n";
            lines += 5;
        }
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return p;
    }();
    return path;
}

void BM_QIFLoadAndDetection(benchmark::State& state)
{
    const QString path = qifPath();
    size_t records = 0;
    for (auto _ : state) {
        auto importer = std::make_shared<QIFImporter>(QUrl::fromLocalFile(path));
        importer->loadFromSourceData();
        importer->removeIgnoredPayeesNames();
        importer->findoutDateFormatAndRecalculateTransactionsDates();
        importer->findoutAcceptableDateFormats();
        importer->findOutAmountFormatAndRecalculateTransactionsAmount();
        importer->recalculateTransactionsSplitPayments();
        records = 0;
        for (const auto& a : importer->accountsArray())
            records += a->transactionsArray.size();
        benchmark::DoNotOptimize(records);
    }
    state.counters["records"] = double(records);
    state.counters["lines/s"] = benchmark::Counter(double(kLines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_QIFLoadAndDetection)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawReadAndSplit(benchmark::State& state)
{
    const QString path = qifPath();
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QString text = QString::fromUtf8(f.readAll());
        const auto lines = text.split(QStringLiteral("\r\n"));
        benchmark::DoNotOptimize(lines.size());
    }
    state.counters["lines/s"] = benchmark::Counter(double(kLines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RawReadAndSplit)->Unit(benchmark::kMillisecond);

} // namespace
