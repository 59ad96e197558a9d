#pragma once
// Which of the program's parts are there to open. Menu items, their Ctrl
// shortcuts, buttons and links that open a part built elsewhere (a form, a
// window, a panel) ask here, and are disabled while it is missing: a menu
// item greyed, a button disabled with a tooltip that says what it will do.
// Each answer follows the part's own registration (a form factory, a side-bar
// form, a section screen, a hook replaced), so a control enables itself as
// soon as its part registers, with no change here.
#include <QString>
#include <functional>
#include <optional>

namespace platform::ui {
class Control;
}

enum class ShellFeature {
    IncomeForm,
    TransferForm,
    BalanceAdjustmentForm,
    InvestmentTradeForms,
    Export,
    Import,
    Preferences,
    NewBudget,
    TransactionFilters,
    ReconcilePanel,
};

struct ShellFeatures {
    using Probe = std::function<bool()>;
    // The test of whether the feature is there, set by the module that owns
    // the registration it follows. A feature without one is missing.
    static void setProbe(ShellFeature feature, Probe probe);
    static bool isAvailable(ShellFeature feature);
    // What the missing feature's control will do, for its tooltip.
    static QString unavailableToolTip(ShellFeature feature);
    // The feature the menu or key action opens, if it opens one.
    static std::optional<ShellFeature> featureOfAction(const QString& action);
    // False when the action opens a feature that is missing.
    static bool actionAvailable(const QString& action);
    // Enables the control when the feature is there (with its own tooltip);
    // else disables it with the tooltip of the missing feature.
    static void applyTo(platform::ui::Control* control, ShellFeature feature, const QString& ownToolTip = {});
};
