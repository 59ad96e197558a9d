/*
 * Takes one amount from the user and hands it to the facade as the holding's cost basis. The base
 * sheet runs the flow: its Save calls validateFields(), then save(), then tellSucceeded().
 * Validation and saving both read costBasis(), which stays empty until typed_ is set by the
 * field's change callback or by setCostBasis().
 */
#include "app/accounts/investments/InvestmentHoldingSetCostBasisVC.h"

#include "app/toolkit/TLDelayedPerform.h"
#include "core/manager/TalloraManager.h"
#include "core/model/AppSettings.h"
#include "core/model/User.h"

#include <QPointer>

InvestmentHoldingSetCostBasisVC::InvestmentHoldingSetCostBasisVC(std::shared_ptr<InvestmentHolding> holding)
    : InvestmentHoldingSheetVC(QStringLiteral("InvestmentHoldingSetCostBasisVC"), std::move(holding))
{
    costField_ = makeAmountField(QStringLiteral("LBL_COST_BASIS"));
    bool pos = false;
    // POS style stays off when the facade, the user or the settings are absent, since pos keeps
    // its false.
    if (auto* facade = TalloraManager::sharedManager())
        if (auto user = facade->getUser(); user && user->appSettings())
            pos = user->appSettings()->usePOSInputStyle().toBool();
    if (pos)
        costField_->enablePOSStyle();
    else
        costField_->disablePOSStyle();
}

InvestmentHoldingSetCostBasisVC::~InvestmentHoldingSetCostBasisVC()
{
    // The field belongs to costField_ but also sits in the form area, so it leaves that view
    // before the member is destroyed.
    if (costField_ && costField_->superview())
        costField_->removeFromSuperview();
}

std::unique_ptr<InvestmentHoldingSetCostBasisVC> InvestmentHoldingSetCostBasisVC::createWithInvestmentHolding(
    const std::shared_ptr<InvestmentHolding>& holding)
{
    auto sheet = std::make_unique<InvestmentHoldingSetCostBasisVC>(holding);
    // The view is built after construction because viewDidLoad() calls the virtual fields() and
    // titleKey(), which a base constructor could not dispatch to this class.
    sheet->view();
    return sheet;
}

std::optional<double> InvestmentHoldingSetCostBasisVC::costBasis() const
{
    return typed_ ? costField_->fromAmount() : std::nullopt;
}

void InvestmentHoldingSetCostBasisVC::setCostBasis(std::optional<double> cost)
{
    costField_->setFromAmount(cost);
    typed_ = true;
}

void InvestmentHoldingSetCostBasisVC::fieldDidChanged(TransactionDataSelectorField* field)
{
    if (field == costField_.get())
        typed_ = true;
}

std::vector<TransactionDataSelectorField*> InvestmentHoldingSetCostBasisVC::validateFields()
{
    // Presence is tested, not size: an entered 0 passes, because the optional then holds 0.0.
    if (!costBasis())
        return {costField_.get()};
    return {};
}

void InvestmentHoldingSetCostBasisVC::viewDidAppear(bool animated)
{
    InvestmentHoldingSheetVC::viewDidAppear(animated);
    // The sheet may be closed and destroyed within the 0.1 s, so the callback checks a QPointer
    // instead of using this.
    QPointer<InvestmentHoldingSetCostBasisVC> self(this);
    TLDelayedPerform::perform(0.1, [self] {
        if (!self || !self->costField_)
            return;
        if (auto* w = self->view()->window())
            w->makeFirstResponder(self->costField_->fromAmountField());
    });
}

void InvestmentHoldingSetCostBasisVC::save()
{
    if (auto* facade = TalloraManager::sharedManager())
        facade->updateInvestmentHoldingSetCostBasis(investmentHolding(), costBasis());
}

void InvestmentHoldingSetCostBasisVC::tellSucceeded()
{
    if (delegate_)
        delegate_->investmentHoldingSetCostBasisVCSucceed(this);
}

void InvestmentHoldingSetCostBasisVC::tellCanceled()
{
    if (delegate_)
        delegate_->investmentHoldingSetCostBasisVCCanceled(this);
}
