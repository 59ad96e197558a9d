// What the wizard's linking pages ask of the importer, and how the commit
// reads the user's links back.
#include "core/import/FinanceDataImporterBase.h"

#include "core/foundation/DateExt.h"
#include "core/foundation/StringExtensions.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Category.h"
#include "core/model/FetchHelper.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <set>

namespace {

QString localized(const char* key)
{
    return StringsLocalizer::sharedStringsLocalizer()->localizedString(QString::fromLatin1(key));
}

} // namespace

std::vector<FDIAccountPtr> FinanceDataImporterBase::transferAccounts()
{
    if (m_transferAccounts)
        return *m_transferAccounts;
    QHash<QString, FDIAccountPtr> byName;
    for (const auto& account : m_accountsArray)
        byName.insert(account->name, account);
    std::vector<FDIAccountPtr> out;
    std::set<const FDIAccount*> seen;
    forEachTransaction([&](const FDIAccountPtr&, const FDITransactionPtr& t) {
        if (t->transferAccountName.isNull())
            return;
        const auto found = byName.constFind(t->transferAccountName);
        if (found == byName.constEnd() || !found.value()->transactionsArray.empty())
            return;
        if (seen.insert(found.value().get()).second)
            out.push_back(found.value());
    });
    m_transferAccounts = out;
    return out;
}

std::vector<FDIAccountPtr> FinanceDataImporterBase::accountsFromFile()
{
    if (m_accountsFromFile)
        return *m_accountsFromFile;
    const auto transfers = transferAccounts();
    std::vector<FDIAccountPtr> out;
    for (const auto& account : m_accountsArray)
        if (std::find(transfers.begin(), transfers.end(), account) == transfers.end())
            out.push_back(account);
    m_accountsFromFile = out;
    return out;
}

struct FinanceDataImporterBase::LinkLookups {
    // By full name, the kind bit and index of each category of that name, in list order.
    QHash<QString, std::vector<std::pair<int, size_t>>> categories;
    // The first index of each name in the payees list and in the unique payees.
    QHash<QString, qsizetype> payees;
    QHash<QString, qsizetype> uniquePayees;
    // By unique payee name, the file's payees (in list order) whose import
    // links linkImportedPayees would give the payee of that name, when they
    // are all the file's payees that reach it (no other spelling of the
    // name does): the links then go on as the payee is made, and the payee
    // is written once.
    QHash<QString, std::vector<size_t>> importLinksByPayee;
};

void FinanceDataImporterBase::beginLinkLookups()
{
    auto lookups = std::make_shared<LinkLookups>();
    for (size_t i = 0; i < m_categoriesArray.size(); ++i)
        lookups->categories[m_categoriesArray[i]->fullName].emplace_back(m_categoriesArray[i]->kindBit(), i);
    auto firstIndexes = [](const QStringList& names, QHash<QString, qsizetype>& out) {
        for (qsizetype i = 0; i < names.size(); ++i)
            if (!out.contains(names.at(i)))
                out.insert(names.at(i), i);
    };
    firstIndexes(m_payeesArray, lookups->payees);
    firstIndexes(uniquePayeesArray(), lookups->uniquePayees);
    // The payee a name links to is found by the name's folded form: the
    // names of one folded form reach one payee.
    QHash<QString, QString> spellingOfFolded;
    QSet<QString> spelledOtherwise;
    for (size_t i = 0; i < size_t(m_payeesArray.size()) && i < m_linkedPayeesArray.size(); ++i) {
        const QString name = importLinkTargetNameOfPayee(i);
        if (name.isEmpty())
            continue;
        const QString folded = FetchHelper::foldedName(name);
        const auto spelling = spellingOfFolded.constFind(folded);
        if (spelling == spellingOfFolded.constEnd())
            spellingOfFolded.insert(folded, name);
        else if (*spelling != name)
            spelledOtherwise.insert(folded);
        lookups->importLinksByPayee[name].push_back(i);
    }
    for (auto it = lookups->importLinksByPayee.begin(); it != lookups->importLinksByPayee.end();)
        it = spelledOtherwise.contains(FetchHelper::foldedName(it.key())) ? lookups->importLinksByPayee.erase(it) : std::next(it);
    m_linkLookups = std::move(lookups);
}

std::vector<size_t> FinanceDataImporterBase::importLinksOfNewPayee(const QString& name) const
{
    return m_linkLookups ? m_linkLookups->importLinksByPayee.value(name) : std::vector<size_t>();
}

std::shared_ptr<TLCategory> FinanceDataImporterBase::getLinkedCategoryForImportCategory(const QString& fullName,
                                                                                       qint32 categoryTypeMask) const
{
    if (fullName.isNull())
        return nullptr;
    if (m_linkLookups) {
        const auto found = m_linkLookups->categories.constFind(fullName);
        if (found == m_linkLookups->categories.constEnd())
            return nullptr;
        for (const auto& [kindBit, i] : *found)
            if (kindBit & categoryTypeMask)
                return i < m_linkedCategoriesArray.size() ? import_links::objectOf<TLCategory>(m_linkedCategoriesArray[i]) : nullptr;
        return nullptr;
    }
    for (size_t i = 0; i < m_categoriesArray.size(); ++i) {
        const auto& c = m_categoriesArray[i];
        if (c->fullName == fullName && (c->kindBit() & categoryTypeMask)) {
            return i < m_linkedCategoriesArray.size() ? import_links::objectOf<TLCategory>(m_linkedCategoriesArray[i]) : nullptr;
        }
    }
    return nullptr;
}

QString FinanceDataImporterBase::getLinkedPayeeNameForImportPayee(const QString& payeeName) const
{
    if (payeeName.isNull())
        return QString();
    const qsizetype index = m_linkLookups ? m_linkLookups->payees.value(payeeName, -1) : m_payeesArray.indexOf(payeeName);
    if (index < 0 || size_t(index) >= m_linkedPayeesArray.size())
        return QString();
    const auto& entry = m_linkedPayeesArray[size_t(index)];
    if (import_links::isText(entry))
        return import_links::textOf(entry);
    if (import_links::isNumberOne(entry))
        return payeeName;
    return QString();
}

std::shared_ptr<TLCategory> FinanceDataImporterBase::getLinkedCategoryForImportPayee(const QString& payeeName) const
{
    if (payeeName.isNull())
        return nullptr;
    const qsizetype index = m_linkLookups ? m_linkLookups->uniquePayees.value(payeeName, -1) : uniquePayeesArray().indexOf(payeeName);
    if (index < 0 || size_t(index) >= m_linkedPayeesCategoriesArray.size())
        return nullptr;
    return import_links::objectOf<TLCategory>(m_linkedPayeesCategoriesArray[size_t(index)]);
}

quint64 FinanceDataImporterBase::getOppositeOfCurrentIndexFromValidPayeesArray(quint64 index) const
{
    // Every entry of the unique payees is a text, so each is valid.
    const auto unique = uniquePayeesArray();
    return index < quint64(unique.size()) ? index : ~quint64(0);
}

qint32 FinanceDataImporterBase::categoriesTypeForImportPayeeName(const QString& payeeName) const
{
    return categoriesTypesOfImportPayees().value(payeeName, 0xffff);
}

QHash<QString, qint32> FinanceDataImporterBase::categoriesTypesOfImportPayees() const
{
    // A name's first place among the payees: its link, if a text, is the name it resolves to.
    QHash<QString, qsizetype> firstIndex;
    for (qsizetype i = m_payeesArray.size() - 1; i >= 0; --i)
        firstIndex.insert(m_payeesArray.at(i), i);
    constexpr qint32 kExpense = 1, kIncome = 2;
    QHash<QString, qint32> seen;
    forEachTransaction([&](const FDIAccountPtr&, const FDITransactionPtr& t) {
        if (t->payeeName.isNull())
            return;
        const auto found = firstIndex.constFind(t->payeeName);
        if (found == firstIndex.constEnd())
            return;
        const size_t index = size_t(*found);
        const QString resolved = index < m_linkedPayeesArray.size() && import_links::isText(m_linkedPayeesArray[index])
                                     ? import_links::textOf(m_linkedPayeesArray[index])
                                     : t->payeeName;
        seen[resolved] |= t->amount < 0 ? kExpense : kIncome;
    });
    // Only expenses: expense categories; only incomes: income ones; both: any.
    for (auto it = seen.begin(); it != seen.end(); ++it)
        if (*it == (kExpense | kIncome))
            *it = 0xffff;
    return seen;
}

void FinanceDataImporterBase::removeIgnoredPayeesNames()
{
    // Each name is looked up once: a statement names few payees over many records.
    QHash<QString, bool> ignored;
    auto isIgnored = [&ignored](const QString& name) {
        auto found = ignored.constFind(name);
        if (found == ignored.constEnd())
            found = ignored.insert(name, TalloraManager::isPayeeNameInIgnoreList(name));
        return found.value();
    };
    QStringList kept;
    for (const auto& name : m_payeesArray)
        if (!isIgnored(name))
            kept.append(name);
    m_payeesArray = kept;
    forEachTransaction([&isIgnored](const FDIAccountPtr&, const FDITransactionPtr& t) {
        if (!t->payeeName.isNull() && isIgnored(t->payeeName))
            t->payeeName = QString();
    });
}

namespace {

QString tooltipDateText(const FDITransactionPtr& t)
{
    if (!t->dateStr().isNull())
        return t->dateStr();
    const auto d = t->storedDate();
    return d ? stringValue(*d) : QString();
}

QString tooltipEntries(const std::vector<std::pair<FDITransactionPtr, QString>>& matches)
{
    QString text;
    int n = 0;
    for (const auto& [t, categoryName] : matches) {
        if (n < 3) {
            // Plain concatenation: the file's texts may hold "%" markers of their own.
            const QString line = QStringLiteral(": ");
            const QString nl = QStringLiteral("\n");
            text += localized("BTN_DATE") + line + tooltipDateText(t) + nl + localized("LBL_SORT_TYPE4") + line + t->amountStr() + nl +
                    localized("BTN_PAYEE") + line + (t->payeeName.isNull() ? localized("BTN_NONE") : t->payeeName) + nl +
                    localized("BTN_DESCRIPTION") + line + t->desc + nl + localized("LBL_INCOME_LBL5") + line + categoryName + nl + nl;
        }
        ++n;
    }
    if (n >= 3)
        text += QStringLiteral("...");
    return trimWhitespace(text);
}

} // namespace

QString FinanceDataImporterBase::getTooltipInfoForCategory(const FDICategoryPtr& category) const
{
    std::vector<std::pair<FDITransactionPtr, QString>> matches;
    if (category) {
        forEachTransaction([&](const FDIAccountPtr&, const FDITransactionPtr& t) {
            if (t->categoriesNames.contains(category->fullName))
                matches.emplace_back(t, category->fullName);
        });
    }
    const QString text = tooltipEntries(matches);
    return text.isEmpty() ? localized("BTN_NONE") : text;
}

QString FinanceDataImporterBase::getTooltipInfoForPayee(const QString& payeeName) const
{
    std::vector<std::pair<FDITransactionPtr, QString>> matches;
    forEachTransaction([&](const FDIAccountPtr&, const FDITransactionPtr& t) {
        if (!t->payeeName.isNull() && t->payeeName == payeeName)
            matches.emplace_back(t, getFirstCategoryFromArray(t->categoriesNames));
    });
    return tooltipEntries(matches);
}

QString FinanceDataImporterBase::getFirstCategoryFromArray(const QStringList& names)
{
    return names.isEmpty() ? localized("BTN_NONE") : names.first();
}

// Records of one moment are stored a second apart in the file's order
// (counting up in a file that runs forward in time, down in one that runs
// back). The moments are grouped by a stable sort of (moment, position)
// rather than a map of lists: the same groups in the same order, without a
// node and a list for every record.
void FinanceDataImporterBase::updateTransactionDatesForStoringInRightOrder(const std::vector<FDITransactionPtr>& transactions)
{
    if (transactions.empty())
        return;
    const auto first = transactions.front()->date();
    const auto last = transactions.back()->date();
    const bool ascending = first && last && *first < *last;
    std::vector<std::pair<double, size_t>> moments;
    moments.reserve(transactions.size());
    for (size_t i = 0; i < transactions.size(); ++i)
        if (const auto d = transactions[i]->date())
            moments.emplace_back(d->timeIntervalSince1970(), i);
    std::stable_sort(moments.begin(), moments.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t from = 0; from < moments.size();) {
        size_t end = from + 1;
        while (end < moments.size() && !(moments[from].first < moments[end].first))
            ++end;
        if (end - from >= 2) {
            const double seconds = moments[from].first;
            double offset = ascending ? 1 : double(end - from);
            for (size_t k = from; k < end; ++k) {
                transactions[moments[k].second]->dateOrdered = Date(seconds + offset);
                offset += ascending ? 1 : -1;
            }
        }
        from = end;
    }
}
