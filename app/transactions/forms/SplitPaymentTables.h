#pragma once
// The two tables of the split step: the total divided over the chosen
// accounts and over the chosen categories. One row per account or category
// with its name, a slider showing its share, an amount box and a lock
// button; the rules (SplitPaymentRows) keep the rows adding up to the total.
// After every change the table tells its delegate, the form, which copies the
// amounts into the lists the save uses. Main thread only.
#include "app/toolkit/TLTableViewCell.h"
#include "app/toolkit/TLTableViewController.h"
#include "app/toolkit/fields/TLNumberField.h"
#include "app/transactions/forms/SplitPaymentRows.h"
#include "platform/foundation/Object.h"

#include <QPointer>
#include <memory>
#include <vector>

class QSlider;
class TLAccount;
class TLCategory;
class SplitPaymentTableViewController;

// A horizontal slider control (0 ... maximum) over a Qt slider.
class PaymentSlider : public platform::ui::Control {
    Q_OBJECT
public:
    static constexpr int kMaximum = 1000;
    explicit PaymentSlider(const Rect& frame = {});
    double doubleValue() const;
    void setDoubleValue(double v);
    double maxValue() const { return kMaximum; }
    QSlider* qtSlider() const { return slider_; }
    // Press, drag and release of the user.
    std::function<void()> onPress, onDrag, onRelease;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QSlider* slider_ = nullptr;
    bool settingInCode_ = false;
};

// The amount box of a row: tells its row when it takes the keyboard focus.
class PaymentAmountTextField : public TLNumberField {
    Q_OBJECT
public:
    explicit PaymentAmountTextField(const Rect& frame = {});
    std::function<void()> onBecomeFirstResponder;
    std::function<void()> onTabReleased;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// One row: name, slider, amount box, lock.
class SplitPaymentTableViewCell : public TLTableViewCell {
    Q_OBJECT
public:
    SplitPaymentTableViewCell();
    void show(const QString& name, double amount, double total, const QString& currency, long row);
    void setIsLock(bool locked);
    bool isLock() const { return isLock_; }
    void setAmount(double amount, QObject* source);
    QString formatedAmountStr(double amount) const;
    void resetEditingProperties();
    long row() const { return row_; }

    TextField* nameLabel() const { return nameLabel_; }
    PaymentSlider* paymentSlider() const { return slider_; }
    PaymentAmountTextField* paymentAmountField() const { return amountField_; }
    platform::ui::Button* lockButton() const { return lockButton_; }
    TLImageView* iconImageView() const { return icon_; }

    // The table, which may go while a row's field still ends its editing.
    QPointer<SplitPaymentTableViewController> owner;

private:
    void openSession();
    void textChanged();
    void textEnded();
    void sliderDragged();
    double sliderAmount() const;
    // The row's amount in the table's lists.
    double storedAmount() const;
    // Puts the stored amount back in the box and flags it.
    void refuseTyped();

    TextField* nameLabel_ = nullptr;
    TLImageView* icon_ = nullptr;
    PaymentSlider* slider_ = nullptr;
    PaymentAmountTextField* amountField_ = nullptr;
    platform::ui::Button* lockButton_ = nullptr;
    double total_ = 0;
    QString currency_;
    // The text last applied from the keys, while the row holds its amount.
    QString typedText_;
    long row_ = -1;
    bool isLock_ = false;
    bool changeFromField_ = false;
    bool reallyEditing_ = false;
};

class SplitPaymentTableViewControllerDelegate {
public:
    virtual ~SplitPaymentTableViewControllerDelegate() = default;
    virtual void splitPaymentDidChange(SplitPaymentTableViewController* table) = 0;
    // Tab out of the last row: the other table's first row, when there is one.
    virtual SplitPaymentTableViewController* otherSplitTable(SplitPaymentTableViewController*) { return nullptr; }
};

class SplitPaymentTableViewController : public TLTableViewController {
    Q_OBJECT
public:
    explicit SplitPaymentTableViewController(SplitPaymentRows::Kind kind);

    SplitPaymentRows& rows() { return rows_; }
    SplitPaymentRows::Kind kind() const { return kind_; }
    const std::vector<double>& splitPaymentsArray() const { return rows_.amounts(); }
    double totalPaymentAmount() const { return rows_.total(); }
    QString currencyName() const { return rows_.currencyName(); }
    SplitPaymentTableViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(SplitPaymentTableViewControllerDelegate* d) { delegate_ = d; }
    bool isBackBtnTapped() const { return rows_.isBackBtnTapped(); }
    void setIsBackBtnTapped(bool b) { rows_.setIsBackBtnTapped(b); }
    void clearCurrEditingCell() { rows_.clearCurrEditing(); }

    bool refreshTotalAmount(double total);
    bool refreshAmount(double total);
    void wantRefreshAmount();
    void recalculateSplitedPayments(long leaveOut) { rows_.recalculateSplitedPayments(leaveOut); }
    // The row cell of a row (null when it is not shown).
    SplitPaymentTableViewCell* cellForRow(long row) const;
    // Starts editing the row's amount, its text selected.
    void focusRow(long row);

    // Row notices.
    bool cellWantChangeSplitedPayment(SplitPaymentTableViewCell* cell);
    void cellDidChangeSplitedPayment(SplitPaymentTableViewCell* cell, double amount, bool warning);
    bool cellDidChangeLockOption(SplitPaymentTableViewCell* cell, bool locked);
    void cellWantFocusNextAmountCell(SplitPaymentTableViewCell* cell);

    // Table answers.
    long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section) override;
    View* createTableCellViewForRow(long row, const QString& identifier) override;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;
    double tableViewHeightForRowAtIndexPath(platform::ui::TableView*, const IndexPath&) override { return 38; }
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView*, const IndexPath&) override {}
    void viewDidLoad() override;

protected:
    virtual QString rowName(long row) const = 0;
    virtual QString rowIcon(long) const { return {}; }
    QString alertKey() const;
    // Shows every visible row again; locked rows too unless skipLocked.
    void reshowRows(bool skipLocked = false);
    void tellDelegate();

    SplitPaymentRows rows_;
    SplitPaymentRows::Kind kind_;

private:
    void scheduleUnlockAlert();
    SplitPaymentTableViewControllerDelegate* delegate_ = nullptr;
};

class AccountsSplitPaymentTableViewController : public SplitPaymentTableViewController {
    Q_OBJECT
public:
    AccountsSplitPaymentTableViewController() : SplitPaymentTableViewController(SplitPaymentRows::Kind::Accounts) {}
    void setAccounts(const std::vector<std::shared_ptr<TLAccount>>& accounts, double total, const QString& currencyName);
    const std::vector<std::shared_ptr<TLAccount>>& accountsArray() const { return accounts_; }

protected:
    QString rowName(long row) const override;

private:
    std::vector<std::shared_ptr<TLAccount>> accounts_;
};

class CategoriesFlatSplitPaymentTableViewController : public SplitPaymentTableViewController {
    Q_OBJECT
public:
    CategoriesFlatSplitPaymentTableViewController() : SplitPaymentTableViewController(SplitPaymentRows::Kind::Categories) {}
    // The rows follow the category tree; amounts (parallel to the given
    // categories) are taken over when given.
    void setCategories(const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& money, double total,
                       const QString& currencyName);
    const std::vector<std::shared_ptr<TLCategory>>& categoriesArray() const { return categories_; }

    // Tree order of the categories of one kind, as the facade lists them.
    static std::vector<std::shared_ptr<TLCategory>> treeOrdered(const std::vector<std::shared_ptr<TLCategory>>& given);

protected:
    QString rowName(long row) const override;
    QString rowIcon(long row) const override;

private:
    std::vector<std::shared_ptr<TLCategory>> categories_;
};
