#pragma once
// The importer of ".qif" files: reads the file with the QIF reader on the
// loading thread and turns its accounts, records, categories and payees into
// import records. Everything after loading is the base importer's; for QIF
// files the base then finds the date and amount formats and recalculates the
// split lines.
#include "core/import/FinanceDataImporterBase.h"

class QIFAccount;
class QIFTransaction;

class QIFImporter : public FinanceDataImporterBase {
public:
    explicit QIFImporter(const QUrl& url) : FinanceDataImporterBase(url) {}

    static QStringList allowedExtensions() { return {QStringLiteral("qif")}; }
    static bool doesAllowExtension(const QString& extension);

    bool loadFromSourceData() override;
    bool runsFormatDetectionAfterLoading() const override { return true; }

    FDIAccountPtr convertAccount(const QIFAccount& account);
    FDIAccountPtr mergeFDIAccount(const FDIAccountPtr& account, const QIFAccount& withQIFAccount);
    // Nothing when the record cannot be converted (a split without category or amount).
    FDITransactionPtr convertTransaction(const QIFTransaction& record);
    static std::vector<FDICategoryPtr> convertCategoriesNamesToCategories(const QStringList& names, const std::vector<int>& categoriesTypes);
    static void expandCategory(const FDICategoryPtr& category, std::vector<FDICategoryPtr>& toArray);

private:
    std::vector<FDITransactionPtr> convertRecords(const QIFAccount& account);
    int m_dropped = 0;
};
