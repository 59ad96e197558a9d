/*
 * Builds and runs a small form sheet whose fields, title and save step come from the subclass.
 * Loading the view places the subclass's fields top down in the form area and links their tab
 * order. Save and Cancel, by button or key, meet in tapDone() and tapCancel(), which tell the
 * subclass and then close. The closed_ flag is shared by both, so a sheet ends once, either saved
 * or cancelled.
 */
#include "app/accounts/investments/InvestmentHoldingSheetVC.h"

#include "app/toolkit/SheetKeys.h"
#include "core/model/DataValidatorHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/InvestmentEntities.h"
#include "core/model/Account.h"

using namespace platform::ui;

namespace {
constexpr double kWidth = 460;
constexpr double kHeight = 425 + 100;
} // namespace

InvestmentHoldingSheetVC::InvestmentHoldingSheetVC(const QString& nibName, std::shared_ptr<InvestmentHolding> holding)
    : TLViewController(nibName), holding_(std::move(holding))
{
}

View* InvestmentHoldingSheetVC::buildView()
{
    auto* root = new TLView({0, 0, kWidth, kHeight});
    root->setBackgroundColor(QColor(246, 247, 249));
    title_ = TextField::label(QString(), {20, kHeight - 40, kWidth - 40, 22});
    title_->setFont(systemFont(14, true));
    title_->setAlignment(Qt::AlignCenter);
    root->addSubview(title_);
    // The area is 425 - 6 = 419 high and spans y 56 to 475, between the buttons, which end at 44,
    // and the title, which starts at 485.
    auto* area = new TLView({0, 56, kWidth, kFormAreaHeight - 6});
    area->setFlipped(false);
    formArea_ = area;
    root->addSubview(area);
    cancel_ = new Button({kWidth - 220, 14, 96, 30});
    cancel_->setHandler([this](Control*) { tapCancel(); });
    root->addSubview(cancel_);
    done_ = new Button({kWidth - 116, 14, 96, 30});
    done_->setKeyEquivalent(QStringLiteral("\r"));
    done_->setHandler([this](Control*) { tapDone(); });
    root->addSubview(done_);
    return root;
}

void InvestmentHoldingSheetVC::viewDidLoad()
{
    TLViewController::viewDidLoad();
    title_->setStringValue(LSTR(titleKey()));
    cancel_->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
    done_->setTitle(LSTR(QStringLiteral("BTN_SAVE")));
    for (TransactionDataSelectorField* f : fields())
        formArea_->addSubview(f);
    updateFieldsLayout();
    if (View* first = TransactionDataSelectorField::chainTabOrder(fields()))
        setInitialFirstResponder(first);
}

void InvestmentHoldingSheetVC::updateFieldsLayout()
{
    // The area is not flipped, so y starts at its top edge and falls by each field's height: with
    // 419 and two fields of 50, they sit at 369 and 319. A field with no expected height keeps its
    // present one.
    double y = formArea_->height();
    for (TransactionDataSelectorField* f : fields()) {
        const double h = f->expectedHeight() > 0 ? f->expectedHeight() : f->height();
        y -= h;
        f->setFrame({0, y, formArea_->width() - 15, h});
    }
}

std::unique_ptr<TransactionAmountField> InvestmentHoldingSheetVC::makeAmountField(const QString& key)
{
    auto f = TransactionDataSelectorField::createWithViewController<TransactionAmountField>(this, this);
    f->setTitle(LSTR(key));
    f->setPlaceholder(LSTR(key));
    // Subclass constructors call this, so it relies on holding_ alone and not on the view. Without
    // a holding or an account the currency is empty.
    auto account = holding_ ? holding_->investmentAccount<InvestmentAccount>() : nullptr;
    const QString currency = account ? account->currencyName() : QString();
    f->setIsConversionAllowed(false);
    f->setFromCurrency(currency);
    f->setToCurrency(currency);
    f->setIsCurrencyBtnActive(false);
    return f;
}

void InvestmentHoldingSheetVC::tapDone()
{
    if (closed_)
        return;
    const auto invalid = validateFields();
    if (!invalid.empty()) {
        DataValidatorHelper::highlightInvalidDataViewArray(invalid);
        return;
    }
    // Saving comes before the delegate call, so the delegate hears of success after save() has
    // returned. A refused form returned above with closed_ still false, so the user can correct it
    // and press Save again.
    save();
    tellSucceeded();
    close();
}

void InvestmentHoldingSheetVC::tapCancel()
{
    if (closed_)
        return;
    tellCanceled();
    close();
}

void InvestmentHoldingSheetVC::close()
{
    // Set before the animated dismissal, so that a second press while the sheet is leaving does
    // not save or notify again.
    closed_ = true;
    dismissAnimated(true);
}

bool InvestmentHoldingSheetVC::processKeyPressing(QKeyEvent* event)
{
    return answerSheetKey(event, [this] { tapCancel(); }, [this] { tapDone(); });
}
