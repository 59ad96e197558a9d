/*
 * Decides which transactions and scheduled transactions a list keeps. setSearchString derives the
 * forms of the text that the tests need: decomposed, as a number, as the word for "none" and as an
 * amount expression. A search loop then opens a LoopMemo and runs the masks and the field tests on
 * one object after another, stopping at the first field that matches. Answers per object live as
 * long as the LoopMemo, those per field text until the text changes, so the text must be set
 * before a search and left alone while it runs. TransactionSearchByRangeHelper replaces the loops
 * with a test of the amount alone.
 */
#include "core/manager/TransactionSearchFilter.h"

#include "core/foundation/CurrenciesHelper.h"
#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/FacadeServices.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringExtensions.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/PlanningReads.h"
#include "core/manager/TransactionSort.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Tag.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionCodes.h"
#include "core/model/User.h"
#include "platform/foundation/Collation.h"
#include "platform/foundation/Locale.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

#include <cmath>
#include <unicode/coll.h>
#include <unicode/unistr.h>

namespace {

// The spacing of doubles at 1.0, used as an absolute tolerance. Between amounts above 2 it leaves
// only exact equality, so acceptAmountExpression depends on rounding the amount before it
// compares.
constexpr double kEpsilon = 2.220446049250313e-16;

// Splits an accented letter into its base letter and combining marks, so "é" becomes two code
// units. Field and search text must both take this form before they are compared unit by unit.
QString nfd(const QString& s)
{
    return s.normalized(QString::NormalizationForm_D);
}

QString withPlainSpaces(QString s)
{
    s.replace(QChar(0x00A0), QLatin1Char(' '));
    return s;
}

// Primary strength compares base letters only, so case and accents make no difference.
// prefixMatches handles a null result.
icu::Collator* primaryCollator()
{
    return platform::threadCollator(platform::CollatorKind::Primary);
}

// The ICU constructor copies the characters, so the result does not depend on the lifetime of s.
icu::UnicodeString toUnicode(const QString& s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), static_cast<int32_t>(s.size()));
}

QString accountCurrency(const Transaction& t)
{
    auto account = t.account();
    return account ? account->currencyName() : QString();
}

// The whole text must equal the localized word, apart from case; a longer text that merely
// contains it is an ordinary search.
bool isNoneText(const QString& text)
{
    return text.toLower() == LSTR(QStringLiteral("BTN_NONE")).toLower();
}

} // namespace

// Without a facade, a user or settings the five field switches stay off. The check number, amount
// and symbol tests do not depend on them and still run.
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
    // Stays empty when the text is not a number; acceptAmountText then rejects without formatting
    // anything.
    m_searchStringNumber = NumberFormatHelper::currencyNumberFromString(m_searchString);
    m_searchStringIsNone = isNoneText(m_searchString);
    // A text set again is parsed afresh: no amount of an earlier text stays.
    m_expressionAmount = 0;
    m_expressionOperation = expressionOperation(given, &m_expressionAmount);
    // The remembered answers are keyed by field text alone, so they hold for one search text only.
    // m_objectMatches is not cleared here, which is why the text must not change inside a loop.
    m_looseMemo.clear();
}

// Reads the first character after trimming as the operator and the rest as the amount: " >100 "
// gives 1 and writes 100. The amount is written before the operator is known, so "5100" also
// writes 100 but returns 0; the amount means something only when the result is not 0.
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
    // An operator without a number after it, such as ">" or ">abc", is searched as free text.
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

// Keyed by the text and not by the object, so payees, categories and tags with the same name share
// one comparison. Unlike m_objectMatches, this memo also works outside a loop and outlives it.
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

// Marks count in one direction only. The text "cafe" finds "café", whose decomposed form begins
// with the same four letters, but "café" does not find "cafe", which lacks the combining mark.
bool TransactionSearchHelper::plainMatches(const QString& field) const
{
    // Text without no-break spaces and without characters from U+00C0 on is
    // its own decomposition: no copy is needed.
    bool plain = true;
    // The limit is U+00A0 and not U+00C0 because the no-break space itself has to be replaced
    // before the comparison.
    for (QChar c : field)
        if (c.unicode() >= 0x00A0) {
            plain = false;
            break;
        }
    if (plain)
        return field.contains(m_searchStringDecomposed, Qt::CaseInsensitive);
    return nfd(withPlainSpaces(field)).contains(m_searchStringDecomposed, Qt::CaseInsensitive);
}

// The length n counts UTF-16 units of the decomposed text, so callers must pass a decomposed
// field. For the text "é" n is 2: the decomposed "élan" yields its "é", while the composed form
// would yield "él" and fail.
bool TransactionSearchHelper::prefixMatches(const QString& decomposedField) const
{
    const qsizetype n = m_searchStringDecomposed.size();
    if (decomposedField.isEmpty() || decomposedField.size() < n)
        return false;
    icu::Collator* c = primaryCollator();
    const QString head = decomposedField.left(n);
    // Without a collator only case is ignored; accents then count.
    if (!c)
        return head.compare(m_searchStringDecomposed, Qt::CaseInsensitive) == 0;
    UErrorCode status = U_ZERO_ERROR;
    return c->compare(toUnicode(head), toUnicode(m_searchStringDecomposed), status) == UCOL_EQUAL;
}

// Writes result only when it returns true. Outside a loop nothing is remembered, since the objects
// may change between two calls.
bool TransactionSearchHelper::memoized(const Object* object, bool& result) const
{
    if (!m_loopMemoActive || !object)
        return false;
    auto it = m_objectMatches.find(object);
    if (it == m_objectMatches.end())
        return false;
    result = it->second;
    return true;
}

// Hands the result back so that callers can store and return it in one step. Payees, categories
// and tags share the one map, because the object's address tells them apart.
bool TransactionSearchHelper::remember(const Object* object, bool result)
{
    if (m_loopMemoActive && object)
        m_objectMatches.emplace(object, result);
    return result;
}

// Within a loop each account is read once, and transactions without an account share the entry
// under the null key. Outside a loop the reference points to m_singleFacts, which the next call
// overwrites, so use or copy it before calling again.
const TransactionSearchHelper::AccountFacts& TransactionSearchHelper::accountFacts(const Transaction& t)
{
    const auto object = t.accountObject();
    if (m_loopMemoActive) {
        auto it = m_accountFacts.find(object.get());
        if (it != m_accountFacts.end())
            return it->second;
    }
    AccountFacts facts;
    if (auto account = std::dynamic_pointer_cast<TLAccount>(object)) {
        facts.currency = account->currencyName();
        facts.checkbookRegister = account->enableCheckbookRegister();
    }
    facts.digits = CurrenciesHelper::numberOfDigitsForCurrencyCode(facts.currency);
    if (!m_loopMemoActive) {
        m_singleFacts = std::move(facts);
        return m_singleFacts;
    }
    // References into an unordered_map stay valid when later accounts are inserted.
    return m_accountFacts.emplace(object.get(), std::move(facts)).first->second;
}

// Must exist before screenCategories runs: remember stores nothing while the memo is inactive, and
// the two "no match" flags are honoured only while it is active.
TransactionSearchHelper::LoopMemo::LoopMemo(TransactionSearchHelper& filter) : m_filter(filter)
{
    m_filter.m_loopMemoActive = true;
    m_filter.m_objectMatches.clear();
    m_filter.m_accountFacts.clear();
}

// Runs on every way out of a loop, cancelled ones included, so no answer or screening flag reaches
// the next search or a single test.
TransactionSearchHelper::LoopMemo::~LoopMemo()
{
    m_filter.m_loopMemoActive = false;
    m_filter.m_noCategoryMatches = false;
    m_filter.m_noPayeeMatches = false;
    m_filter.m_objectMatches.clear();
    m_filter.m_accountFacts.clear();
}

bool TransactionSearchHelper::acceptPayee(const Payee* payee)
{
    bool known = false;
    if (memoized(payee, known))
        return known;
    return remember(payee, acceptPayeeName(payee));
}

// For the word for "none", a transaction without a payee and a payee without a name both pass. A
// payee whose name contains that word passes as well, through the loose match.
bool TransactionSearchHelper::acceptPayeeName(const Payee* payee)
{
    const QString name = payee ? payee->name() : QString();
    if (!name.isEmpty() && looseMatches(name))
        return true;
    return m_searchStringIsNone && name.isEmpty();
}

bool TransactionSearchHelper::acceptDescText(const QString& desc) const
{
    if (!desc.isEmpty() && plainMatches(desc))
        return true;
    return m_searchStringIsNone && desc.isEmpty();
}

// Unlike the description, missing notes do not match the word for "none".
bool TransactionSearchHelper::acceptNotesText(const QString& notes) const
{
    return !notes.isEmpty() && plainMatches(notes);
}

// The word for "none" accepts only an empty list. A line without a category is skipped, so a list
// made up of such lines is rejected.
bool TransactionSearchHelper::acceptCategoryLines(const std::vector<std::shared_ptr<CategoryAssigment>>& lines)
{
    if (lines.empty())
        return m_searchStringIsNone;
    for (const auto& line : lines)
        if (auto category = line->category()) {
            bool match = false;
            if (!memoized(category.get(), match))
                match = remember(category.get(), looseMatches(category->fullName()));
            if (match)
                return true;
        }
    return false;
}

bool TransactionSearchHelper::acceptAmountText(double amount, const QString& currency) const
{
    if (!m_searchStringNumber)
        return false;
    // The sign is dropped on both sides. The text "12" lets 12.50 and -12.99 through to the text
    // comparison but stops 120, whose digits also begin with 12.
    if (std::fabs(std::trunc(*m_searchStringNumber)) != std::fabs(std::trunc(amount)))
        return false;
    // The absolute form comes first so that a number typed without a sign finds negative amounts;
    // the signed form below serves a typed minus.
    const QString absText = nfd(NumberFormatHelper::stringFromCurrencyNumber(std::fabs(amount), currency));
    if (!absText.isEmpty() && prefixMatches(absText))
        return true;
    const QString signedText = nfd(NumberFormatHelper::stringFromCurrencyNumber(amount, currency));
    return !signedText.isEmpty() && prefixMatches(signedText);
}

// In another currency the original amount is converted and matched as plain digits, without
// currency formatting. There is no check that the search text is a number, so accepted calls this
// for free text too.
bool TransactionSearchHelper::acceptConvertedAmountText(double amount, const QString& own, const QString& originalCurrency,
                                                        double originalAmount, const QString& currency) const
{
    if (currency == own)
        return acceptAmountText(amount, own);
    // Two spellings are tried because trailing zeros differ: 12.5 gives "12.5" here and
    // "12.500000" below, so a typed "12.50" can match only the second.
    const QString shortest = QString::number(convertFromCurrency(originalCurrency, currency, originalAmount), 'g', 15);
    const QString fixed = QString::asprintf("%f", convertFromCurrencyReal(originalCurrency, currency, originalAmount));
    return prefixMatches(nfd(shortest)) || prefixMatches(nfd(fixed));
}

bool TransactionSearchHelper::acceptTagList(const std::vector<std::shared_ptr<Tag>>& tags)
{
    if (m_searchStringIsNone && tags.empty())
        return true;
    for (const auto& tag : tags) {
        bool match = false;
        if (!memoized(tag.get(), match)) {
            const QString name = tag->name();
            match = remember(tag.get(), !name.isEmpty() && looseMatches(name));
        }
        if (match)
            return true;
    }
    return false;
}

bool TransactionSearchHelper::acceptAmountExpression(double amount, const QString& own, const QString& currency) const
{
    return acceptAmountExpression(amount, own, currency, CurrenciesHelper::numberOfDigitsForCurrencyCode(currency));
}

// Compares the rounded size of the amount, so the sign of a transaction plays no part. With two
// digits, -100.004 becomes 100.00: "=100" accepts it and ">100" does not. Operation 4 falls to the
// default and accepts nothing, as its band lives in TransactionSearchByRangeHelper.
bool TransactionSearchHelper::acceptAmountExpression(double amount, const QString& own, const QString& currency, int digits) const
{
    // A conversion that yields no value counts as 0, so "<5" accepts such a transaction and ">100"
    // rejects it.
    double c = currency == own ? amount : CurrencyConverter::convertCurrency(currency, own, amount).value_or(0.0);
    c = std::fabs(NumberFormatHelper::roundDouble(c, digits));
    const double d = m_expressionAmount;
    const bool equal = std::fabs(std::fabs(d) - c) <= kEpsilon;
    switch (m_expressionOperation) {
    case 3: return equal;
    case 1: return !equal && c + kEpsilon > d;
    case 2: return !equal && d > c - kEpsilon;
    default: return false;
    }
}

bool TransactionSearchHelper::isTransactionAcceptedByPayee(const Transaction& t)
{
    if (m_loopMemoActive && m_noPayeeMatches)
        return false;
    return acceptPayee(t.payee().get());
}

bool TransactionSearchHelper::isTransactionAcceptedByDesc(const Transaction& t) const
{
    return acceptDescText(t.desc());
}

bool TransactionSearchHelper::isTransactionAcceptedByNotes(const Transaction& t) const
{
    return acceptNotesText(t.notes());
}

// Same rule as acceptedChecknumber, but const, so it reads the account directly and not through
// the account memo.
bool TransactionSearchHelper::isTransactionAcceptedByChecknumber(const Transaction& t) const
{
    const QString number = t.checkbookNumber();
    if (number.isEmpty() || !number.contains(m_searchString, Qt::CaseInsensitive))
        return false;
    auto account = t.account();
    return account && account->enableCheckbookRegister();
}

bool TransactionSearchHelper::acceptedChecknumber(const Transaction& t)
{
    // The account's switch is known already within a loop: test it first.
    if (!accountFacts(t).checkbookRegister)
        return false;
    const QString number = t.checkbookNumber();
    return !number.isEmpty() && number.contains(m_searchString, Qt::CaseInsensitive);
}

bool TransactionSearchHelper::isTransactionAcceptedByCategory(const Transaction& t)
{
    // Within a loop that found no category matching the text, only the
    // empty-split rule could still accept, and it cannot for this text.
    if (m_loopMemoActive && m_noCategoryMatches)
        return false;
    return acceptCategoryLines(t.categoriesAssigments());
}

// Lets a loop skip the payee or category test altogether when nothing in the store can match. Each
// scan stops at its first match; objects not reached are judged later, when a transaction refers
// to them.
void TransactionSearchHelper::screenCategories(const std::vector<std::shared_ptr<Transaction>>& list)
{
    m_noCategoryMatches = false;
    m_noPayeeMatches = false;
    // With the word for "none" a transaction passes because it has no payee or category, so the
    // lack of a matching name proves nothing and no flag may be set.
    if (m_searchString.isEmpty() || m_expressionOperation != 0 || m_searchStringIsNone || list.empty() || !list.front())
        return;
    // The first transaction's context stands for the whole list, so the list has to come from one
    // context.
    ManagedObjectContext* context = list.front()->managedObjectContext();
    if (!context)
        return;
    // Every category (and payee) of the store, the unsaved ones too: when
    // none matches the text, no transaction can match through one.
    Error error;
    if (m_searchCategories) {
        const auto categories = context->fetch<TLCategory>(FetchRequest(TLCategory::entityName()), &error);
        // A failed fetch counts as a match: the flag stays false and each transaction is tested in
        // full.
        bool any = error.code != 0;
        for (size_t i = 0; !any && i < categories.size(); ++i)
            any = remember(categories[i].get(), looseMatches(categories[i]->fullName()));
        m_noCategoryMatches = !any;
    }
    if (m_searchPayees) {
        // Starts afresh so that a failed category fetch does not switch off the payee screening.
        error = Error();
        const auto payees = context->fetch<Payee>(FetchRequest(Payee::entityName()), &error);
        bool any = error.code != 0;
        for (size_t i = 0; !any && i < payees.size(); ++i)
            any = remember(payees[i].get(), acceptPayeeName(payees[i].get()));
        m_noPayeeMatches = !any;
    }
}

bool TransactionSearchHelper::isTransactionAcceptedByAmountAsString(const Transaction& t) const
{
    return acceptAmountText(t.amount(), accountCurrency(t));
}

bool TransactionSearchHelper::isTransactionAcceptedByAmountAsString(const Transaction& t, const QString& currency) const
{
    return acceptConvertedAmountText(t.amount(), accountCurrency(t), t.originalCurrency(), t.originalAmount(), currency);
}

// The count settles the untagged case before the tag list is read.
bool TransactionSearchHelper::isTransactionAcceptedByTags(const Transaction& t)
{
    if (t.tagsCount() == 0)
        return m_searchStringIsNone;
    return acceptTagList(t.tags());
}

bool TransactionSearchHelper::isTransactionAcceptedBySymbol(const Transaction& t) const
{
    const int type = t.type();
    if (type != TransactionKind::InvestmentBuy && type != TransactionKind::InvestmentSell)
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
    return acceptAmountExpression(t.amount(), accountCurrency(t), currency);
}

bool TransactionSearchHelper::isTransactionAccepted(const Transaction& t, const QString& currency)
{
    return accepted(t, &currency);
}

// The masks and the reconcile filter must all pass; after them a single matching field is enough.
// A type mask of 3, for instance, keeps deposits (1) and withdrawals (2) and drops transfers (4),
// because 4 & 3 is 0.
bool TransactionSearchHelper::accepted(const Transaction& t, const QString* currency)
{
    // currency: the list's currency; none when the list shows each
    // transaction in its own account's currency.
    if ((t.status() & m_transactionStatusMask) == 0)
        return false;
    if (m_transReconcile == 2 || m_transReconcile == 3) {
        const bool reconciled = t.reconciled();
        if ((!reconciled && m_transReconcile == 2) || (reconciled && m_transReconcile == 3))
            return false;
    }
    // Every kind answers bits within 127: a mask that has them all passes all.
    if ((m_typeMask & storedValue(TransactionKind::Any)) != storedValue(TransactionKind::Any) && (t.type() & m_typeMask) == 0)
        return false;
    // An empty text narrows nothing, so whatever passed the masks is kept.
    if (m_searchString.isEmpty())
        return true;
    // An expression is answered by the amount alone; the free-text fields below are never tried
    // for it.
    if (m_expressionOperation != 0) {
        const AccountFacts& facts = accountFacts(t);
        const QString own = facts.currency;
        const double amount = t.amount();
        if (acceptAmountExpression(amount, own, own, facts.digits))
            return true;
        // The amount in the account's own currency has just failed, so only a different list
        // currency can change the answer.
        if (!currency || *currency == own)
            return false;
        return acceptAmountExpression(amount, own, *currency);
    }
    if (m_searchPayees && isTransactionAcceptedByPayee(t))
        return true;
    if (m_searchDescriptions && isTransactionAcceptedByDesc(t))
        return true;
    if (m_searchMemo && isTransactionAcceptedByNotes(t))
        return true;
    if (acceptedChecknumber(t))
        return true;
    if (m_searchCategories && isTransactionAcceptedByCategory(t))
        return true;
    // The amount as typed text: read only when the text is a number, or when
    // the list shows another currency (its converted form is then tried).
    if (m_searchStringNumber || currency) {
        const QString own = accountFacts(t).currency;
        if (m_searchStringNumber && acceptAmountText(t.amount(), own))
            return true;
        if (currency && *currency != own
            && acceptConvertedAmountText(t.amount(), own, t.originalCurrency(), t.originalAmount(), *currency))
            return true;
    }
    // Tags come late because the tests above are enough for many texts; the symbol test closes the
    // chain and needs no field switch.
    if (m_searchTags && isTransactionAcceptedByTags(t))
        return true;
    return isTransactionAcceptedBySymbol(t);
}

// ---- scheduled transactions ----------------------------------------------

bool TransactionSearchHelper::isTransactionAcceptedByAccount(const ScheduledTransactionHandler& s) const
{
    auto account = s.account();
    return account && nfd(account->name()).contains(m_searchStringDecomposed, Qt::CaseInsensitive);
}

// The amount is compared only in the account's own currency. Without an account that currency is
// an empty string and the remaining fields are still tested.
bool TransactionSearchHelper::isTransactionAccepted(const ScheduledTransactionHandler& s)
{
    if ((planning_reads::scheduledType(s) & m_typeMask) == 0)
        return false;
    if (m_searchString.isEmpty())
        return true;
    auto account = s.account();
    const QString own = account ? account->currencyName() : QString();
    const double amount = planning_reads::scheduledAmount(s);
    if (m_expressionOperation != 0)
        return acceptAmountExpression(amount, own, own);
    return isTransactionAcceptedByAccount(s) || (m_searchPayees && acceptPayee(s.payee().get()))
        || (m_searchDescriptions && acceptDescText(s.desc())) || (m_searchMemo && acceptNotesText(planning_reads::scheduledNotes(s)))
        || (m_searchCategories && acceptCategoryLines(s.categoriesAssigments())) || acceptAmountText(amount, own)
        || (m_searchTags && acceptTagList(s.tags()));
}

// Adds the name prefix test, which ignores accents, to the account test in isTransactionAccepted,
// which finds the text anywhere in the name but counts accents. The recipient's name is matched by
// prefix only.
bool TransactionSearchHelper::isScheduledTransactionAccepted(const ScheduledTransactionHandler& s)
{
    if (isTransactionAccepted(s))
        return true;
    if (auto account = s.account())
        if (prefixMatches(nfd(account->name())))
            return true;
    if (auto recipient = planning_reads::scheduledRecipientAccount(s))
        if (prefixMatches(nfd(recipient->name())))
            return true;
    return false;
}

std::vector<std::shared_ptr<ScheduledTransactionHandler>> TransactionSearchHelper::searchScheduledTransactions(
    const std::vector<std::shared_ptr<ScheduledTransactionHandler>>& list)
{
    LoopMemo memo(*this);
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> out;
    for (const auto& s : list) {
        if (s && isScheduledTransactionAccepted(*s))
            out.push_back(s);
        // Checked after the object, so a cancelled search returns what it has found so far, and a
        // helper cancelled beforehand still tests one object. Nothing in the class resets the
        // flag.
        if (isCancelled())
            break;
    }
    return out;
}

bool TransactionSearchHelper::isTransactionAccepted(const Transaction& t)
{
    return accepted(t, nullptr);
}

std::vector<std::shared_ptr<Transaction>> TransactionSearchHelper::searchTransactions(const std::vector<std::shared_ptr<Transaction>>& list)
{
    LoopMemo memo(*this);
    // Has to follow the LoopMemo, whose constructor clears the answers that the screening stores.
    screenCategories(list);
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
    // Picks up changes to the field switches since construction. It comes before the screening,
    // which scans payees and categories only when their switches are on.
    readFieldSwitches();
    LoopMemo memo(*this);
    screenCategories(list);
    std::vector<std::shared_ptr<Transaction>> out;
    for (const auto& t : list) {
        if (t && isTransactionAccepted(*t, currency))
            out.push_back(t);
        if (isCancelled())
            break;
    }
    return out;
}

// Works in hundredths, both ends included. For "~40" e is 4000, low is 3800 and high is 4200, so
// amounts from 38.00 to 42.00 pass.
bool TransactionSearchByRangeHelper::inBand(double hundredths) const
{
    const double e = m_expressionAmount * 100;
    const double low = (e / 100) * 95;
    const double high = (e / 100) * 5 + e;
    return hundredths >= low && hundredths <= high;
}

// Needs no LoopMemo or screening, since the band reads neither payees nor categories. Callers pass
// absolute hundredths, so -40.00 is tested as 4000.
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

// The transaction's own amount is tried first; the original amount is converted to the list's
// currency only when that fails.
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

std::vector<std::shared_ptr<ScheduledTransactionHandler>> TransactionSearchByRangeHelper::searchScheduledTransactions(
    const std::vector<std::shared_ptr<ScheduledTransactionHandler>>& list)
{
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> out;
    for (const auto& s : list) {
        if (s && inBand(std::fabs(planning_reads::scheduledAmount(*s) * 100)))
            out.push_back(s);
        if (isCancelled())
            break;
    }
    return out;
}
