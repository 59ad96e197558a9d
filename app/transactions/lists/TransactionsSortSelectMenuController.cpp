/*
 * Fills the sort and search-scope menus and turns a click into a delegate call. Each entry's value
 * is both what the host ticks it by and what the click reports, so the two directions must use the
 * same values. The delegates are plain pointers and must stay valid while clicks can arrive.
 */
#include "app/transactions/lists/TransactionsSortSelectMenuController.h"

#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"

std::unique_ptr<TransactionsSortSelectMenuController> TransactionsSortSelectMenuController::createPopupMenuWithDelegate(
    TransactionsSortSelectorViewControllerDelegate* d)
{
    auto menu = std::make_unique<TransactionsSortSelectMenuController>();
    // The value's type tells the two groups apart: a bool is a direction, a string a field name.
    menu->setMenuArray({dictionaryWithLabel(LSTR(QStringLiteral("BTN_ACC_TRANSACT_SORT_ASCENDING")), true),
                        dictionaryWithLabel(LSTR(QStringLiteral("BTN_ACC_TRANSACT_SORT_DESCENDING")), false),
                        dictionaryWithLabel(kMenuSeperatorLabelString),
                        dictionaryWithLabel(LSTR(QStringLiteral("BTN_DESCRIPTION")), QStringLiteral("desc")),
                        dictionaryWithLabel(LSTR(QStringLiteral("LBL_SORT_TYPE4")), QStringLiteral("amount")),
                        dictionaryWithLabel(LSTR(QStringLiteral("BTN_DATE")), QStringLiteral("date")),
                        dictionaryWithLabel(LSTR(QStringLiteral("BTN_PAYEE")), QStringLiteral("payee.name"))});
    menu->m_delegate = d;
    return menu;
}

void TransactionsSortSelectMenuController::setSortAscending(bool ascending, const QString& field)
{
    // The field goes first because its false drops the earlier ticks; the direction's true then
    // keeps the field's. In the other order the direction's tick would be lost.
    selectValue(field, false);
    selectValue(ascending, true);
}

void TransactionsSortSelectMenuController::menuItemDidSelectWithDictionary(const QVariantMap& entry)
{
    const QVariant value = entry.value(kTLPopupMenuValueKey);
    if (!m_delegate)
        return;
    // The stored type is compared because QVariant also converts strings to bool: "desc" would
    // read as true.
    if (value.typeId() == QMetaType::QString)
        m_delegate->sortFieldNameDidSelected(value.toString());
    else if (value.typeId() == QMetaType::Bool)
        m_delegate->sortOrderDidSelected(value.toBool());
    else
        logMessage("General", LogLevel::Warning, "%s unimplemented", "TransactionsSortSelectMenuController::menuItemDidSelectWithDictionary");
}

std::unique_ptr<TransactionSearchOptionMenuController> TransactionSearchOptionMenuController::createPopupMenuWithDelegate(
    TransactionSearchOptionMenuControllerDelegate* d)
{
    auto menu = std::make_unique<TransactionSearchOptionMenuController>();
    menu->setMenuArray({dictionaryWithLabel(LSTR(QStringLiteral("MENU_SEARCH_ALL_ACCOUNTS")), true),
                        dictionaryWithLabel(LSTR(QStringLiteral("BTN_SEARCH_CURRENT")), false)});
    menu->m_delegate = d;
    // False is the value of the current-account entry, so the menu starts with that one ticked.
    menu->selectValue(false, false);
    return menu;
}

void TransactionSearchOptionMenuController::setAllAccountsSearchOption(bool allAccounts)
{
    // The two scopes exclude each other, so the earlier tick is not kept.
    selectValue(allAccounts, false);
}

void TransactionSearchOptionMenuController::menuItemDidSelectWithDictionary(const QVariantMap& entry)
{
    // An entry without a value would read as false, the current account.
    if (m_delegate)
        m_delegate->setAllAccountsSearchOption(entry.value(kTLPopupMenuValueKey).toBool());
}
