/*
 * Builds the short localized texts that describe a selection of accounts, budgets, payees or
 * categories, and the labels of repeat periods. Most selection titles turn their objects into a
 * list of optional names and pass it, with the user's total, to smartFormatedObjectsList, which
 * chooses between "none", "all", the full list and a shortened one with a count of the rest. The
 * totals come from the current user at each call; without a user they are 0 and nothing is called
 * "all". The texts for transaction cells take full category names and follow their own length
 * rule.
 */
#include "core/model/StringsHelper.h"

#include "core/foundation/FacadeServices.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringExtensions.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/DataAccessor.h"
#include "core/model/Payee.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/User.h"
#include "platform/foundation/Calendar.h"
#include "platform/store/ManagedObjectContext.h"

namespace {

std::shared_ptr<User> currentUser()
{
    FacadeServices* facade = FacadeServices::shared();
    return facade ? facade->getUser() : nullptr;
}

QString andMore(const QString& text, qint64 more)
{
    // The pattern comes from the translations, so a faulty one may make the formatter throw; the
    // list is then shown without its count.
    const QString format = LSTR(QStringLiteral("LBL_A_AND_B_MORE"));
    try {
        return tallora_log::formatString(format.toUtf8().constData(), {tallora_log::LogArg(text), tallora_log::LogArg(static_cast<long long>(more))});
    } catch (...) {
        return text;
    }
}

template <typename T>
StringsHelper::Names entityNames(const std::vector<std::shared_ptr<T>>& objects)
{
    StringsHelper::Names out;
    for (const auto& o : objects)
        out.push_back(o ? std::optional<QString>(o->name()) : std::nullopt);
    return out;
}

} // namespace

QString StringsHelper::generateObjectsStringList(const Names& names)
{
    QString text;
    for (const auto& n : names) {
        if (!n)
            continue;
        // Every name brings its own separator and the last one is cut off at the end: "A" and "B"
        // give "A, B, " and then "A, B".
        text += *n;
        text += QStringLiteral(", ");
    }
    if (text.size() >= 3)
        text.chop(2);
    return text;
}

// Joins names up to m characters and may shorten the one that no longer fits. cutFirst and cutLast
// say whether the first and the last name of the list may be shortened. At most one name is cut,
// and the list ends there. The count returned includes the shortened name.
QString StringsHelper::generateObjectsStringList(const Names& names, int m, bool cutFirst, bool cutLast, int* visibleObjectsCount)
{
    QString text;
    bool first = true;
    int shown = 0;
    const int total = static_cast<int>(names.size());
    for (const auto& n : names) {
        if (!n)
            continue;
        const QString& name = *n;
        if (text.size() + 2 > m)
            break;
        // Two characters are set aside even for the first name, so with m = 12 a name of 10 stays
        // whole and one of 11 is cut. Names under 4 characters are never shortened; they are left
        // out.
        if (text.size() + name.size() + 2 > m && name.size() >= 4) {
            // The name at hand is taken as the last one when all but one of the list are already
            // shown. The very first name follows cutFirst alone, even in a list of one.
            const bool allowed = (cutFirst || !first) && (cutLast || first || shown != total - 1);
            if (allowed) {
                // Room is kept for the dots (3) and, after the first name, the separator (2). With
                // m = 12 and "Cash" already there, r = 12 - 5 - 4 = 3, so "Savings" becomes
                // "Sav..." and the text "Cash, Sav..." fills all 12.
                const qsizetype r = first ? m - 3 - text.size() : m - 5 - text.size();
                if (r > 0) {
                    if (first)
                        text += name.left(r) + QStringLiteral("...");
                    else
                        text += QStringLiteral(", ") + name.left(r) + QStringLiteral("...");
                    ++shown;
                }
            }
            break;
        }
        if (text.size() + name.size() + 2 > m)
            break;
        if (!first)
            text += QStringLiteral(", ");
        text += name;
        first = false;
        ++shown;
    }
    if (visibleObjectsCount)
        *visibleObjectsCount = shown;
    return text;
}

QString StringsHelper::smartFormatedObjectsList(const Names& names, qint64 allObjectsCount)
{
    const qint64 n = static_cast<qint64>(names.size());
    // One or no name is settled before the comparison with the total: a user's only account is
    // shown by its name and not as "all", and nothing selected out of nothing reads as "none".
    if (n == 1)
        return names.front().value_or(QString());
    if (n == 0)
        return LSTR(QStringLiteral("BTN_NONE"));
    if (n == allObjectsCount)
        return LSTR(QStringLiteral("LBL_ALL"));
    QString text = generateObjectsStringList(names);
    if (text.size() > 24) {
        int shown = 0;
        // A list over 24 characters is built again with a limit of 12, which leaves room for the
        // count. "Cash", "Savings" and "Credit card" join to 26 characters, so the text becomes
        // "Cash, Sav..." with shown = 2 and a count of 1 more. The last name is never cut, since
        // nothing would follow to explain it.
        text = generateObjectsStringList(names, 12, true, false, &shown);
        if (shown < n)
            text = andMore(text, n - shown);
    }
    return text;
}

QString StringsHelper::buttonExTitleFromAccountsArray(const std::vector<std::shared_ptr<TLAccount>>& accounts)
{
    auto user = currentUser();
    // Without a user the total is 0, which cannot match here because an empty selection has been
    // answered before the totals are compared.
    return smartFormatedObjectsList(entityNames(accounts), user ? static_cast<qint64>(user->accountsCount()) : 0);
}

QString StringsHelper::buttonExTitleFromBudgetsArray(const std::vector<std::shared_ptr<Budget>>& budgets)
{
    auto user = currentUser();
    return smartFormatedObjectsList(entityNames(budgets), user ? static_cast<qint64>(user->budgetsCount()) : 0);
}

QString StringsHelper::buttonExTitleFromPayeesArray(const std::vector<std::shared_ptr<Payee>>& payees)
{
    auto user = currentUser();
    return smartFormatedObjectsList(entityNames(payees), user ? static_cast<qint64>(user->payeesCount()) : 0);
}

// Lists the user's categories of one type, on request only those without children. Without a user
// the list is empty.
std::vector<std::shared_ptr<TLCategory>> StringsHelper::allCategoriesWithType(qint64 type, bool onlyCategoriesWithoutChilds)
{
    std::vector<std::shared_ptr<TLCategory>> out;
    if (auto user = currentUser())
        for (auto& c : user->categories())
            if (c->type() == type && (!onlyCategoriesWithoutChilds || c->childCategoriesCount() == 0))
                out.push_back(c);
    return out;
}

QString StringsHelper::buttonExTitleFromCategoriesArray(const std::vector<std::shared_ptr<TLCategory>>& categories, qint64 categoriesType)
{
    // The total counts parents as well as children, so a selection of children only does not reach
    // it when the type has parents.
    return smartFormatedObjectsList(entityNames(categories), static_cast<qint64>(allCategoriesWithType(categoriesType).size()));
}

QString StringsHelper::buttonExTitleFromChildCategoriesArray(const std::vector<std::shared_ptr<TLCategory>>& categories, qint64 categoriesType)
{
    // Compared with the childless categories first, so choosing every one of them reads as "all"
    // although their parents are not in the list. The test for an empty selection keeps 0 of 0
    // from matching; it goes on and reads as "none".
    if (!categories.empty() && categories.size() == allCategoriesWithType(categoriesType, true).size())
        return LSTR(QStringLiteral("LBL_ALL"));
    return buttonExTitleFromCategoriesArray(categories, categoriesType);
}

QString StringsHelper::buttonAllExTitleFromChildCategoriesArray(const std::vector<std::shared_ptr<TLCategory>>& categories, int maxStringLength)
{
    if (categories.empty())
        return LSTR(QStringLiteral("BTN_NONE"));
    if (categories.size() == 1)
        return categories.front() ? categories.front()->name() : QString();
    QString text = generateObjectsStringList(entityNames(categories));
    // A cut text ends one short of the limit: for 20 it keeps 16 characters and adds 3 dots. The
    // lower bound of 0 matters because left() returns the whole string for a negative length.
    if (text.size() > maxStringLength)
        text = text.left(std::max(0, maxStringLength - 4)) + QStringLiteral("...");
    return text;
}

QString StringsHelper::transactionCellCategoriesString(const std::vector<std::shared_ptr<TLCategory>>& categories)
{
    QString text;
    std::size_t included = 0;
    // The pointer is taken by value, so replacing it below leaves the caller's list as it was.
    for (auto category : categories) {
        if (!category)
            continue;
        // An empty name together with no user marks the unloaded object; if any step of the second
        // lookup gives nothing, the original is used as it is.
        if (category->name().isEmpty() && !category->user()) {
            // A copy from another context that has not loaded: read it again from the main one.
            FacadeServices* facade = FacadeServices::shared();
            DataAccessor* accessor = facade ? facade->dataAccessor() : nullptr;
            ManagedObjectContext* context = accessor ? accessor->managedObjectContext() : nullptr;
            if (context)
                if (auto again = std::dynamic_pointer_cast<TLCategory>(context->existingObjectWithID(category->objectID())))
                    category = again;
        }
        text += QStringLiteral(" ") + category->fullName() + QStringLiteral(",");
        ++included;
        // Checked after adding, so the name that passes 12 characters is still shown whole. "
        // Food," has 6, " Transport," brings it to 17 and the loop stops; with a third category
        // the text then reports 1 more.
        if (text.size() > 12)
            break;
    }
    if (text.isEmpty())
        return LSTR(QStringLiteral("BTN_NONE"));
    // Removes the comma after the last name; the space before the first one is trimmed at the
    // return.
    text.chop(1);
    if (included < categories.size())
        text = andMore(text, static_cast<qint64>(categories.size() - included));
    return trimWhitespace(text);
}

QString StringsHelper::transactionCellCategoriesFullString(const std::vector<std::shared_ptr<TLCategory>>& categories)
{
    Names names;
    for (const auto& c : categories)
        names.push_back(c ? std::optional<QString>(c->fullName()) : std::nullopt);
    // No length limit and no count here: every category that is not null appears by its full name.
    const QString text = generateObjectsStringList(names);
    return text.isEmpty() ? LSTR(QStringLiteral("BTN_NONE")) : text;
}

QString StringsHelper::labelRepeat(unsigned unit, qint64 count)
{
    QString singular, plural;
    switch (unit) {
    case CalendarUnitYear: singular = QStringLiteral("LBL_REPEAT_YEAR"); plural = QStringLiteral("LBL_YEARS"); break;
    case CalendarUnitMonth: singular = QStringLiteral("LBL_REPEAT_MONTH"); plural = QStringLiteral("LBL_MONTHS"); break;
    case CalendarUnitDay: singular = QStringLiteral("LBL_REPEAT_DAY"); plural = QStringLiteral("LBL_DAYS"); break;
    case CalendarUnitWeekOfYear: singular = QStringLiteral("LBL_WEEK"); plural = QStringLiteral("LBL_WEEKS"); break;
    default: singular = plural = QStringLiteral("LBL_ERROR"); break;
    }
    // Only the singular is given a capital first letter; the plural follows a number in
    // labelRepeatEvery and stays as translated.
    if (count == 1)
        return changeFirstLetterToUppercase(LSTR(singular));
    return LSTR(plural);
}

QString StringsHelper::labelRepeatEvery(unsigned unit, qint64 count)
{
    // Whole weeks given in days are turned into weeks before any text is chosen, so unit and count
    // agree in both parts: 14 days read as 2 weeks and 7 days as the singular week, while 10 days
    // stay days.
    if (unit == CalendarUnitDay && count % 7 == 0) {
        unit = CalendarUnitWeekOfYear;
        count /= 7;
    }
    const QString u = labelRepeat(unit, count);
    QString lead;
    switch (unit) {
    case CalendarUnitYear: lead = count == 1 ? QStringLiteral("STR_REPEAT_EVERY_YEAR") : QStringLiteral("STR_REPEAT_EVERY_YEARS"); break;
    case CalendarUnitMonth: lead = count == 1 ? QStringLiteral("STR_REPEAT_EVERY_MONTH") : QStringLiteral("STR_REPEAT_EVERY_MONTHS"); break;
    case CalendarUnitWeekOfYear: lead = count == 1 ? QStringLiteral("STR_REPEAT_EVERY_WEEK") : QStringLiteral("STR_REPEAT_EVERY_WEEKS"); break;
    case CalendarUnitDay: lead = count == 1 ? QStringLiteral("STR_REPEAT_EVERY_DAY") : QStringLiteral("STR_REPEAT_EVERY_DAYS"); break;
    // An unknown unit gives the error text alone, without the count or the unit label made above.
    default: return LSTR(QStringLiteral("LBL_ERROR"));
    }
    // The singular leaves the number out; other counts put it between the lead and the unit. Lead
    // and unit are translated separately, because the lead has its own text for each unit and for
    // one or several.
    if (count == 1)
        return LSTR(lead) + QLatin1Char(' ') + u;
    return LSTR(lead) + QLatin1Char(' ') + QString::number(count) + QLatin1Char(' ') + u;
}

QString StringsHelper::changeFirstLetterToUppercase(const QString& text)
{
    if (text.isEmpty())
        return text;
    return text.left(1).toUpper() + text.mid(1);
}
