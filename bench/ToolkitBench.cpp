// One keystroke in the amount field, from the key event to the text shown, in
// the classic and the point-of-sale style (the style read from a real store's
// settings on every keystroke), beside a plain QLineEdit::setText of the same
// text; and one layout pass of a card grid of 1,000 cards. A frame is 16 ms.
#include "app/toolkit/AnimatedContainerView.h"
#include "app/toolkit/fields/TLNumberField.h"
#include "core/foundation/FSHelper.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/TalloraManager.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>

namespace {

struct Store {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/tallora-toolkit-bench-XXXXXX")};
    TalloraManager* facade = nullptr;
    Store()
    {
        Locale::setCurrentLocaleOverride(QStringLiteral("en_US"));
        NumberFormatHelper::resetFormattersForLocale(QStringLiteral("en_US"));
        FSHelper::setApplicationDataDirectory(dir.path() + QStringLiteral("/data"));
        UserDefaults::setStorageDirectory(dir.path() + QStringLiteral("/defaults"));
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        facade = TalloraManager::sharedManager();
    }
};

Store& store()
{
    static Store s;
    return s;
}

// Types 1234567 and deletes it again, one key per iteration.
void typeKeys(benchmark::State& state, bool pos)
{
    store().facade->enableUsePOSInputStyle(pos);
    TLNumberField field(platform::ui::Rect(0, 0, 160, 22));
    field.show();
    const QString digits = QStringLiteral("1234567");
    int i = 0;
    for (auto _ : state) {
        const int step = i++ % 14;
        if (step < 7)
            QTest::keyClicks(field.lineEdit(), QString(digits.at(step)));
        else
            QTest::keyClick(field.lineEdit(), Qt::Key_Backspace);
        benchmark::DoNotOptimize(field.stringValue());
    }
}

void BM_AmountKeystrokeClassic(benchmark::State& state) { typeKeys(state, false); }
void BM_AmountKeystrokePointOfSale(benchmark::State& state) { typeKeys(state, true); }

// The baseline: the text shown without any filtering.
void BM_PlainLineEditSetText(benchmark::State& state)
{
    QLineEdit edit;
    edit.show();
    const QStringList texts{QStringLiteral("0.01"), QStringLiteral("0.12"), QStringLiteral("1.23"), QStringLiteral("12.34"),
                            QStringLiteral("123.45"), QStringLiteral("1,234.56"), QStringLiteral("12,345.67")};
    int i = 0;
    for (auto _ : state) {
        edit.setText(texts.at(i++ % texts.size()));
        benchmark::DoNotOptimize(edit.text());
    }
}

void BM_CardGridLayout1000(benchmark::State& state)
{
    AnimatedContainerView grid(platform::ui::Rect(0, 0, 1200, 40000));
    for (int i = 0; i < 1000; ++i)
        grid.addAnimatingView(new View(platform::ui::Rect(0, 0, 100, 50)));
    bool wide = false;
    for (auto _ : state) {
        // Alternate widths so every pass moves every card.
        grid.setFrameSize({wide ? 1200.0 : 900.0, 40000});
        wide = !wide;
        grid.layoutAnimatingViews(false);
        benchmark::DoNotOptimize(grid.heightForWidth(grid.width()));
    }
}

} // namespace

BENCHMARK(BM_AmountKeystrokeClassic)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AmountKeystrokePointOfSale)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLineEditSetText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CardGridLayout1000)->Unit(benchmark::kMicrosecond);
