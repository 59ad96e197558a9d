#pragma once
// The importer of ".qif" files: reads the file with the QIF reader on the
// loading thread and turns its accounts, records, categories and payees into
// import records. Everything after loading is the base importer's; for QIF
// files the base then finds the date and amount formats and recalculates the
// split lines.
#include "core/import/FinanceDataImporterBase.h"

#include <QHash>

class QIFAccount;
class QIFTransaction;

class QIFImporter : public FinanceDataImporterBase {
public:
    explicit QIFImporter(const QUrl& url) : FinanceDataImporterBase(url) {}
    ~QIFImporter() override { stopLoadingThread(); }

    static QStringList allowedExtensions() { return {QStringLiteral("qif")}; }
    static bool doesAllowExtension(const QString& extension);

    bool loadFromSourceData() override;
    bool runsFormatDetectionAfterLoading() const override { return true; }

    FDIAccountPtr convertAccount(const QIFAccount& account);
    FDIAccountPtr mergeFDIAccount(const FDIAccountPtr& account, const QIFAccount& withQIFAccount);
    // Nothing when the record cannot be converted (a split without category or amount).
    FDITransactionPtr convertTransaction(const QIFTransaction& record);
    static std::vector<FDICategoryPtr> convertCategoriesNamesToCategories(const QStringList& names, const std::vector<int>& categoriesTypes);
    // The category of that full name in the table, made (a child of parent, or a top) when missing.
    static FDICategoryPtr findOrMakeCategory(QHash<QString, FDICategoryPtr>& table, std::vector<FDICategoryPtr>& tops,
                                             const FDICategoryPtr& parent, const QString& name, const QString& fullName, bool isExpense);
    static void expandCategory(const FDICategoryPtr& category, std::vector<FDICategoryPtr>& toArray);

private:
    std::vector<FDITransactionPtr> convertRecords(const QIFAccount& account);
    // A record's date text read in the locale's styles; each text once a load.
    OptionalDate recordDate(const QString& text);
    int m_dropped = 0;
    // The texts read so far, by the style the reading ended in (short, medium).
    QHash<QString, OptionalDate> m_recordDates[2];
    QString m_recordDatesLocale;
};
