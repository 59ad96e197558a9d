#pragma once
// The chart gallery of the tests: every kind of report chart fed realistic
// sample data, until the report view hosts them in the program. The tests
// check each chart's page, and TALLORA_CHART_SHOTS=<folder> saves their
// pictures (run once more with QT_SCALE_FACTOR=2 for the scale-2 shots).
#include "app/reports/charts/ChartView.h"

#include <QString>
#include <vector>

struct GalleryChart {
    QString name;
    ChartView* view = nullptr;  // owned by its window, or by the caller
};

// One chart of each kind: one account, three accounts, merged, net worth,
// forecast, trends, stacked, flat pie, two rings, drill-down.
std::vector<GalleryChart> makeGalleryCharts(const Rect& frame);

// Spins the event loop until the JavaScript's result comes back (or the
// time limit passes: an invalid value).
QVariant evaluateOnChart(ChartView* chart, const QString& script, int timeoutMsec = 10000);
