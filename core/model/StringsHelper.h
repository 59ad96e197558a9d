#pragma once
// Short texts for a selection of accounts, categories, budgets or payees
// (all, none, a list of names, or a shortened list with the number of further
// names), the category text of a transaction row and the labels of repeat
// periods. Every user-visible text is a localisation key.
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

class TLAccount;
class TLCategory;
class Budget;
class Payee;

class StringsHelper {
public:
    // A name per object; nothing for an object that has no name to give.
    using Names = std::vector<std::optional<QString>>;

    // The names of a list of objects by a name function (answering QString or
    // std::optional<QString>).
    template <typename C, typename F>
    static Names namesOf(const C& objects, F nameOf)
    {
        Names out;
        for (const auto& o : objects)
            out.push_back(std::optional<QString>(nameOf(o)));
        return out;
    }

    // The names joined with ", ".
    static QString generateObjectsStringList(const Names& names);
    // The names that fit in maxCharsCount characters; the first name that does
    // not fit may be cut and marked with "..." as the flags allow.
    static QString generateObjectsStringList(const Names& names, int maxCharsCount, bool firstObjectCutAllow, bool lastObjectCutAllow,
                                             int* visibleObjectsCount = nullptr);
    // One name; "BTN_NONE"; "LBL_ALL" when all are chosen; else the joined
    // names, shortened with "LBL_A_AND_B_MORE" when longer than 24 characters.
    static QString smartFormatedObjectsList(const Names& names, qint64 allObjectsCount);

    static QString buttonExTitleFromAccountsArray(const std::vector<std::shared_ptr<TLAccount>>& accounts);
    static QString buttonExTitleFromBudgetsArray(const std::vector<std::shared_ptr<Budget>>& budgets);
    static QString buttonExTitleFromPayeesArray(const std::vector<std::shared_ptr<Payee>>& payees);
    static QString buttonExTitleFromCategoriesArray(const std::vector<std::shared_ptr<TLCategory>>& categories, qint64 categoriesType = 1);
    static QString buttonExTitleFromChildCategoriesArray(const std::vector<std::shared_ptr<TLCategory>>& categories, qint64 categoriesType);
    static QString buttonAllExTitleFromChildCategoriesArray(const std::vector<std::shared_ptr<TLCategory>>& categories, int maxStringLength);

    // The short category text of a transaction row.
    static QString transactionCellCategoriesString(const std::vector<std::shared_ptr<TLCategory>>& categories);
    // Every category's full name joined with ", "; "BTN_NONE" for none.
    static QString transactionCellCategoriesFullString(const std::vector<std::shared_ptr<TLCategory>>& categories);

    // Repeat labels by calendar unit code (4 year, 8 month, 16 day, 8192 week).
    static QString labelRepeat(unsigned unit, qint64 repeatUnitsCount);
    static QString labelRepeatEvery(unsigned unit, qint64 repeatUnitsCount);

    static QString changeFirstLetterToUppercase(const QString& text);

    // The current user's categories of a type (all levels), optionally only those without children.
    static std::vector<std::shared_ptr<TLCategory>> allCategoriesWithType(qint64 type, bool onlyCategoriesWithoutChilds = false);
};
