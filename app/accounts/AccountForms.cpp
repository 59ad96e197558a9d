#include "app/accounts/AccountForms.h"

#include "app/accounts/AccountsHooks.h"
#include "app/accounts/TLAccountsChooser.h"
#include "app/accounts/TLAccountGroupEditViewController.h"
#include "app/accounts/TLAccountsViewController.h"
#include "app/shell/SideBarForms.h"
#include "app/toolkit/ApplicationHost.h"
#include "app/toolkit/TLModalWindowController.h"
#include "app/transactions/forms/TransactionFormHooks.h"
#include "app/transactions/forms/TransactionWindows.h"
#include "core/foundation/Logging.h"
#include "core/model/Account.h"
#include "core/model/Transaction.h"
#include "platform/ui/Window.h"

namespace {

// One open group sheet: it owns the sheet and its window and goes when the
// sheet closes; the sheet's view going away tells the opener.
class GroupSheetRun : public QObject, public TLWindowCloseControllerDelegate, public TLModalWindowControllerDelegate {
public:
    explicit GroupSheetRun(platform::ui::Window* parent)
    {
        m_sheet = std::make_unique<TLAccountGroupEditViewController>();
        m_sheet->setDelegate(this);
        m_sheet->setIsEdit(false);
        m_window = TLModalWindowController::createWithViewController(m_sheet.get());
        m_window->setDelegate(this);
        m_sheet->setParentWindowController(m_window.get());
        m_sheet->view();
        AccountsHooks::shared().runSheet(m_window.get(), parent);
    }
    QWidget* widget() const { return m_sheet->view(); }
    void closeAlert(TLModalWindowController* controller) override
    {
        if (controller)
            controller->stopModal();
        deleteLater();
    }
    // Closed by the window itself (not by the sheet's buttons).
    void windowWillClose(platform::ui::Window*, TLModalWindowController*) override { deleteLater(); }

private:
    std::unique_ptr<TLAccountGroupEditViewController> m_sheet;
    std::unique_ptr<TLModalWindowController> m_window;
};

} // namespace

void AccountForms::registerForms()
{
    // The account field of every form picks in the grouped list of accounts.
    TLAccountsChooser::registerAsAccountChooser();
    SideBarForms::registerFactory(QStringLiteral("TLAccountGroupEditViewController"), [](QWidget* parent) -> QWidget* {
        auto* run = new GroupSheetRun(platform::ui::Window::windowForWidget(parent));
        return run->widget();
    });
    AccountsHooks::shared().openAccountEditor = [](const std::shared_ptr<TLAccount>& account, platform::ui::Window* window) {
        SideBarForms::create(QStringLiteral("CreateAccountWizardViewController"), window ? window->widget() : nullptr,
                             std::static_pointer_cast<Object>(account));
    };
    // The screen's new, edit and duplicate commands open the transaction window.
    AccountsHooks::shared().openTransactionForm = [](const TransactionFormRequest& r) {
        using Purpose = TransactionFormRequest::Purpose;
        switch (r.purpose) {
        case Purpose::Create:
            TransactionWindows::openNew(r.window, r.account, int(r.type));
            return;
        case Purpose::Edit:
            TransactionWindows::openEdit(r.window, r.transaction, r.budget);
            return;
        case Purpose::Duplicate:
            TransactionWindows::openDuplicate(r.window, r.transaction, r.budget);
            return;
        case Purpose::Refund:
            TransactionWindows::openRefund(r.window, r.account, r.transaction);
            return;
        case Purpose::RefundFromIncome:
            TransactionWindows::openRefundFromIncome(r.window, r.transaction);
            return;
        }
    };
    // Several expenses or incomes selected in a list change in one form.
    AccountsHooks::shared().openMultiEdit = [](const std::vector<std::shared_ptr<Transaction>>& list, TransactionFormType type,
                                               platform::ui::Window* window) {
        return TransactionWindows::openMultiEdit(window, list, int(type)) != nullptr;
    };
    // A refund made from an income opens where the accounts screen lists it.
    TransactionFormHooks::setTransactionEditor([](const std::shared_ptr<Transaction>& t) {
        ApplicationHost* host = ApplicationHost::shared();
        if (auto* accounts = host ? dynamic_cast<TLAccountsViewController*>(host->accountScreenInUse()) : nullptr; accounts && t)
            accounts->showTransactionEditDialog(t);
        else
            logMessage("General", LogLevel::Info, "Accounts: no accounts screen to show the transaction on");
    });
    // A row's receipts open in the preview window (a transaction without any asks nothing).
    AccountsHooks::shared().viewTransactionImages = [](const std::shared_ptr<Transaction>& t, int imageNum) {
        if (t && !t->isDeleted() && !t->sortedImagesArray().empty())
            TransactionFormHooks::toggleReceiptPreview(nullptr, t, imageNum);
    };
}
