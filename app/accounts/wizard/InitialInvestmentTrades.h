#pragma once
// The starting positions of a new investment account: the page that lists
// them (the account is created only when the user presses Next there), the
// sheet in which one trade is entered with its symbol in upper case, linked
// shares, price and total and a quote lookup, and the two texts a listed
// trade is shown by.
#include "app/toolkit/SelectDateCalendarViewController.h"
#include "app/toolkit/TLNavigationController.h"
#include "app/toolkit/TLTableViewCell.h"
#include "app/toolkit/TLTableViewController.h"
#include "app/toolkit/fields/TLNumberField.h"
#include "core/investments/InvestmentTransactionDTO.h"

#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

class CustomDateControl;
class InitialInvestmentTradesListVC;
class InitialInvestmentTradeTransactionVC;
namespace platform::ui {
class PopUpButton;
}

// The upper-case form of a symbol, as the symbol field shows it at every keystroke.
struct SymbolUpperCaseFormatter {
    static QString stringForObjectValue(const QString& value) { return value.toUpper(); }
};

// "LBL_X_SHARES_x_Y_COMMISSION_Z" filled with the record's shares, price and commission.
QString investmentTradeDetailsText(const InvestmentTransactionDTO& record);
// The record's total with the currency's digits and sign.
QString investmentTradeAmountText(const InvestmentTransactionDTO& record);

class InitialInvestmentTradesListVCDelegate {
public:
    virtual ~InitialInvestmentTradesListVCDelegate() = default;
    virtual void initialInvestmentTradesListVCDonePressed(InitialInvestmentTradesListVC*) = 0;
};

class InitialInvestmentTradeTransactionVCDelegate {
public:
    virtual ~InitialInvestmentTradeTransactionVCDelegate() = default;
    virtual void initialInvestmentTradeTransactionVCDonePressed(InitialInvestmentTradeTransactionVC*) = 0;
    virtual void initialInvestmentTradeTransactionVCCancelPressed(InitialInvestmentTradeTransactionVC*) = 0;
};

class InitialInvestmentTradeTransactionVC : public TLViewController,
                                            public SelectDateCalendarViewControllerDelegate,
                                            public TLPopoverControllerDelegate {
    Q_OBJECT
public:
    InitialInvestmentTradeTransactionVC();
    ~InitialInvestmentTradeTransactionVC() override;
    static std::unique_ptr<InitialInvestmentTradeTransactionVC> createWithDelegate(InitialInvestmentTradeTransactionVCDelegate* d);
    void setCurrency(const QString& code);
    const QString& currencyName() const { return currency_; }

    TextField* symbolTextField() { view(); return symbol_; }
    TLNumberField* numberOfSharesTextField() { view(); return shares_; }
    TLNumberField* pricePerShareTextField() { view(); return price_; }
    TLNumberField* totalPriceTextField() { view(); return total_; }
    TLNumberField* commissionTextField() { view(); return commission_; }
    TextField* descriptionTextField() { view(); return desc_; }
    TextField* assetClassTextField() { view(); return assetClass_; }
    platform::ui::PopUpButton* holdingTypeField() { view(); return holdingType_; }
    CustomDateControl* datePicker() { view(); return date_; }

    std::vector<View*> validateFields();
    // The record the sheet holds now.
    InvestmentTransactionDTO record();
    void tapDone();
    void tapCancel();
    void tapMiniCalendar();
    // The linked-amount rules after an edit of the field.
    void controlTextDidChange(View* field);
    const std::vector<View*>& lastHighlightedViews() const { return highlighted_; }
    // Quote lookups asked and answered (the answers to older texts are dropped).
    int lookupsAnswered() const { return answered_; }

    void selectDateCalendarViewControllerDidSelectDate(SelectDateCalendarViewController*, const Date& date) override;
    void popoverControllerDidDismissPopover(TLPopoverController* popover) override;
    bool processKeyPressing(QKeyEvent* event) override;

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    void lookUpSymbol();
    void recomputeTotal();
    InitialInvestmentTradeTransactionVCDelegate* delegate_ = nullptr;
    QString currency_;
    TextField* symbol_ = nullptr;
    TLNumberField* shares_ = nullptr;
    TLNumberField* price_ = nullptr;
    TLNumberField* total_ = nullptr;
    TLNumberField* commission_ = nullptr;
    TextField* desc_ = nullptr;
    TextField* assetClass_ = nullptr;
    platform::ui::PopUpButton* holdingType_ = nullptr;
    CustomDateControl* date_ = nullptr;
    std::shared_ptr<TLPopoverController> miniCalendarPopover_;
    std::vector<View*> highlighted_;
    int answered_ = 0;
    bool rewriting_ = false;
};

class InitialInvestmentTradesListVC : public WizardPageViewController, public InitialInvestmentTradeTransactionVCDelegate {
    Q_OBJECT
public:
    InitialInvestmentTradesListVC();
    ~InitialInvestmentTradesListVC() override;
    static std::unique_ptr<InitialInvestmentTradesListVC> createWithNavController(TLNavigationController* nav, const QString& currencyName);
    InitialInvestmentTradesListVCDelegate* delegate() const { return delegate_; }
    void setDelegate(InitialInvestmentTradesListVCDelegate* d) { delegate_ = d; }
    const std::vector<InvestmentTransactionDTO>& initialTradesTransactions() const { return trades_; }
    void setInitialTradesTransactions(std::vector<InvestmentTransactionDTO> t);
    const QString& currencyName() const { return currency_; }
    // The sheet while it shows.
    InitialInvestmentTradeTransactionVC* sheet() const { return sheet_.get(); }
    TextField* tradesText() { view(); return list_; }
    platform::ui::Button* addTradeButton() { view(); return add_; }

    void tapAdd();
    void tapDelete();
    void tapBack();
    void tapDone();
    void initialInvestmentTradeTransactionVCDonePressed(InitialInvestmentTradeTransactionVC*) override;
    void initialInvestmentTradeTransactionVCCancelPressed(InitialInvestmentTradeTransactionVC*) override;
    bool processKeyPressing(QKeyEvent* event) override;

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    void dismissSheet();
    void showList();
    InitialInvestmentTradesListVCDelegate* delegate_ = nullptr;
    QPointer<TLNavigationController> nav_;
    QString currency_;
    std::vector<InvestmentTransactionDTO> trades_;
    std::unique_ptr<InitialInvestmentTradeTransactionVC> sheet_;
    TextField* list_ = nullptr;
    platform::ui::Button* add_ = nullptr;
    View* sheetCover_ = nullptr;
};
