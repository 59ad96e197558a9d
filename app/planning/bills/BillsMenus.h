#pragma once
// The three menus of the bills screen: the period of an info panel (codes 0-7
// of the scheduled-list periods, the other panel's period disabled), the type
// of schedules shown (masks 2 expenses, 1 incomes, 4 transfers, 127 all) and
// the order of the cards (direction, then the sort key). Each reports the
// chosen value to its delegate.
#include "app/toolkit/TLPopupMenuController.h"

class TimePeriodSelectMenuController;

class TimePeriodSelectMenuControllerDelegate {
public:
    virtual ~TimePeriodSelectMenuControllerDelegate() = default;
    virtual void timePeriodSelectViewControllerDidSelectTimePeriod(TimePeriodSelectMenuController* menu, int period) = 0;
};

class ScheduledTransactionTypeSelectMenuControllerDelegate {
public:
    virtual ~ScheduledTransactionTypeSelectMenuControllerDelegate() = default;
    virtual void scheduledTransactionTypeDidSelected(int mask) = 0;
};

class ScheduledTransactionsSortSelectMenuControllerDelegate {
public:
    virtual ~ScheduledTransactionsSortSelectMenuControllerDelegate() = default;
    virtual void sortFieldNameDidSelected(const QString& field) = 0;
    virtual void sortOrderDidSelected(bool ascending) = 0;
};

class TimePeriodSelectMenuController : public TLPopupMenuController {
    Q_OBJECT
public:
    static std::unique_ptr<TimePeriodSelectMenuController> createPopupMenuWithDelegate(TimePeriodSelectMenuControllerDelegate* d);
    void setTimePeriod(int period) { selectValue(period, false); }
    void disableTimePeriod(int period) { enableValue(period, false); }
    // Which panel (1 or 2) the menu is for.
    int panelNumber() const { return int(identifier()); }
    void menuItemDidSelectWithDictionary(const QVariantMap& entry) override;

private:
    TimePeriodSelectMenuControllerDelegate* delegate_ = nullptr;
};

class ScheduledTransactionTypeSelectMenuController : public TLPopupMenuController {
    Q_OBJECT
public:
    static std::unique_ptr<ScheduledTransactionTypeSelectMenuController> createPopupMenuWithDelegate(
        ScheduledTransactionTypeSelectMenuControllerDelegate* d);
    void setTransactionFilterTypeMask(int mask) { selectValue(mask, false); }
    void menuItemDidSelectWithDictionary(const QVariantMap& entry) override;

private:
    ScheduledTransactionTypeSelectMenuControllerDelegate* delegate_ = nullptr;
};

class ScheduledTransactionsSortSelectMenuController : public TLPopupMenuController {
    Q_OBJECT
public:
    static std::unique_ptr<ScheduledTransactionsSortSelectMenuController> createPopupMenuWithDelegate(
        ScheduledTransactionsSortSelectMenuControllerDelegate* d);
    // Marks the key's entry, then adds the mark of the direction.
    void setSortAscending(bool ascending, const QString& field);
    void menuItemDidSelectWithDictionary(const QVariantMap& entry) override;

private:
    ScheduledTransactionsSortSelectMenuControllerDelegate* delegate_ = nullptr;
};
