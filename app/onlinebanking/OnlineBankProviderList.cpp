#include "app/onlinebanking/OnlineBankProviderList.h"

#include "core/foundation/StringExtensions.h"
#include "core/online/yodlee/YodleeBankService.h"

#include <algorithm>

std::shared_ptr<const OnlineBankProviderList> OnlineBankProviderList::build(std::vector<OnlineBankInfoPtr> merged, const Options& options)
{
    const QString filter = foldedForDecomposedSearch(options.filter);
    auto list = std::make_shared<OnlineBankProviderList>();
    list->entries_.reserve(merged.size());
    for (auto& bank : merged) {
        if (!bank || bank->isBeta)
            continue;
        const bool investment = bank->containerType == kInvestmentContainerType;
        if ((options.hideInvestmentsBanks && investment) || (options.hideNoneInvestmentsBanks && !investment))
            continue;
        Entry e;
        e.name = foldedForDecomposedSearch(bank->name);
        if (!filter.isEmpty() && !containFoldedSubString(e.name, filter))
            continue;
        e.homeUrl = foldedForDecomposedSearch(bank->homeUrl);
        e.code = foldedForDecomposedSearch(bank->code);
        e.siteId = foldedForDecomposedSearch(bank->siteId());
        for (const QString& c : bank->countriesCodes)
            e.countries << c.toLower();
        const qsizetype rank = options.serviceOrder.indexOf(bank->serviceId);
        e.serviceRank = rank < 0 ? int(options.serviceOrder.size()) : int(rank);
        e.bank = std::move(bank);
        list->entries_.push_back(std::move(e));
    }
    // The providers in their order, whatever their ids spell (the Yodlee id
    // is a setting); then plain (literal, case-sensitive) order. Banks equal
    // in all keep their address order so that the comparison is a strict one.
    std::sort(list->entries_.begin(), list->entries_.end(), [](const Entry& a, const Entry& b) {
        if (a.serviceRank != b.serviceRank)
            return a.serviceRank < b.serviceRank;
        if (int c = QString::compare(a.bank->serviceId, b.bank->serviceId); c != 0)
            return c < 0;
        if (int c = QString::compare(a.bank->name, b.bank->name); c != 0)
            return c < 0;
        if (int c = QString::compare(a.bank->code, b.bank->code); c != 0)
            return c < 0;
        return std::less<const OnlineBankInfo*>()(a.bank.get(), b.bank.get());
    });
    return list;
}

std::vector<long> OnlineBankProviderList::search(const QString& text) const
{
    std::vector<long> out;
    const QString trimmed = text;
    if (trimmed.isEmpty()) {
        out.resize(entries_.size());
        for (size_t i = 0; i < entries_.size(); ++i)
            out[i] = long(i);
        return out;
    }
    if (trimmed.size() <= 2) {
        const QString code = trimmed.toLower();
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].countries.contains(code))
                out.push_back(long(i));
        return out;
    }
    const QString needle = foldedForDecomposedSearch(trimmed);
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (containFoldedSubString(e.name, needle) || containFoldedSubString(e.homeUrl, needle) ||
            containFoldedSubString(e.code, needle) || containFoldedSubString(e.siteId, needle))
            out.push_back(long(i));
    }
    return out;
}

QString OnlineBankProviderList::bankInfoDetailsTextRepresentation(const OnlineBankInfo& bank)
{
    return bank.serviceId == YodleeBankService::classServiceId() ? QStringLiteral("Yodlee") : QStringLiteral("SaltEdge");
}
