#pragma once
// The bank list of the connect wizard: the providers' lists merged, filtered
// and sorted once, with the folded texts that the search compares made once
// per bank, so that a keystroke over tens of thousands of banks is a plain
// scan. Built on a worker (nothing in it touches main-thread objects) and
// read on the main thread; immutable once built.
#include "core/online/OnlineBankInfo.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <vector>

class OnlineBankProviderList {
public:
    struct Options {
        // Keeps only banks whose name contains it (case and accents ignored); empty: all.
        QString filter;
        bool hideInvestmentsBanks = false;
        bool hideNoneInvestmentsBanks = false;
        // The providers in the order their banks are listed (the registry's:
        // Yodlee, then Salt Edge); others follow by service id.
        QStringList serviceOrder;
    };
    // containerType of an investment institution.
    static constexpr qint32 kInvestmentContainerType = 4;

    // Filters (name filter, beta, investment flags) and sorts by provider,
    // name and code (plain comparison); equal banks keep a fixed order.
    static std::shared_ptr<const OnlineBankProviderList> build(std::vector<OnlineBankInfoPtr> merged, const Options& options);

    long count() const { return long(entries_.size()); }
    const OnlineBankInfoPtr& bankAt(long index) const { return entries_[size_t(index)].bank; }

    // The indexes the search text leaves, in list order: all for an empty
    // text; for one or two characters the banks with that country code
    // (case ignored); else those whose name, web address, code or site id
    // contains the text, case and accents ignored.
    std::vector<long> search(const QString& text) const;

    // The service label of a bank: "Yodlee" for the Yodlee service, "SaltEdge" for any other.
    static QString bankInfoDetailsTextRepresentation(const OnlineBankInfo& bank);

private:
    // The texts a search compares live in one buffer, not in texts of their
    // own: building tens of thousands of entries is then a few allocations.
    struct Entry {
        OnlineBankInfoPtr bank;
        int serviceRank = 0;
        // name, web address, code and site id, folded, each after a
        // separator no search text holds, so a match never spans two
        qsizetype textsAt = 0;
        qsizetype textsLength = 0;
        // ",xx,yy,": the country codes, lower-case
        qsizetype countriesAt = 0;
        qsizetype countriesLength = 0;
    };
    QStringView textsOf(const Entry& e) const { return QStringView(texts_).sliced(e.textsAt, e.textsLength); }
    QStringView countriesOf(const Entry& e) const { return QStringView(texts_).sliced(e.countriesAt, e.countriesLength); }
    std::vector<Entry> entries_;
    QString texts_;
};
using OnlineBankProviderListPtr = std::shared_ptr<const OnlineBankProviderList>;
