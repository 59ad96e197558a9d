#pragma once
// A short list of titled choices in a popover: one row per choice, a tick on
// the current one, a keyboard row moved with the arrows; a click, Space or
// Return picks. The currency and budget lists are built on it.
#include "app/toolkit/CustomPopoverController.h"
#include "app/toolkit/TLTableViewController.h"

#include <QStringList>
#include <functional>

class FieldChoiceList : public TLTableViewController {
    Q_OBJECT
public:
    FieldChoiceList();

    // Replaces the choices and sizes the list (25 points a row, 375 at most).
    void setChoices(const QStringList& titles);
    QStringList choiceTitles() const { return titles_; }
    long currentChoice() const { return current_; }
    // Ticks the choice and puts the keyboard row on it.
    void setCurrentChoice(long index);
    // Puts the keyboard row on a row without ticking it.
    void setKeyboardRow(long row);
    // A click on the row.
    void pickRow(long row);

    long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section) override;
    QString identifierForRow(long row) override;
    View* createTableCellViewForRow(long row, const QString& identifier) override;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;
    double tableViewHeightForRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    void processRowSelection(long row) override;
    void viewDidLoad() override;

protected:
    virtual void choiceDidPick(long index) = 0;

private:
    QStringList titles_;
    long current_ = -1;
};

// A choice list that hands the picked index to a function.
class PickedChoiceList : public FieldChoiceList {
    Q_OBJECT
public:
    explicit PickedChoiceList(std::function<void(long)> picked) : picked_(std::move(picked)) {}

protected:
    void choiceDidPick(long index) override
    {
        if (picked_)
            picked_(index);
    }

private:
    std::function<void(long)> picked_;
};
