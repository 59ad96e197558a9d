#include "core/manager/TransactionSearchFilter.h"

#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/FacadeServices.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringExtensions.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TransactionSort.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/Transaction.h"
#include "core/model/User.h"
#include "platform/foundation/Collation.h"
#include "platform/foundation/Locale.h"

#include <cmath>
#include <unicode/coll.h>
#include <unicode/unistr.h>

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;

QString nfd(const QString& s)
{
    return s.normalized(QString::NormalizationForm_D);
}

QString withPlainSpaces(QString s)
{
    s.replace(QChar(0x00A0), QLatin1Char(' '));
    return s;
}

icu::Collator* primaryCollator()
{
    return platform::threadCollator(platform::CollatorKind::Primary);
}

icu::UnicodeString toUnicode(const QString& s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), static_cast<int32_t>(s.size()));
}

QString accountCurrency(const Transaction& t)
{
    auto account = t.account();
    return account ? account->currencyName() : QString();
}

bool isNoneText(const QString& text)
{
    return text.toLower() == LSTR(QStringLiteral("BTN_NONE")).toLower();
}

} // namespace

TransactionSearchHelper::TransactionSearchHelper()
{
    if (FacadeServices* facade = FacadeServices::shared())
        if (auto user = facade->getUser())
            m_appSettings = user->appSettings();
    readFieldSwitches();
}

TransactionSearchHelper::~TransactionSearchHelper() = default;

void TransactionSearchHelper::readFieldSwitches()
{
    if (!m_appSettings) {
        m_searchPayees = m_searchDescriptions = m_searchMemo = m_searchCategories = m_searchTags = false;
        return;
    }
    m_searchDescriptions = m_appSettings->useDescriptionInForm().toBool();
    m_searchPayees = m_appSettings->usePayeeInForm().toBool();
    m_searchMemo = m_appSettings->useMemoInForm().toBool();
    m_searchCategories = m_appSettings->useCategoryInForm().toBool();
    m_searchTags = m_appSettings->useTagsInForm();
}

void TransactionSearchHelper::setSearchString(const QString& text)
{
    const QString given = text.isNull() ? QStringLiteral("") : text;
    m_searchString = withPlainSpaces(given);
    m_searchStringDecomposed = nfd(m_searchString);
    m_searchStringNumber = NumberFormatHelper::currencyNumberFromString(m_searchString);
    m_searchStringIsNone = isNoneText(m_searchString);
    // A text set again is parsed afresh: no amount of an earlier text stays.
    m_expressionAmount = 0;
    m_expressionOperation = expressionOperation(given, &m_expressionAmount);
    m_looseMemo.clear();
}

qint32 TransactionSearchHelper::expressionOperation(const QString& text, double* amount)
{
    if (text.isEmpty())
        return 0;
    qsizetype from = 0, to = text.size();
    auto trimmed = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\n') || c == QLatin1Char('\t'); };
    while (from < to && trimmed(text.at(from)))
        ++from;
    while (to > from && trimmed(text.at(to - 1)))
        --to;
    if (from == to)
        return 0;
    const QChar first = text.at(from);
    const QString rest = text.mid(from + 1, to - from - 1);
    if (!NumberFormatHelper::currencyNumberFromString(rest))
        return 0;
    QString plain = NumberFormatHelper::stripNumberFormatFromString(rest);
    plain.replace(QLatin1Char(','), QLatin1Char('.'));
    if (amount)
        *amount = plain.trimmed().toDouble();
    switch (first.unicode()) {
    case '>': return 1;
    case '<': return 2;
    case '=': return 3;
    case '~': return 4;
    default: return 0;
    }
}

bool TransactionSearchHelper::isStringContainString(const QString& text, const QString& search)
{
    if (text.isEmpty())
        return false;
    return containSubStringDecomposed(text, search);
}

bool TransactionSearchHelper::looseMatches(const QString& field)
{
    if (field.isEmpty())
        return false;
    auto it = m_looseMemo.constFind(field);
    if (it != m_looseMemo.constEnd())
        return *it;
    const bool match = containSubStringDecomposed(field, m_searchString);
    m_looseMemo.insert(field, match);
    return match;
}

bool TransactionSearchHelper::prefixMatches(const QString& decomposedField) const
{
    const qsizetype n = m_searchStringDecomposed.size();
    if (decomposedField.isEmpty() || decomposedField.size() < n)
        return false;
    icu::Collator* c = primaryCollator();
    const QString head = decomposedField.left(n);
    if (!c)
        return head.compare(m_searchStringDecomposed, Qt::CaseInsensitive) == 0;
    UErrorCode status = U_ZERO_ERROR;
    return c->compare(toUnicode(head), toUnicode(m_searchStringDecomposed), status) == UCOL_EQUAL;
}

bool TransactionSearchHelper::isTransactionAcceptedByPayee(const Transaction& t)
{
    auto payee = t.payee();
    const QString name = payee ? payee->name() : QString();
    if (!name.isEmpty() && looseMatches(name))
        return true;
    return m_searchStringIsNone && name.isEmpty();
}

bool TransactionSearchHelper::isTransactionAcceptedByDesc(const Transaction& t) const
{
    const QString desc = t.desc();
    if (!desc.isEmpty() && nfd(withPlainSpaces(desc)).contains(m_searchStringDecomposed, Qt::CaseInsensitive))
        return true;
    return m_searchStringIsNone && desc.isEmpty();
}

bool TransactionSearchHelper::isTransactionAcceptedByNotes(const Transaction& t) const
{
    const QString notes = t.notes();
    return !notes.isEmpty() && nfd(withPlainSpaces(notes)).contains(m_searchStringDecomposed, Qt::CaseInsensitive);
}

bool TransactionSearchHelper::isTransactionAcceptedByChecknumber(const Transaction& t) const
{
    const QString number = t.checkbookNumber();
    if (number.isEmpty() || !number.contains(m_searchString, Qt::CaseInsensitive))
        return false;
    auto account = t.account();
    return account && account->enableCheckbookRegister();
}

bool TransactionSearchHelper::isTransactionAcceptedByCategory(const Transaction& t)
{
    const auto lines = t.categoriesAssigments();
    if (lines.empty())
        return m_searchStringIsNone;
    for (const auto& line : lines)
        if (auto category = line->category())
            if (looseMatches(category->fullName()))
                return true;
    return false;
}

bool TransactionSearchHelper::isTransactionAcceptedByAmountAsString(const Transaction& t) const
{
    if (!m_searchStringNumber)
        return false;
    const double amount = t.amount();
    if (std::fabs(std::trunc(*m_searchStringNumber)) != std::fabs(std::trunc(amount)))
        return false;
    const QString currency = accountCurrency(t);
    const QString absText = nfd(NumberFormatHelper::stringFromCurrencyNumber(std::fabs(amount), currency));
    if (!absText.isEmpty() && prefixMatches(absText))
        return true;
    const QString signedText = nfd(NumberFormatHelper::stringFromCurrencyNumber(amount, currency));
    return !signedText.isEmpty() && prefixMatches(signedText);
}

bool TransactionSearchHelper::isTransactionAcceptedByAmountAsString(const Transaction& t, const QString& currency) const
{
    if (currency == accountCurrency(t))
        return isTransactionAcceptedByAmountAsString(t);
    const QString source = t.originalCurrency();
    const double original = t.originalAmount();
    const QString shortest = QString::number(convertFromCurrency(source, currency, original), 'g', 15);
    const QString fixed = QString::asprintf("%f", convertFromCurrencyReal(source, currency, original));
    return prefixMatches(nfd(shortest)) || prefixMatches(nfd(fixed));
}

bool TransactionSearchHelper::isTransactionAcceptedByTags(const Transaction& t)
{
    const auto tags = t.tags();
    if (m_searchStringIsNone && tags.empty())
        return true;
    for (const auto& tag : tags)
        if (!tag->name().isEmpty() && looseMatches(tag->name()))
            return true;
    return false;
}

bool TransactionSearchHelper::isTransactionAcceptedBySymbol(const Transaction& t) const
{
    if (t.type() != 32 && t.type() != 64)
        return false;
    const QString symbol = t.investmentSymbol();
    return !symbol.isEmpty() && symbol.contains(m_searchString, Qt::CaseInsensitive);
}

bool TransactionSearchHelper::isTransactionAcceptedByAmount(const Transaction& t) const
{
    return isTransactionAcceptedByAmount(t, accountCurrency(t));
}

bool TransactionSearchHelper::isTransactionAcceptedByAmount(const Transaction& t, const QString& currency) const
{
    const QString own = accountCurrency(t);
    double c = currency == own ? t.amount() : CurrencyConverter::convertCurrency(currency, own, t.amount()).value_or(0.0);
    c = std::fabs(NumberFormatHelper::roundDouble(c, currency));
    const double d = m_expressionAmount;
    const bool equal = std::fabs(std::fabs(d) - c) <= kEpsilon;
    switch (m_expressionOperation) {
    case 3: return equal;
    case 1: return !equal && c + kEpsilon > d;
    case 2: return !equal && d > c - kEpsilon;
    default: return false;
    }
}

bool TransactionSearchHelper::isTransactionAccepted(const Transaction& t, const QString& currency)
{
    if ((t.status() & m_transactionStatusMask) == 0)
        return false;
    if (!t.reconciled() && m_transReconcile == 2)
        return false;
    if (t.reconciled() && m_transReconcile == 3)
        return false;
    if ((t.type() & m_typeMask) == 0)
        return false;
    if (m_searchString.isEmpty())
        return true;
    if (m_expressionOperation != 0) {
        if (isTransactionAcceptedByAmount(t))
            return true;
        if (accountCurrency(t) == currency)
            return false;
        return isTransactionAcceptedByAmount(t, currency);
    }
    return (m_searchPayees && isTransactionAcceptedByPayee(t)) || (m_searchDescriptions && isTransactionAcceptedByDesc(t))
        || (m_searchMemo && isTransactionAcceptedByNotes(t)) || isTransactionAcceptedByChecknumber(t)
        || (m_searchCategories && isTransactionAcceptedByCategory(t)) || isTransactionAcceptedByAmountAsString(t)
        || isTransactionAcceptedByAmountAsString(t, currency) || (m_searchTags && isTransactionAcceptedByTags(t))
        || isTransactionAcceptedBySymbol(t);
}

bool TransactionSearchHelper::isTransactionAccepted(const Transaction& t)
{
    return isTransactionAccepted(t, accountCurrency(t));
}

std::vector<std::shared_ptr<Transaction>> TransactionSearchHelper::searchTransactions(const std::vector<std::shared_ptr<Transaction>>& list)
{
    std::vector<std::shared_ptr<Transaction>> out;
    for (const auto& t : list) {
        if (t && isTransactionAccepted(*t))
            out.push_back(t);
        if (isCancelled())
            break;
    }
    return out;
}

std::vector<std::shared_ptr<Transaction>> TransactionSearchHelper::searchTransactions(const std::vector<std::shared_ptr<Transaction>>& list,
                                                                                     const QString& currency)
{
    readFieldSwitches();
    std::vector<std::shared_ptr<Transaction>> out;
    for (const auto& t : list) {
        if (t && isTransactionAccepted(*t, currency))
            out.push_back(t);
        if (isCancelled())
            break;
    }
    return out;
}

bool TransactionSearchByRangeHelper::inBand(double hundredths) const
{
    const double e = m_expressionAmount * 100;
    const double low = (e / 100) * 95;
    const double high = (e / 100) * 5 + e;
    return hundredths >= low && hundredths <= high;
}

std::vector<std::shared_ptr<Transaction>> TransactionSearchByRangeHelper::searchTransactions(const std::vector<std::shared_ptr<Transaction>>& list)
{
    std::vector<std::shared_ptr<Transaction>> out;
    for (const auto& t : list) {
        if (t && inBand(std::fabs(t->amount() * 100)))
            out.push_back(t);
        if (isCancelled())
            break;
    }
    return out;
}

std::vector<std::shared_ptr<Transaction>> TransactionSearchByRangeHelper::searchTransactions(const std::vector<std::shared_ptr<Transaction>>& list,
                                                                                           const QString& currency)
{
    std::vector<std::shared_ptr<Transaction>> out;
    for (const auto& t : list) {
        if (t
            && (inBand(std::fabs(t->amount() * 100))
                || inBand(convertFromCurrency(t->originalCurrency(), currency, t->originalAmount()) * 100)))
            out.push_back(t);
        if (isCancelled())
            break;
    }
    return out;
}
