#pragma once
// The neutral records every importer turns its source into before anything
// reaches the data model: one account of the source with its transactions
// (FDIAccount), one transaction (FDITransaction), one category named by the
// source (FDICategory).
//
// A record is filled by one thread (an importer's loading thread or the
// online-banking code) and read only after that thread has finished with it;
// the hand-over is the loader's finished state, so the records carry no lock.
// A null QString is "absent", distinct from the empty text.
#include "platform/foundation/Date.h"
#include "platform/foundation/Object.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

class TLCategory;

class FDITransaction : public Object {
public:
    static std::shared_ptr<FDITransaction> transaction() { return std::make_shared<FDITransaction>(); }

    QString ID;
    QString desc;
    QString memo;
    qint32 categoriesNamesMeaning = 0;
    // One entry per split line: the full name of an import category.
    QStringList categoriesNames;
    // Parallel to categoriesNames: amount texts until the amount step re-reads
    // them, numbers (double) afterwards.
    QVariantList categoriesMoney;
    // Parallel to categoriesNames when present; a null entry for a line without memo.
    QStringList categoriesMemo;
    QString payeeName;
    OptionalDate dateOrdered;
    double amount = 0;
    double originalAmount = 0;
    QString originalCurrency;
    QString transferAccountName;
    QString checkbookNumber;
    QString tagNames;
    quint64 flags = 0;
    bool markedAsDuplicateByOBService = false;
    QString investmentTransactionType;
    QString investmentTransactionSymbol;
    double investmentNumberOfShares = 0;
    double investmentPricePerShare = 0;
    double investmentCommission = 0;
    // The line of the source the record was read from (from 1); 0 when unknown.
    int sourceLine = 0;
    // The date text names no day in the file's date format (31/02/2020):
    // the record is an error, never stored under another date.
    bool hasImpossibleDate = false;
    // The amount text (or a split's) does not read as money in the file's
    // number format: the record is an error, never stored as another amount.
    bool hasUnreadableAmount = false;
    QString unreadableAmountText;

    // The date exactly as read, with the candidate patterns it may be read by
    // (the last one is used).
    const QString& dateStr() const { return m_dateStr; }
    void setDateStr(const QString& text) { m_dateStr = text; }
    void setDateStr(const QString& text, const QStringList& candidateFormats)
    {
        m_dateStr = text;
        m_dateFormats = candidateFormats;
    }
    const QStringList& dateStrFormats() const { return m_dateFormats; }

    // The date; while absent it is read from dateStr with its last candidate
    // pattern, and a text that does not read stays absent (tried again next time).
    OptionalDate date();
    OptionalDate storedDate() const { return m_date; }
    void setDate(const OptionalDate& d) { m_date = d; }

    // Never absent: the empty text when unset.
    QString amountStr() const { return m_amountStr.isNull() ? QString(QLatin1String("")) : m_amountStr; }
    void setAmountStr(const QString& s) { m_amountStr = s; }

    bool hasTransferName() const { return !transferAccountName.isNull(); }
    QString description() const override;

private:
    QString m_dateStr;
    QStringList m_dateFormats;
    OptionalDate m_date;
    QString m_amountStr;
};
using FDITransactionPtr = std::shared_ptr<FDITransaction>;

class FDIAccount : public Object {
public:
    QString ID;
    QString name;
    QString type;
    double balance = 0;
    std::vector<FDITransactionPtr> transactionsArray;

    // The key a later import of the same source finds this account again by.
    QString importLinkID() const;
    QString description() const override { return QStringLiteral("<FDIAccount %1>").arg(name); }
};
using FDIAccountPtr = std::shared_ptr<FDIAccount>;

class FDICategory : public Object {
public:
    bool isExpense = false;
    QString name;
    QString fullName;
    std::weak_ptr<FDICategory> parent;
    std::vector<std::shared_ptr<FDICategory>> childCategories;
    // The model category the commit put this one into (absent until then).
    std::shared_ptr<TLCategory> associatedCategory;

    std::shared_ptr<FDICategory> parentCategory() const { return parent.lock(); }
    qint32 parentsCount() const;
    // 1 expense, 2 income.
    int kindBit() const { return isExpense ? 1 : 2; }
    QString description() const override { return QStringLiteral("<FDICategory %1>").arg(fullName); }
};
using FDICategoryPtr = std::shared_ptr<FDICategory>;
