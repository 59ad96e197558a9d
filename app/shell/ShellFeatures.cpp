/*
 * Decides whether a shell control may open its target, and what it says when it may not. A probe
 * stored for the feature answers first; without one, four features fall back on their own
 * registries and the others count as missing. Menus can ask by action name, which is mapped to a
 * feature, while applyTo sets a control directly. Answers are not cached, so a later registration
 * shows the next time someone asks.
 */
#include "app/shell/ShellFeatures.h"

#include "app/shell/ShellPeers.h"
#include "app/shell/SideBarForms.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/ui/Controls.h"

#include <QHash>

namespace {

QHash<int, ShellFeatures::Probe>& probes()
{
    static QHash<int, ShellFeatures::Probe> p;
    return p;
}

// The parts whose registries the shell holds itself.
bool shellRegistered(ShellFeature feature)
{
    switch (feature) {
    case ShellFeature::Export: return ExportAccountsViewController::hasFactory();
    case ShellFeature::Import: return ImportWizardSheetController::hasFactory();
    case ShellFeature::Preferences: return PreferencesWindow::isAvailable();
    // Budget forms share one registry keyed by name, so the form must be registered under exactly
    // this string.
    case ShellFeature::NewBudget: return SideBarForms::hasFactory(QStringLiteral("CreateBudgetController"));
    default: return false;
    }
}

} // namespace

void ShellFeatures::setProbe(ShellFeature feature, Probe probe)
{
    // An empty probe is never stored, because isAvailable calls what it finds untested and an
    // empty std::function throws. Passing one hands the feature back to shellRegistered.
    if (probe)
        probes().insert(int(feature), std::move(probe));
    else
        probes().remove(int(feature));
}

bool ShellFeatures::isAvailable(ShellFeature feature)
{
    const auto it = probes().constFind(int(feature));
    // A stored probe wins even when it answers false: Export is then missing although its factory
    // is registered.
    return it != probes().constEnd() ? it.value()() : shellRegistered(feature);
}

QString ShellFeatures::unavailableToolTip(ShellFeature feature)
{
    switch (feature) {
    case ShellFeature::IncomeForm: return LSTR(QStringLiteral("TOOLTIP_LATER_INCOME_FORM"));
    case ShellFeature::TransferForm: return LSTR(QStringLiteral("TOOLTIP_LATER_TRANSFER_FORM"));
    case ShellFeature::BalanceAdjustmentForm: return LSTR(QStringLiteral("TOOLTIP_LATER_ADJUST_BALANCE"));
    case ShellFeature::InvestmentTradeForms: return LSTR(QStringLiteral("TOOLTIP_LATER_INVESTMENT_TRADES"));
    case ShellFeature::Export: return LSTR(QStringLiteral("TOOLTIP_LATER_EXPORT"));
    case ShellFeature::Import: return LSTR(QStringLiteral("TOOLTIP_LATER_IMPORT"));
    case ShellFeature::Preferences: return LSTR(QStringLiteral("TOOLTIP_LATER_PREFERENCES"));
    case ShellFeature::NewBudget: return LSTR(QStringLiteral("TOOLTIP_LATER_NEW_BUDGET"));
    case ShellFeature::TransactionFilters: return LSTR(QStringLiteral("TOOLTIP_LATER_FILTERS"));
    case ShellFeature::ReconcilePanel: return LSTR(QStringLiteral("TOOLTIP_LATER_RECONCILE"));
    }
    return {};
}

std::optional<ShellFeature> ShellFeatures::featureOfAction(const QString& action)
{
    // Names match exactly, colon and case included: "import" finds nothing, "import:" gives
    // Import. TransactionFilters and ReconcilePanel have no action here, so their controls must
    // ask by feature.
    static const QHash<QString, ShellFeature> byAction = {
        {QStringLiteral("createIncomeTransaction:"), ShellFeature::IncomeForm},
        {QStringLiteral("tapCreateIncomeTransactionButton:"), ShellFeature::IncomeForm},
        {QStringLiteral("createTransferTransaction:"), ShellFeature::TransferForm},
        {QStringLiteral("tapCreateTransferTransactionButton:"), ShellFeature::TransferForm},
        {QStringLiteral("createAdjustBalanceTransaction:"), ShellFeature::BalanceAdjustmentForm},
        {QStringLiteral("tapCreateReconcileTransactionButton:"), ShellFeature::BalanceAdjustmentForm},
        {QStringLiteral("createInvestmentBuyTransaction:"), ShellFeature::InvestmentTradeForms},
        {QStringLiteral("createInvestmentSellTransaction:"), ShellFeature::InvestmentTradeForms},
        {QStringLiteral("tapExport:"), ShellFeature::Export},
        {QStringLiteral("import:"), ShellFeature::Import},
        {QStringLiteral("importClipboard:"), ShellFeature::Import},
        {QStringLiteral("openPreferences:"), ShellFeature::Preferences},
        {QStringLiteral("openCreateBudgetWizard:"), ShellFeature::NewBudget},
    };
    const auto it = byAction.constFind(action);
    if (it == byAction.constEnd())
        return std::nullopt;
    return it.value();
}

bool ShellFeatures::actionAvailable(const QString& action)
{
    const auto f = featureOfAction(action);
    // An unmapped action counts as available, so a new action that opens an optional part needs an
    // entry in featureOfAction to be disabled with it.
    return !f || isAvailable(*f);
}

void ShellFeatures::applyTo(platform::ui::Control* control, ShellFeature feature, const QString& ownToolTip)
{
    if (!control)
        return;
    // Read once, so that the enabled state and the tooltip come from the same answer. The control
    // is not watched afterwards; a later change reaches it when applyTo runs again.
    const bool on = isAvailable(feature);
    control->setEnabled(on);
    control->setToolTip(on ? ownToolTip : unavailableToolTip(feature));
}
