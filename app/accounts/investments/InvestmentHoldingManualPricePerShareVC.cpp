/*
 * Lets the user enter a price per share for a holding by hand, with the date it applies to. The
 * constructor prepares both fields, validateFields lists those that still block saving, save hands
 * the values to the facade, and the tell methods report the outcome to the delegate. save doesn't
 * validate, so it should run only after validateFields has come back empty.
 */
#include "app/accounts/investments/InvestmentHoldingManualPricePerShareVC.h"

#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"

InvestmentHoldingManualPricePerShareVC::InvestmentHoldingManualPricePerShareVC(std::shared_ptr<InvestmentHolding> holding)
    : InvestmentHoldingSheetVC(QStringLiteral("InvestmentHoldingManualPricePerShareVC"), std::move(holding))
{
    dateField_ = TransactionDataSelectorField::createWithViewController<TransactionDateField>(this, this);
    dateField_->setTitle(LSTR(QStringLiteral("LBL_DATE")));
    dateField_->setShowReceiveSection(false);
    dateField_->setShowTime(false);
    dateField_->setShowDate(true);
    // The date starts at the present moment, while the price below starts empty, so usually just
    // the price has to be typed.
    dateField_->setDate(Date::now());
    priceField_ = makeAmountField(QStringLiteral("LBL_PRICE_PER_SHARE"));
    priceField_->setIsCurrencyEnabled(false);
    // Typed as the amount boxes are (point of sale per the user's setting),
    // to eight places in the classic style.
    priceField_->setTrimZeros(true);
    priceField_->setClassicFractionDigitsCount(8);
    priceField_->makeEmpty();
}

InvestmentHoldingManualPricePerShareVC::~InvestmentHoldingManualPricePerShareVC()
{
    // The destructor's body runs before the members are destroyed, so the fields are still alive
    // here and leave their superviews first. Null fields and fields never placed in a view are
    // skipped.
    for (TransactionDataSelectorField* f : fields())
        if (f && f->superview())
            f->removeFromSuperview();
}

std::unique_ptr<InvestmentHoldingManualPricePerShareVC> InvestmentHoldingManualPricePerShareVC::createWithInvestmentHolding(
    const std::shared_ptr<InvestmentHolding>& holding)
{
    auto sheet = std::make_unique<InvestmentHoldingManualPricePerShareVC>(holding);
    // Called for its effect, with the result unused: the view is requested before the caller gets
    // the sheet.
    sheet->view();
    return sheet;
}

Date InvestmentHoldingManualPricePerShareVC::date() const { return dateField_->date(); }
void InvestmentHoldingManualPricePerShareVC::setDate(const Date& d) { dateField_->setDate(d); }
// May be empty as well as a number, so callers have to handle both.
std::optional<double> InvestmentHoldingManualPricePerShareVC::pricePerShare() const { return priceField_->fromAmount(); }
void InvestmentHoldingManualPricePerShareVC::setPricePerShare(std::optional<double> price) { priceField_->setFromAmount(price); }

std::vector<TransactionDataSelectorField*> InvestmentHoldingManualPricePerShareVC::validateFields()
{
    // Collects every invalid field instead of stopping at the first, date before price. An empty
    // result means both values can be saved.
    std::vector<TransactionDataSelectorField*> invalid;
    if (!dateField_->isValid())
        invalid.push_back(dateField_.get());
    // The emptied field reads 0: a price has to be typed, and above 0.
    const auto price = pricePerShare();
    // Written as not above 0 so that NaN is refused too; a test for <= 0 would let it through. 0
    // and -5 fail, 0.00000001 passes.
    if (!price || !(*price > 0))
        invalid.push_back(priceField_.get());
    return invalid;
}

void InvestmentHoldingManualPricePerShareVC::save()
{
    // Without a facade nothing is stored, and save returns nothing that would show it.
    if (auto* facade = TalloraManager::sharedManager())
        facade->updateInvestmentHoldingAddManualPricePerShare(investmentHolding(), pricePerShare(), date());
}

void InvestmentHoldingManualPricePerShareVC::tellSucceeded()
{
    // The delegate is optional; with none set, the outcome is simply not reported.
    if (delegate_)
        delegate_->investmentHoldingPricePerShareSucceed(this);
}

void InvestmentHoldingManualPricePerShareVC::tellCanceled()
{
    if (delegate_)
        delegate_->investmentHoldingPricePerShareCanceled(this);
}
