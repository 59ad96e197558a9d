/*
 * Turns a merged list of banks into a sorted, searchable one. build drops the banks that the
 * options exclude, appends the folded texts of the rest to one shared buffer and notes in an entry
 * where its texts begin and how long they are. It then sorts light keys and moves the entries into
 * that order, so an index that search returns is a position for bankAt. search reads the buffer
 * through views and changes nothing.
 */
#include "app/onlinebanking/OnlineBankProviderList.h"

#include "core/foundation/StringExtensions.h"
#include "core/online/yodlee/YodleeBankService.h"

#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>

namespace {
// Between the texts of an entry; a search text holding it matches nothing.
constexpr QChar kSeparator = QChar(0x1F);
} // namespace

std::shared_ptr<const OnlineBankProviderList> OnlineBankProviderList::build(std::vector<OnlineBankInfoPtr> merged, const Options& options)
{
    const QString filter = foldedForDecomposedSearch(options.filter);
    auto list = std::make_shared<OnlineBankProviderList>();
    list->entries_.reserve(merged.size());
    QString& texts = list->texts_;
    // 72 characters a bank is only a starting size. The buffer may still grow and move, which is
    // why entries hold offsets and not views into it.
    texts.reserve(qsizetype(merged.size()) * 72);
    for (auto& bank : merged) {
        if (!bank || bank->isBeta)
            continue;
        const bool investment = bank->containerType == kInvestmentContainerType;
        // With both flags set nothing is left, as a bank either is an investment one or is not.
        if ((options.hideInvestmentsBanks && investment) || (options.hideNoneInvestmentsBanks && !investment))
            continue;
        const QString name = foldedForDecomposedSearch(bank->name);
        if (!filter.isEmpty() && !containFoldedSubString(name, filter))
            continue;
        Entry e;
        e.textsAt = texts.size();
        for (const QString& text : {name, foldedForDecomposedSearch(bank->homeUrl), foldedForDecomposedSearch(bank->code),
                                    foldedForDecomposedSearch(bank->siteId())}) {
            texts += kSeparator;
            texts += text;
        }
        e.textsLength = texts.size() - e.textsAt;
        e.countriesAt = texts.size();
        if (!bank->countriesCodes.isEmpty()) {
            // Commas on both sides let a code match as a whole: GB and IE become ",gb,ie,", in
            // which ",gb," is found. A bank without countries gets length 0 and matches no code.
            texts += QLatin1Char(',');
            for (const QString& c : bank->countriesCodes) {
                texts += c.toLower();
                texts += QLatin1Char(',');
            }
        }
        e.countriesLength = texts.size() - e.countriesAt;
        const qsizetype rank = options.serviceOrder.indexOf(bank->serviceId);
        // With two services in the order the ranks are 0 and 1, and any other service gets 2,
        // behind both.
        e.serviceRank = rank < 0 ? int(options.serviceOrder.size()) : int(rank);
        // The pointer is moved out last, since the lines above still read the bank through it.
        e.bank = std::move(bank);
        list->entries_.push_back(std::move(e));
    }
    // The providers in their order, whatever their ids spell (the Yodlee id
    // is a setting); then plain (literal, case-sensitive) order. Banks equal
    // in all keep their address order so that the comparison is a strict one.
    // Small keys are sorted, not the entries, in a few slices at once that
    // are then merged; a rank names one provider unless it is not in the order.
    auto& entries = list->entries_;
    const int unranked = int(options.serviceOrder.size());
    // The name view and the bank pointer are borrowed: the entries keep the banks alive during the
    // sort.
    struct Key {
        int rank;
        QStringView name;
        const OnlineBankInfo* bank;
        quint32 index;
    };
    std::vector<Key> keys(entries.size());
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i] = Key{entries[i].serviceRank, QStringView(entries[i].bank->name), entries[i].bank.get(), quint32(i)};
    const auto before = [unranked](const Key& a, const Key& b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        if (a.rank == unranked)
            if (int c = QString::compare(a.bank->serviceId, b.bank->serviceId); c != 0)
                return c < 0;
        if (int c = a.name.compare(b.name); c != 0)
            return c < 0;
        if (int c = QString::compare(a.bank->code, b.bank->code); c != 0)
            return c < 0;
        // std::less orders unrelated pointers, which a plain < does not promise.
        return std::less<const OnlineBankInfo*>()(a.bank, b.bank);
    };
    constexpr size_t kSlices = 4;
    constexpr size_t kLeastToSlice = 4096;
    if (keys.size() < kLeastToSlice) {
        std::sort(keys.begin(), keys.end(), before);
    } else {
        std::vector<std::pair<size_t, size_t>> slices;
        // The integer division leaves no gap: 4098 keys are cut at 1024, 2049 and 3073, and a
        // slice starts where the one before it ends.
        for (size_t k = 0; k < kSlices; ++k)
            slices.emplace_back(keys.size() * k / kSlices, keys.size() * (k + 1) / kSlices);
        // The slices do not overlap, so the threads write different keys. The call returns once
        // they are all sorted, which the merge below relies on.
        QtConcurrent::blockingMap(slices, [&keys, &before](const std::pair<size_t, size_t>& r) {
            std::sort(keys.begin() + qsizetype(r.first), keys.begin() + qsizetype(r.second), before);
        });
        // Width 1 merges slice 0 with 1 and 2 with 3; width 2 then merges the two halves.
        for (size_t width = 1; width < kSlices; width *= 2)
            for (size_t k = 0; k + width < kSlices; k += 2 * width)
                std::inplace_merge(keys.begin() + qsizetype(slices[k].first), keys.begin() + qsizetype(slices[k + width].first),
                                   keys.begin() + qsizetype(slices[std::min(k + 2 * width, kSlices) - 1].second), before);
    }
    std::vector<Entry> sorted;
    sorted.reserve(entries.size());
    // The offsets stay right through the move, since texts_ itself is not reordered.
    for (const Key& k : keys)
        sorted.push_back(std::move(entries[k.index]));
    entries = std::move(sorted);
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
        // The text must be a whole code: "gb" looks for ",gb,", while "g" looks for ",g," and does
        // not find GB.
        const QString code = QLatin1Char(',') + trimmed.toLower() + QLatin1Char(',');
        for (size_t i = 0; i < entries_.size(); ++i)
            if (countriesOf(entries_[i]).contains(code))
                out.push_back(long(i));
        return out;
    }
    const QString needle = foldedForDecomposedSearch(trimmed);
    if (needle.contains(kSeparator))
        return out;
    for (size_t i = 0; i < entries_.size(); ++i)
        if (textsOf(entries_[i]).contains(needle))
            out.push_back(long(i));
    return out;
}

QString OnlineBankProviderList::bankInfoDetailsTextRepresentation(const OnlineBankInfo& bank)
{
    return bank.serviceId == YodleeBankService::classServiceId() ? QStringLiteral("Yodlee") : QStringLiteral("SaltEdge");
}
