#pragma once
// The share trade forms: a purchase or a sale of shares in an investment
// account, new, edited or duplicated. The buy and the sell form share
// everything but their texts and the facade call of their save; the window
// shows both as two tabs for the same account and holding.
//
// Shares, price and total stay consistent while the user types: shares or
// price give the total; a total typed with shares above 0 gives the price;
// the save takes the price as total / shares, so the total typed last wins.
// A typed symbol asks the quote service (in the account's currency) for its
// price; the answer may come at once from the cache or later, and one for a
// symbol no longer typed, or for a form that has gone, is dropped. A symbol
// without a quote clears only what an earlier quote filled in: prices the
// user typed stay.
//
// The sale's symbol field offers the account's holdings with shares as a
// pick list; a pick fills the form as a sale of that holding does.
//
// No split step: the first step saves. A trade the facade refuses keeps the
// form open with an alert. Main thread only.
#include "app/transactions/forms/TransactionStepsVC.h"
#include "core/manager/OperationFields.h"

class InvestmentAccount;
class InvestmentHolding;
class InvestmentTransaction;
class StockInfo;

// What a trade form hands to the facade, so that a test can read it: the
// trade's fields and, for an edit, the trade.
struct InvestmentTradeRequest : ShareTradeFields {
    std::shared_ptr<InvestmentTransaction> tradeToEdit;
};

class InvestmentTransactionVC : public TransactionStepsVC {
    Q_OBJECT
public:
    enum class Side { Buy, Sell };

    explicit InvestmentTransactionVC(Side side);
    ~InvestmentTransactionVC() override;

    // Registers the buy (8) and sell (7) forms with the transaction window.
    static void registerForms();

    Side side() const { return side_; }
    std::shared_ptr<InvestmentAccount> investmentAccountToBuyOrSell() const { return account_; }
    std::shared_ptr<InvestmentHolding> investmentHoldingToBuyOrSell() const { return holding_; }
    void setInvestmentHoldingToBuyOrSell(const std::shared_ptr<InvestmentHolding>& holding);

    TransactionDescriptionField* invSymbolBox() const { return symbolField_.get(); }
    MultiValueButtonField* invHoldingTypeBox() const { return holdingTypeField_.get(); }
    TransactionAmountField* invNumberOfSharesBox() const { return sharesField_.get(); }
    TransactionAmountField* invPricePerShareBox() const { return priceField_.get(); }
    TransactionAmountField* invTotalPriceBox() const { return totalField_.get(); }
    TransactionAmountField* invCommissionBox() const { return commissionField_.get(); }
    TransactionDateField* invDateBox() const { return dateField_.get(); }
    TransactionDescriptionField* invDescriptionBox() const { return descField_.get(); }
    TransactionDescriptionField* invAssetClassBox() const { return assetClassField_.get(); }

    // The form's answers.
    std::shared_ptr<TLAccount> transactionAccount() const override;
    void setTransactionAccount(const std::shared_ptr<TLAccount>& account) override;
    void setTransactionToEdit(const std::shared_ptr<Transaction>& t) override;
    void setTransactionToDuplicate(const std::shared_ptr<Transaction>& t) override;
    // Each tab keeps what was typed into it: the other form's values stay there.
    void updateWithAccounts(const AccountList&, const QString&, const QString&, double, const QString&, const CategoryList&, const Date&,
                            const std::vector<ImageListObject>&, const QString&, const QString&, const QStringList&,
                            const QString&) override
    {
        relayout();
    }
    void fillTransactionFieldsFromTransaction(const std::shared_ptr<InvestmentTransaction>& trade);
    std::vector<TransactionDataSelectorField*> fieldsForCustomFormSectionType(int section) override;
    TransactionDataSelectorField* viewForCustomOption(const std::shared_ptr<CustomFormsOption>&) override { return nullptr; }
    bool isSupportedTransaction(const std::shared_ptr<Transaction>& t) const override;
    bool allowNegativeTransactionAmount() const override { return false; }
    bool checkOnlineAccs() const override { return false; }
    bool showCheckbook() const override { return false; }
    bool checksChequeNumbers() const override { return false; }
    bool handleSpecilaKeyStroke(QKeyEvent*) override { return false; }

    std::vector<TransactionDataSelectorField*> validateFields() override;
    void fieldDidChanged(TransactionDataSelectorField* field) override;
    // A holding picked in the sale's symbol list.
    void transactionDataSelectorField(TransactionDataSelectorField* field, const ObjectPtr& object) override;
    void tapDone(int fromStep) override;
    bool hasSaved() const override { return tradeSaved_; }
    // The sale's symbol list too: Escape closes it before it cancels the form.
    bool closePopovers() override;
    QStringList formState() const override;
    const std::optional<InvestmentTradeRequest>& lastTradeRequest() const { return lastTradeRequest_; }
    // The symbol whose quote the form waits for (empty when none).
    QString pendingQuoteSymbol() const { return pendingSymbol_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void setTranslatedText();
    void relayout();
    void offerHeldSymbols();
    void fillFromHolding(const InvestmentHolding& holding);
    void selectHoldingType(const QString& type);
    void askQuoteForSymbol(const QString& symbol);
    void quoteArrived(const QString& symbol, const std::shared_ptr<StockInfo>& quote);
    void setAmount(TransactionAmountField* field, std::optional<double> value);
    std::optional<double> value(TransactionAmountField* field) const;

    Side side_;
    std::shared_ptr<InvestmentAccount> account_;
    std::shared_ptr<InvestmentHolding> holding_;
    std::unique_ptr<TransactionDescriptionField> symbolField_;
    std::unique_ptr<MultiValueButtonField> holdingTypeField_;
    std::unique_ptr<TransactionAmountField> sharesField_;
    std::unique_ptr<TransactionAmountField> priceField_;
    std::unique_ptr<TransactionAmountField> totalField_;
    std::unique_ptr<TransactionAmountField> commissionField_;
    std::unique_ptr<TransactionDateField> dateField_;
    std::unique_ptr<TransactionDescriptionField> descField_;
    std::unique_ptr<TransactionDescriptionField> assetClassField_;
    // The form rewrites amount fields itself: its own changes start no recalculation.
    bool internalAmountsUpdate_ = false;
    // The price and total shown came from a quote (so a symbol without one clears them).
    bool priceFromQuote_ = false;
    QString pendingSymbol_;
    bool tradeSaved_ = false;
    std::optional<InvestmentTradeRequest> lastTradeRequest_;
};

class InvestmentBuyTransactionVC : public InvestmentTransactionVC {
    Q_OBJECT
public:
    InvestmentBuyTransactionVC() : InvestmentTransactionVC(Side::Buy) {}
    static std::unique_ptr<InvestmentBuyTransactionVC> create() { return std::make_unique<InvestmentBuyTransactionVC>(); }
};

class InvestmentSellTransactionVC : public InvestmentTransactionVC {
    Q_OBJECT
public:
    InvestmentSellTransactionVC() : InvestmentTransactionVC(Side::Sell) {}
    static std::unique_ptr<InvestmentSellTransactionVC> create() { return std::make_unique<InvestmentSellTransactionVC>(); }
};
