// Hot paths of the foundation helpers: key lookup, digests, escaping of tag
// names, and the user defaults read that every settings getter does.
#include "core/foundation/MD5Addition.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/URLHelper.h"
#include "platform/foundation/UserDefaults.h"

#include <benchmark/benchmark.h>

// The localizer and the key are fetched before the loop, so the figure is the lookup alone.
static void BM_localizedString(benchmark::State& state)
{
    StringsLocalizer* loc = StringsLocalizer::sharedStringsLocalizer();
    const QString key = QStringLiteral("BTN_CANCEL");
    for (auto _ : state)
        benchmark::DoNotOptimize(loc->localizedString(key));
}
BENCHMARK(BM_localizedString);

// Hashes the same short text each time, built outside the loop so that its creation is not
// measured.
static void BM_stringFromMD5(benchmark::State& state)
{
    const QString login = QStringLiteral("someone@example.org");
    for (auto _ : state)
        benchmark::DoNotOptimize(stringFromMD5(login));
}
BENCHMARK(BM_stringFromMD5);

// The tag mixes plain ASCII with a dash and an accented letter outside it, so one call meets both
// kinds of character.
static void BM_escapeNonLatinChars(benchmark::State& state)
{
    const QString tag = QStringLiteral("Ferien 2024 – Málaga");
    for (auto _ : state)
        benchmark::DoNotOptimize(URLHelper::escapeNonLatinChars(tag));
}
BENCHMARK(BM_escapeNonLatinChars);

static void BM_userDefaultsFreshRead(benchmark::State& state)
{
    auto d = UserDefaults::standardUserDefaults();
    // The value comes first and the key second. Writing it before the loop makes each read below
    // find a stored value.
    d->setString(QStringLiteral("payee"), QStringLiteral("tr_tbl_sort_field"));
    for (auto _ : state)
        benchmark::DoNotOptimize(d->stringForKey(QStringLiteral("tr_tbl_sort_field")));
}
BENCHMARK(BM_userDefaultsFreshRead);
