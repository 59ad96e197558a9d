/*
 * Decides whether a name typed into a form may be used, by comparing it with the current user's
 * accounts, categories or budgets, and checks and reformats card numbers and their three-digit
 * codes. The name checks look the user up afresh through FacadeServices, and without a user they
 * find nothing to clash with. The blink is a chain of delayed steps that carries its two callbacks
 * along. The card functions work on text alone, and the masking one builds on the dashed form the
 * formatter makes.
 */
#include "core/model/DataValidatorHelper.h"

#include "core/foundation/CreditCardFromatter.h"
#include "core/foundation/FacadeServices.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringExtensions.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/User.h"
#include "platform/foundation/MainThread.h"

namespace {

std::shared_ptr<User> currentUser()
{
    FacadeServices* facade = FacadeServices::shared();
    return facade ? facade->getUser() : nullptr;
}

// The siblings a new category would have: the parent's children, else the
// current user's top-level categories.
std::vector<std::shared_ptr<TLCategory>> siblings(const std::shared_ptr<TLCategory>& parent)
{
    if (parent)
        return parent->childCategories();
    std::vector<std::shared_ptr<TLCategory>> top;
    if (auto user = currentUser())
        for (auto& c : user->categories())
            if (!c->parentCategory())
                top.push_back(c);
    return top;
}

// Both sides are brought to composed form first, so an accented letter stored as one character
// equals the same letter typed as base plus accent.
bool sameIgnoringCase(const QString& a, const QString& b)
{
    return a.normalized(QString::NormalizationForm_C).compare(b.normalized(QString::NormalizationForm_C), Qt::CaseInsensitive) == 0;
}

// The callbacks travel in shared pointers because each step's closure outlives the call that made
// it; the last closure to go frees them. An empty alive function means the blink runs to its end.
void blinkStep(std::shared_ptr<std::function<void(double)>> setAlpha, std::shared_ptr<std::function<bool()>> alive, int step, double target)
{
    if (*alive && !(*alive)())
        return;
    (*setAlpha)(target);
    platform::performAfterDelay(0.1, [setAlpha, alive, step] {
        // Asked again here because the closing setAlpha below does not pass through the check at
        // the top of blinkStep.
        if (*alive && !(*alive)())
            return;
        // The target for step + 1 is chosen from the current step: 0 gives 0.1, 1 gives 1.0, 2
        // gives 0.1. After step 6 the view is left fully opaque.
        if (step < 6)
            blinkStep(setAlpha, alive, step + 1, step % 2 == 0 ? 0.1 : 1.0);
        else
            (*setAlpha)(1.0);
    });
}

} // namespace

bool DataValidatorHelper::isDuplicateAccountName(const QString& name)
{
    // Only the typed name is trimmed; stored names are just lower-cased, so " cash " clashes with
    // a stored "Cash".
    const QString wanted = trimWhitespace(name).toLower();
    auto user = currentUser();
    if (!user)
        return false;
    for (const auto& account : user->accounts())
        if (account->name().toLower() == wanted)
            return true;
    return false;
}

bool DataValidatorHelper::validateAccountName(const QString& name)
{
    return !name.isEmpty() && !isDuplicateAccountName(name);
}

bool DataValidatorHelper::validateAccountEditName(const QString& name, const std::shared_ptr<TLAccount>& account)
{
    if (name.isEmpty())
        return false;
    // The account's own name must be let through before the duplicate search, which would find the
    // account itself. Thus "Cash" can be changed to "CASH".
    if (account && account->name().toLower() == trimWhitespace(name).toLower())
        return true;
    return !isDuplicateAccountName(name);
}

// Compares lower-cased names, so "Food" blocks "food". Unlike validateCategoryName it does not
// bring accented letters to one form. A sibling of another type never clashes.
bool DataValidatorHelper::validateCategoryNameCaseSensitive(const QString& name, const std::shared_ptr<TLCategory>& parentCategory, int categoryType)
{
    if (name.isEmpty())
        return false;
    const QString wanted = trimWhitespace(name).toLower();
    for (const auto& c : siblings(parentCategory))
        if (c->type() == categoryType && c->name().toLower() == wanted)
            return false;
    return true;
}

bool DataValidatorHelper::validateCategoryName(const QString& name, const std::shared_ptr<TLCategory>& parentCategory, int categoryType)
{
    if (name.isEmpty())
        return false;
    const QString wanted = trimWhitespace(name);
    for (const auto& c : siblings(parentCategory))
        if (c->type() == categoryType && sameIgnoringCase(c->name(), wanted))
            return false;
    return true;
}

bool DataValidatorHelper::validateBudgetName(const QString& name)
{
    if (name.isEmpty())
        return false;
    // Case counts for budgets: "Food" and "food" can stand side by side.
    const QString wanted = trimWhitespace(name);
    if (auto user = currentUser())
        for (const auto& b : user->budgets())
            if (b->name() == wanted)
                return false;
    return true;
}

bool DataValidatorHelper::isNotEmpty(const QString& text)
{
    return !trimWhitespace(text).isEmpty();
}

bool DataValidatorHelper::isNumber(const QString& text)
{
    return NumberFormatHelper::isCurrencyNumber(text);
}

void DataValidatorHelper::blink(std::function<void(double)> setAlpha, std::function<bool()> alive)
{
    if (!setAlpha)
        return;
    blinkStep(std::make_shared<std::function<void(double)>>(std::move(setAlpha)), std::make_shared<std::function<bool()>>(std::move(alive)), 0, 0.1);
}

void DataValidatorHelper::afterDelay(double seconds, std::function<void()> fn)
{
    platform::performAfterDelay(seconds, std::move(fn));
}

// --- Card numbers ----------------------------------------------------------

namespace {

QString digitsOf(const QString& text)
{
    QString out;
    for (QChar c : text)
        if (c.isDigit())
            out += c;
    return out;
}

bool allDigits(const QString& text)
{
    for (QChar c : text)
        if (!c.isDigit())
            return false;
    return true;
}

} // namespace

QString formattedCreditCardNumber(const QString& text)
{
    QString s = digitsOf(text);
    // The offsets already count the dashes put in before them, so the order must be ascending:
    // 1234567812345678 becomes 1234-5678-1234-5678. Four digits alone get no dash, as one is added
    // only when a fifth follows.
    for (int offset : {4, 9, 14}) {
        if (s.size() > offset && s.at(offset) != QLatin1Char('-'))
            s.insert(offset, QLatin1Char('-'));
    }
    if (s.size() > 19)
        s.truncate(19);
    return s;
}

QString unformattedCreditCardNumber(const QString& text)
{
    QString s = text;
    s.remove(QLatin1Char('-'));
    return s;
}

bool isValidUnformattedCreditCardNumber(const QString& text)
{
    return text.size() == 16 && allDigits(text);
}

bool isValidFormattedCreditCardNumber(const QString& text)
{
    // Dashes must stand at exactly these places; sixteen digits without them fail here.
    for (int offset : {4, 9, 14})
        if (text.size() > offset && text.at(offset) != QLatin1Char('-'))
            return false;
    if (text.size() > 19)
        return false;
    return isValidUnformattedCreditCardNumber(unformattedCreditCardNumber(text));
}

QString secureFormattedCreditCardNumber(const QString& text)
{
    QString s = formattedCreditCardNumber(text);
    // Each replacement keeps the length, so the later offsets stay right. A full number ends as
    // XXXX-XXXX-XXXX-5678.
    if (s.size() > 3)
        s.replace(0, 4, QStringLiteral("XXXX"));
    if (s.size() > 8)
        s.replace(5, 4, QStringLiteral("XXXX"));
    if (s.size() > 13)
        s.replace(10, 4, QStringLiteral("XXXX"));
    return s;
}

bool isValidCCV(const QString& text)
{
    // An empty code passes, so a form can leave it out.
    return text.isEmpty() || (text.size() == 3 && allDigits(text));
}

QString formattedCCV(const QString& text)
{
    return digitsOf(text).left(3);
}
