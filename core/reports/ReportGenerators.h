#pragma once
// Which generator computes a report, and the table of generators. A report
// family plugs its generator in once (at library start, before any
// computation) with setGenerator; the category generator is in from the
// start. A report whose generator is not plugged in computes nothing and
// still finishes.
//
// A generator runs on the computation's thread, on the report copy of the
// computation's own context; it fills the report's `transactionsRootGroup`
// and `chartViewData` from its options, filters, dates and `currencyName`,
// and signals a report it cannot compute by throwing ReportGenerationFailure.
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

class CustomReport;

enum class ReportGenerator {
    Accounts,
    Budgets,
    Categories,
    Payees,
    Tags,
    Statistics,
    ProfitAndLoss,
    Spreadsheet,
};

// The one failure the report engine raises: an internal inconsistency of a
// report definition ("Account array is empty.", "Filters array is empty").
class ReportGenerationFailure : public std::runtime_error {
public:
    explicit ReportGenerationFailure(const QString& reason) : std::runtime_error(reason.toStdString()) {}
    QString reason() const { return QString::fromStdString(what()); }
};

class ReportGenerators {
public:
    using Generator = std::function<void(CustomReport&)>;
    using Sorter = std::function<void(CustomReport&, const QString& kind)>;

    // The generator a report's type (or, for a custom report, its main data) calls for.
    static std::optional<ReportGenerator> generatorForReport(const CustomReport& report);
    static Generator generator(ReportGenerator kind);
    static void setGenerator(ReportGenerator kind, Generator generator);
    // The spreadsheet reports sort their own results.
    static Sorter spreadsheetSorter();
    static void setSpreadsheetSorter(Sorter sorter);
};
