#pragma once
// The base of the list controllers: its table's data source and delegate,
// turning the table protocol into a few operations subclasses override (how
// many rows, a row's identifier, making and filling a row view, row heights,
// what a selected row does). Keeps the selected look of the selected row,
// measures the row height once, builds a scroll view with a one-column table
// in code, and drives the list from the keyboard: a cursor row moved with
// the arrows, Tab, Return and Space, heard through a key-up monitor that
// acts only on the list's own window or popover.
#include "app/toolkit/TLDynamicTableView.h"
#include "app/toolkit/TLViewController.h"
#include "platform/ui/EventMonitor.h"
#include "platform/ui/ScrollView.h"

#include <QPointer>
#include <memory>

class TLTableViewController : public TLViewController,
                              public platform::ui::TableViewDataSource,
                              public TLDynamicTableViewDelegate {
    Q_OBJECT
public:
    explicit TLTableViewController(const QString& nibName = {});
    ~TLTableViewController() override;

    TLDynamicTableView* tableView() const { return tableView_; }
    void setTableView(TLDynamicTableView* table);

    long selectedRow() const { return selectedRow_; }
    bool respondToSelectionChange() const { return respondToSelectionChange_; }
    void setRespondToSelectionChange(bool r) { respondToSelectionChange_ = r; }
    long selectedKeyboardRow() const { return selectedKeyboardRow_; }
    void setSelectedKeyboardRow(long r) { selectedKeyboardRow_ = r; }
    double measuredRowHeight() const { return rowHeight_; }

    // Overridable operations.
    virtual long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section);
    virtual QString identifierForRow(long row);
    // A new row view for the row, or null.
    virtual View* createTableCellViewForRow(long row, const QString& identifier);
    virtual void updateCellViewForDisplay(View* cell, const IndexPath& path);
    virtual double tableViewHeightForRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path);
    virtual void tableViewDidSelectRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path);
    View* dynamicTableViewViewForRow(TLDynamicTableView* table, long row) override;
    virtual bool isRowSelected(long row) const;
    // A scroll view holding a new one-column table that this controller serves.
    virtual platform::ui::ScrollView* createScrollViewAndTableView();
    // The table that scroll view holds; lists with a table of their own kind
    // (drags, drops) give theirs here.
    virtual TLDynamicTableView* createTableView();
    virtual void keyPressed_TAB();
    virtual void keyPressed_ArrowDown();
    virtual void keyPressed_ArrowUp();
    virtual void keyPressed_Enter();
    virtual void keyPressed_Space();
    // The action of the Return key (-1 without a cursor row).
    virtual void processRowSelection(long row);

    // Keyboard handling by this controller: the table swallows key
    // equivalents and a key-up monitor moves the cursor.
    void processAllEvents();
    bool isListeningForKeyboardEvents() const { return eventListener_ != nullptr; }
    void removeListenerForKeyboardEvents();

    // Stores the popover size and gives it to the table (and its one column).
    void setContentSizeForViewInPopover(Size s);
    // The table draws no background and no separators: its rows lie on the
    // view behind it.
    void clearTableBackground();

    // Row views this controller made (for measuring reuse).
    long createdCellCount() const { return createdCells_; }
    // Makes up to count row views of the identifier ahead and leaves them
    // in the table's pool, where the first rows find them; answers how many
    // it made.
    long prepareReusableCells(const QString& identifier, long count);

    // Table protocol answers.
    long numberOfRowsInTableView(platform::ui::TableView* table) override;
    double tableViewHeightOfRow(platform::ui::TableView* table, long row) override;
    void tableViewSelectionDidChange(platform::ui::TableView* table) override;

protected:
    View* buildView() override;
    // Redraws the keyboard cursor: highlight on the cursor row only, scrolled into view.
    void redrawKeyboardCursor();

private:
    void addListenerForKeyboardEvents();
    bool eventIsForThisList(platform::ui::Window* window) const;

    QPointer<TLDynamicTableView> tableView_;
    double rowHeight_ = 0;
    long selectedRow_ = -1;
    bool respondToSelectionChange_ = true;
    long selectedKeyboardRow_ = -1;
    std::unique_ptr<platform::ui::KeyEventMonitor::Token> eventListener_;
    QMetaObject::Connection windowClosed_;
    QPointer<platform::ui::Window> listenedWindow_;
    long createdCells_ = 0;
};
