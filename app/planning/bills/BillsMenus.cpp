/*
 * Fills three popup menus with labelled values and passes the chosen value on to a delegate. Each
 * factory stores the delegate and sets the entries; a later choice comes back through
 * menuItemDidSelectWithDictionary, which reads the value from the entry. The delegate is held as a
 * bare pointer, so it must live as long as choices can arrive. The type of a value matters as well
 * as its content, because the sort menu tells its two groups apart by it.
 */
#include "app/planning/bills/BillsMenus.h"

#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"

namespace {

// Without a value the entry carries an invalid QVariant, which the handlers use to recognise
// titles.
QVariantMap entry(const QString& key, const QVariant& value = {})
{
    return TLPopupMenuController::dictionaryWithLabel(key.isEmpty() ? QString() : LSTR(key), value);
}

} // namespace

std::unique_ptr<TimePeriodSelectMenuController> TimePeriodSelectMenuController::createPopupMenuWithDelegate(TimePeriodSelectMenuControllerDelegate* d)
{
    auto m = std::make_unique<TimePeriodSelectMenuController>();
    m->delegate_ = d;
    m->setMenuArray({entry(QStringLiteral("LBL_PERIOD_MENU_TITLE")),
                     TLPopupMenuController::dictionaryWithLabel(kMenuSeperatorLabelString),
                     entry(QStringLiteral("THIS_WEEK"), 0), entry(QStringLiteral("THIS_MONTH"), 1), entry(QStringLiteral("THIS_YEAR"), 2),
                     entry(QStringLiteral("NEXT_WEEK"), 3), entry(QStringLiteral("NEXT_MONTH"), 4),
                     entry(QStringLiteral("NEXT_3_MONTHS"), 5), entry(QStringLiteral("NEXT_YEAR"), 6),
                     entry(QStringLiteral("LBL_OVERDUE"), 7)});
    return m;
}

void TimePeriodSelectMenuController::menuItemDidSelectWithDictionary(const QVariantMap& e)
{
    const QVariant v = e.value(kTLPopupMenuValueKey);
    // The test is for a valid value, not a non-zero one: THIS_WEEK has code 0 and must get
    // through.
    if (v.isValid() && delegate_)
        delegate_->timePeriodSelectViewControllerDidSelectTimePeriod(this, v.toInt());
}

std::unique_ptr<ScheduledTransactionTypeSelectMenuController> ScheduledTransactionTypeSelectMenuController::createPopupMenuWithDelegate(
    ScheduledTransactionTypeSelectMenuControllerDelegate* d)
{
    auto m = std::make_unique<ScheduledTransactionTypeSelectMenuController>();
    m->delegate_ = d;
    // The values are bit masks; 127 contains the bits 1, 2 and 4 of the other entries.
    m->setMenuArray({entry(QStringLiteral("BTN_EXPENSES"), 2), entry(QStringLiteral("BTN_INCOMES"), 1),
                     entry(QStringLiteral("LBL_FILTER_TYPE3"), 4), entry(QStringLiteral("LBL_ALL"), 127)});
    m->selectValue(127, false);
    return m;
}

void ScheduledTransactionTypeSelectMenuController::menuItemDidSelectWithDictionary(const QVariantMap& e)
{
    const QVariant v = e.value(kTLPopupMenuValueKey);
    if (v.isValid() && delegate_)
        delegate_->scheduledTransactionTypeDidSelected(v.toInt());
}

std::unique_ptr<ScheduledTransactionsSortSelectMenuController> ScheduledTransactionsSortSelectMenuController::createPopupMenuWithDelegate(
    ScheduledTransactionsSortSelectMenuControllerDelegate* d)
{
    auto m = std::make_unique<ScheduledTransactionsSortSelectMenuController>();
    m->delegate_ = d;
    // Directions are bools and sort keys are strings. The key "desc" stands for the description,
    // not for a descending order.
    m->setMenuArray({entry(QStringLiteral("BTN_ACC_TRANSACT_SORT_ASCENDING"), true), entry(QStringLiteral("BTN_ACC_TRANSACT_SORT_DESCENDING"), false),
                     TLPopupMenuController::dictionaryWithLabel(kMenuSeperatorLabelString),
                     entry(QStringLiteral("BTN_DESCRIPTION"), QStringLiteral("desc")), entry(QStringLiteral("LBL_SORT_TYPE4"), QStringLiteral("amount")),
                     entry(QStringLiteral("LBL_SCHD_INCOME_LBL6"), QStringLiteral("firstWaitingExecuteDate")),
                     entry(QStringLiteral("LBL_RECONCILE_LBL1"), QStringLiteral("account.name")),
                     entry(QStringLiteral("BTN_PAYEE"), QStringLiteral("payee.name"))});
    return m;
}

void ScheduledTransactionsSortSelectMenuController::setSortAscending(bool ascending, const QString& field)
{
    // The order matters: the first call sets the mark of the key, and the second, with true, adds
    // the direction to it.
    selectValue(field, false);
    selectValue(ascending, true);
}

void ScheduledTransactionsSortSelectMenuController::menuItemDidSelectWithDictionary(const QVariantMap& e)
{
    const QVariant v = e.value(kTLPopupMenuValueKey);
    if (!delegate_)
        return;
    // The exact type is checked, since QVariant would also convert a string to a bool. An entry
    // with no value ends in the log line.
    if (v.typeId() == QMetaType::QString)
        delegate_->sortFieldNameDidSelected(v.toString());
    else if (v.typeId() == QMetaType::Bool)
        delegate_->sortOrderDidSelected(v.toBool());
    else
        logMessage("General", LogLevel::Warning, "%s unimplemented", "menuItemDidSelectWithDictionary");
}
