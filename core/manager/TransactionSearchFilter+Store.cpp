// The store's side of a search: the condition that keeps the rows a filter
// can accept, so that a search over a large ledger reads only those.
#include "core/manager/TransactionSearchFilter.h"

#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "platform/store/ManagedObjectContext.h"

#include <algorithm>
#include <cmath>

namespace {

const QString kAmount = QStringLiteral("amount");

// lo <= |amount| <= hi (lo below 0 reads as 0). A missing amount reads as 0
// in the filter, so it is kept whenever 0 is in the band.
Predicate absoluteAmountBetween(double lo, double hi)
{
    if (lo <= 0)
        return (Predicate::compare(kAmount, Predicate::Le, QVariant(hi)) && Predicate::compare(kAmount, Predicate::Ge, QVariant(-hi)))
               || (hi >= 0 ? Predicate::isNull(kAmount) : Predicate::falsePredicate());
    return (Predicate::compare(kAmount, Predicate::Ge, QVariant(lo)) && Predicate::compare(kAmount, Predicate::Le, QVariant(hi)))
           || (Predicate::compare(kAmount, Predicate::Le, QVariant(-lo)) && Predicate::compare(kAmount, Predicate::Ge, QVariant(-hi)));
}

template <typename T>
std::vector<std::shared_ptr<ManagedObject>> asObjects(const std::vector<std::shared_ptr<T>>& list)
{
    std::vector<std::shared_ptr<ManagedObject>> out(list.begin(), list.end());
    return out;
}

} // namespace

std::optional<Predicate> TransactionSearchHelper::storeCandidatesPredicate(ManagedObjectContext& context)
{
    // The texts whose rules accept a missing field (the word for "none") and
    // "~" outside its own filter are left to the objects.
    if (m_searchString.isEmpty() || m_searchStringIsNone || m_expressionOperation == 4)
        return std::nullopt;
    if (m_expressionOperation != 0) {
        // The amount is rounded to the currency's digits before it is
        // compared: a margin of one unit keeps every row that can pass.
        const double d = m_expressionAmount;
        switch (m_expressionOperation) {
        case 1:
            return d - 1.0 < 0 ? Predicate::truePredicate()
                               : Predicate::compare(kAmount, Predicate::Ge, QVariant(d - 1.0))
                                     || Predicate::compare(kAmount, Predicate::Le, QVariant(-(d - 1.0)));
        case 2:
            return absoluteAmountBetween(0, d + 1.0);
        case 3:
            return absoluteAmountBetween(std::fabs(d) - 1.0, std::fabs(d) + 1.0);
        default:
            return std::nullopt;
        }
    }
    const QString& text = m_searchString;
    const int ci = Predicate::CaseInsensitive;
    const int loose = Predicate::CaseInsensitive | Predicate::DiacriticInsensitive;
    Predicate any = Predicate::falsePredicate();
    Error error;
    if (m_searchPayees) {
        std::vector<std::shared_ptr<Payee>> matched;
        for (auto& p : context.fetch<Payee>(FetchRequest(Payee::entityName()), &error))
            if (acceptPayeeName(p.get()))
                matched.push_back(p);
        if (error.code != 0)
            return std::nullopt;
        if (!matched.empty())
            any = any || Predicate::inObjects(QStringLiteral("payee"), asObjects(matched));
    }
    // The description and notes are matched with their marks; the loose form
    // also covers texts whose decompositions differ from the stored form.
    if (m_searchDescriptions)
        any = any || Predicate::compare(QStringLiteral("desc"), Predicate::Contains, text, ci)
              || Predicate::compare(QStringLiteral("desc"), Predicate::Contains, text, loose);
    if (m_searchMemo)
        any = any || Predicate::compare(QStringLiteral("notes"), Predicate::Contains, text, ci)
              || Predicate::compare(QStringLiteral("notes"), Predicate::Contains, text, loose);
    any = any || Predicate::compare(QStringLiteral("checkbookNumber"), Predicate::Contains, text, ci);
    if (m_searchCategories) {
        std::vector<std::shared_ptr<TLCategory>> matched;
        for (auto& c : context.fetch<TLCategory>(FetchRequest(TLCategory::entityName()), &error))
            if (looseMatches(c->fullName()))
                matched.push_back(c);
        if (error.code != 0)
            return std::nullopt;
        if (!matched.empty())
            any = any || Predicate::any(QStringLiteral("categoriesAssigments"), Predicate::inObjects(QStringLiteral("category"), asObjects(matched)));
    }
    if (m_searchStringNumber) {
        // The integer parts must agree before the amount's text is compared.
        const double n = std::fabs(std::trunc(*m_searchStringNumber));
        any = any || absoluteAmountBetween(n, n + 1.0);
    }
    if (m_searchTags) {
        std::vector<std::shared_ptr<Tag>> matched;
        for (auto& t : context.fetch<Tag>(FetchRequest(Tag::entityName()), &error))
            if (!t->name().isEmpty() && looseMatches(t->name()))
                matched.push_back(t);
        if (error.code != 0)
            return std::nullopt;
        if (!matched.empty())
            any = any || Predicate::any(QStringLiteral("tags"), Predicate::inObjects(QStringLiteral("self"), asObjects(matched)));
    }
    return any || Predicate::compare(QStringLiteral("investmentSymbol"), Predicate::Contains, text, ci);
}
