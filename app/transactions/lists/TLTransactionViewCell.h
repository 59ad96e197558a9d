#pragma once
// The expandable transaction row views of the grouped lists.
//
// TLTransactionViewCell: the base of every expandable transaction cell — the
// row it shows (a stored transaction or a report snapshot), its table row,
// its delegate, five detail labels with icons, and the closed and open
// heights. TLTransactionListTableViewCell: the cell of the grouped lists —
// amount, running balance, coloured side line and category icon, status
// flag, attachment counter, "new" marker, detail rows and row buttons.
//
// The cell's views are laid out from the top (the cell is flipped): the
// 45-point band that always shows, then the detail part that shows only
// while the row is open.
#include "app/toolkit/TLImageButton.h"
#include "app/toolkit/TLTableViewCell.h"
#include "app/transactions/lists/TransactionListRow.h"

#include <QPointer>
#include <array>

class Budget;
class TLTransactionViewCell;

// What a cell's buttons ask of the list that owns it; a list answers the
// ones it offers.
class TLTransactionViewCellDelegate {
public:
    virtual ~TLTransactionViewCellDelegate() = default;
    virtual void transactionViewCellOnStatus(TLTransactionViewCell*) {}
    virtual void transactionViewCellOnImages(TLTransactionViewCell*) {}
    virtual void transactionViewCellOnOptions(TLTransactionViewCell*, View* sender) { (void)sender; }
    virtual void transactionViewCellOnDuplicate(TLTransactionViewCell*) {}
    virtual void transactionViewCellOnEdit(TLTransactionViewCell*) {}
    virtual void transactionViewCellOnDelete(TLTransactionViewCell*, const std::shared_ptr<Transaction>&) {}
    virtual void transactionViewCellOnHide(TLTransactionViewCell*) {}
};

class TLTransactionViewCell : public TLBaseTableViewCell {
    Q_OBJECT
public:
    static constexpr int closedHeight = 45;
    static constexpr int openHeight = 150;

    explicit TLTransactionViewCell(const Rect& frame = {0, 0, 600, closedHeight});
    ~TLTransactionViewCell() override;

    // The five detail rows; 1 always holds the date.
    TextField* detailLabel(int i) const { return m_detailLabels[size_t(i)]; }
    ImageView* detailLabelIcon(int i) const { return m_detailIcons[size_t(i)]; }
    View* detailView() const { return m_detailView; }

    const TransactionListRow& transactionRow() const { return m_row; }
    void setTransactionRow(const TransactionListRow& row) { m_row = row; }
    std::shared_ptr<Transaction> transaction() const { return storedTransactionOf(m_row); }
    long row() const { return m_rowNumber; }
    void setRow(long r) { m_rowNumber = r; }
    TLTransactionViewCellDelegate* delegate() const { return m_delegate; }
    void setDelegate(TLTransactionViewCellDelegate* d) { m_delegate = d; }

    virtual void commonInit() {}
    virtual void setTranslatedText() {}
    virtual void fillAllData() {}
    // Open while the table gives the row the open height.
    bool isOpen() const;

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;

    std::array<TextField*, 5> m_detailLabels{};
    std::array<ImageView*, 5> m_detailIcons{};
    View* m_detailView = nullptr;

private:
    TransactionListRow m_row;
    long m_rowNumber = -1;
    TLTransactionViewCellDelegate* m_delegate = nullptr;
};

class TLTransactionListTableViewCell : public TLTransactionViewCell {
    Q_OBJECT
public:
    static QColor greenColor() { return QColor(106, 196, 101); }
    static QColor redColor() { return QColor(243, 135, 113); }

    explicit TLTransactionListTableViewCell(const Rect& frame = {0, 0, 600, closedHeight});

    Button* statusButton() const { return m_statusButton; }
    TLImageButton* imageButton() const { return m_imageButton; }
    TLImageButton* optionButton() const { return m_optionButton; }
    TLImageButton* editButton() const { return m_editButton; }
    TLImageButton* deleteButton() const { return m_deleteButton; }
    TLImageButton* duplicateButton() const { return m_duplicateButton; }
    ImageView* expenseImageView() const { return m_expenseImageView; }
    ImageView* categoryIcon() const { return m_categoryIcon; }
    ImageView* categoryFrame() const { return m_categoryFrame; }
    TextField* amountView() const { return m_amountView; }
    TextField* runningBalanceView() const { return m_runningBalanceView; }
    TextField* markNewLabel() const { return m_markNewLabel; }
    // "payee · category" after the date, cut short before the balance.
    TextField* summaryLabel() const { return m_summaryLabel; }
    // The colour the side line and the category tint were given (invalid: none).
    QColor sideLineColor() const { return m_sideLine; }
    QColor categoryTint() const { return m_tint; }
    QString categoryFrameName() const { return m_frameName; }
    QString statusImageName() const { return m_statusImageName; }

    const std::shared_ptr<Budget>& budget() const { return m_budget; }
    void setBudget(const std::shared_ptr<Budget>& b) { m_budget = b; }
    bool useManualResizing() const { return m_useManualResizing; }
    void setUseManualResizing(bool m) { m_useManualResizing = m; }

    void commonInit() override;
    void setTranslatedText() override;
    void fillAllData() override;
    // Fonts and vertical places of the amount and the balance.
    void updateLabels();
    // The amount's text struck through (a voided cheque), on the view that shows it.
    static void strikeThrough(TextField* label, bool on);

    // The button actions.
    void doStatus();
    void doShowImages();
    void doOptions();
    void doDuplicate();
    void doEdit();
    void doDelete();

    void setFrame(const Rect& frame) override;

private:
    void fillInvestment(const TransactionRowReader& row);
    void colourBy(const QColor& line, const QColor& tint, const QString& frameName);
    void layOut();
    // The summary's place: after the date's text, up to the balance.
    void placeSummary();

    Button* m_statusButton = nullptr;
    TLImageButton* m_imageButton = nullptr;
    TLImageButton* m_optionButton = nullptr;
    TLImageButton* m_editButton = nullptr;
    TLImageButton* m_deleteButton = nullptr;
    TLImageButton* m_duplicateButton = nullptr;
    ImageView* m_expenseImageView = nullptr;
    ImageView* m_categoryIcon = nullptr;
    ImageView* m_categoryFrame = nullptr;
    TextField* m_amountView = nullptr;
    TextField* m_runningBalanceView = nullptr;
    TextField* m_markNewLabel = nullptr;
    TextField* m_summaryLabel = nullptr;
    std::shared_ptr<Budget> m_budget;
    bool m_useManualResizing = false;
    QColor m_sideLine, m_tint;
    QString m_frameName, m_statusImageName;
};
