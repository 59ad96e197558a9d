// The online-bank status of the shown account: the subtitle with the last
// download and the last error, the add button turned into a refresh button
// that spins while the account downloads, the loading notice over an empty
// list, and the report of a refresh error.
#include "app/accounts/TLAccountsViewController.h"

#include "core/foundation/DateExt.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/LinkedEntities.h"

#include <algorithm>

// An error on the link itself wins, and the login's refresh error is used only when the link has
// none. The result is empty with no account, no link, no login or no error. The subtitle and its
// double-click both read the error here, so they agree on which one is shown.
OptionalError TLAccountsViewController::onlineError() const
{
    if (!m_selectedAccount || !m_selectedAccount->onlineBankAccount())
        return std::nullopt;
    auto link = m_selectedAccount->onlineBankAccount();
    if (link->lastFetchError())
        return link->lastFetchError();
    if (auto login = link->onlineUser())
        return login->lastRefreshError();
    return std::nullopt;
}

void TLAccountsViewController::updateAddEntityButton()
{
    if (!addNewEntity())
        return;
    if (!m_selectedAccount || !m_selectedAccount->isOnlineAccount()) {
        // Clears a spinner and notice left by an online account shown before. Stopping leaves the
        // title alone for an account that is not online, so the "+" set next stays.
        stopOnlineSyncButtonAnimation(false);
        addNewEntity()->setTitle(QStringLiteral("+"));
        addNewEntity()->setImage(QImage());
        return;
    }
    // The arrow is set before the sync check because starting the animation blanks the title
    // again.
    addNewEntity()->setTitle(QStringLiteral("\u21bb"));
    hideHelp();
    if (m_selectedAccount->isSyncing())
        startOnlineSyncButtonAnimation();
    else
        stopOnlineSyncButtonAnimation(false);
}

void TLAccountsViewController::startOnlineSyncButtonAnimation()
{
    // The flag is set even when there is no button to spin, and the loading notice below is then
    // still tried.
    m_spinning = true;
    if (TLImageButton* button = addNewEntity()) {
        // The refresh arrow gives way to a turning spinner in its place.
        if (!m_refreshSpinner) {
            // The spinner is a centred square of at most 16 points. A 40 by 24 button gives side
            // 16 at (12, 4); a 30 by 12 button gives side 12 at (9, 0).
            const double side = std::min(16.0, std::min(button->width(), button->height()));
            m_refreshSpinner = new ProgressIndicator({(button->width() - side) / 2, (button->height() - side) / 2, side, side});
            // The frame is computed only once, when the spinner is first made, so the four
            // flexible margins are what keep it centred when the button changes size.
            m_refreshSpinner->setAutoresizingMask(View::MinXMargin | View::MaxXMargin | View::MinYMargin | View::MaxYMargin);
            m_refreshSpinner->setColor(QColor(40, 110, 210));
            // Clicks go to the button under it.
            m_refreshSpinner->setAttribute(Qt::WA_TransparentForMouseEvents);
            button->addSubview(m_refreshSpinner);
        }
        button->setTitle(QString());
        m_refreshSpinner->setHidden(false);
        m_refreshSpinner->startAnimation();
    }
    showLoadingNotice();
}

// The argument is ignored: true and false stop the animation alike. Calling this when nothing
// spins is harmless, since the spinner is made only on the first start.
void TLAccountsViewController::stopOnlineSyncButtonAnimation(bool)
{
    m_spinning = false;
    if (m_refreshSpinner) {
        m_refreshSpinner->stopAnimation();
        m_refreshSpinner->setHidden(true);
    }
    if (TLImageButton* button = addNewEntity(); button && m_selectedAccount && m_selectedAccount->isOnlineAccount())
        button->setTitle(QStringLiteral("\u21bb"));
    hideLoadingNotice();
}

void TLAccountsViewController::showLoadingNotice()
{
    if (!m_loadingNotice || !m_selectedAccount || TLBaseTransactionTableViewController::accountHasTransactions(m_selectedAccount))
        return;
    View* frame = mainFrame();
    // The frame is copied at each showing, so the notice takes the main frame's size of that
    // moment.
    m_loadingNotice->setFrame(frame->frame());
    if (m_loadingNotice->superview() != view())
        view()->addSubview(m_loadingNotice);
    m_loadingNotice->setHidden(false);
    m_progress->startAnimation();
}

void TLAccountsViewController::hideLoadingNotice()
{
    if (!m_loadingNotice)
        return;
    // m_progress is used under the check of m_loadingNotice alone, so the two must be created
    // together.
    m_progress->stopAnimation();
    m_loadingNotice->setHidden(true);
}

bool TLAccountsViewController::isLoadingNoticeShown() const
{
    // A notice that was built but never put in a view counts as not shown.
    return m_loadingNotice && m_loadingNotice->superview() && !m_loadingNotice->hidden();
}

void TLAccountsViewController::tapRefreshOnlineBankTransactions()
{
    // The spinner is not started here; updateAddEntityButton() sets it from the account's
    // isSyncing().
    if (m_selectedAccount)
        AccountsHooks::shared().refreshOnlineBankAccount(m_selectedAccount);
}

void TLAccountsViewController::updateOnlineBankAccountSyncDateLabel()
{
    if (!subTitleHeader())
        return;
    // The subtitle shows exactly for an online account.
    const bool online = m_selectedAccount && m_selectedAccount->isOnlineAccount() && m_selectedAccount->onlineBankAccount();
    // The title moves up to make room for it.
    topBar()->setSubTitleShow(online);
    if (!online) {
        // Text and tooltip are both emptied, so nothing of the previously shown account remains.
        subTitleHeader()->setStringValue(QString());
        subTitleHeader()->setToolTip(QString());
        return;
    }
    auto link = m_selectedAccount->onlineBankAccount();
    const OptionalDate last = link->lastSuccessFetchDate();
    // This text stays when no download has ever succeeded.
    QString when = LSTR(QStringLiteral("BTN_NONE"));
    if (last)
        when = stringValue(*last);
    QString text = fillPlaceholders(QStringLiteral("%@ %@"), {LSTR(QStringLiteral("LBL_LAST_UPDATE_A")) + QStringLiteral(": "), when});
    // The error follows the date on the same line: description "Timeout" with code 7 appends the
    // localized label, then ": Timeout (7)".
    if (const OptionalError error = onlineError())
        text += fillPlaceholders(QStringLiteral(" %@: %@ (%@)"),
                                 {LSTR(QStringLiteral("LBL_CALC_ERROR")), error->localizedDescription(), QString::number(error->code)});
    subTitleHeader()->setStringValue(text);
    subTitleHeader()->setToolTip(text);
}

void TLAccountsViewController::onSubTitleHeaderDoubleClick()
{
    const OptionalError error = onlineError();
    if (!error || !m_selectedAccount)
        return;
    AccountsAlert alert;
    alert.messageKey = QStringLiteral("LBL_CALC_ERROR");
    alert.message = fillPlaceholders(QStringLiteral("%@: %@ (%@)"),
                                     {LSTR(QStringLiteral("LBL_CALC_ERROR")), error->localizedDescription(), QString::number(error->code)});
    alert.cancelKey = QStringLiteral("BTN_CANCEL");
    alert.otherKeys = {QStringLiteral("BTN_CONTACT_US")};
    // The answer arrives through a callback, so error and account are captured by value. The
    // report then concerns the account that was asked about, even if another is selected by then,
    // and the callback does not need this controller.
    const Error e = *error;
    auto account = m_selectedAccount;
    AccountsAlerts::show(alert, [e, account](long index) {
        if (index != 1)
            return;
        OnlineBankErrorReport report;
        // The underlying error of a wrapped refresh error is the one reported.
        const QVariant wrapped = e.userInfo.value(QStringLiteral("OnlineBankRefreshErrorOtherOriginalErrorKey"));
        // Without a wrapped error in the user info, the outer code is reported. An outer code 5
        // wrapping code 12 reports 12, although the alert showed 5.
        report.code = wrapped.canConvert<Error>() ? wrapped.value<Error>().code : e.code;
        // The link is read at answer time and each step may be null; the report then goes out with
        // those fields left at their defaults.
        auto link = account->onlineBankAccount();
        auto login = link ? link->onlineUser() : nullptr;
        auto bank = login ? login->onlineBank() : nullptr;
        if (bank) {
            report.serviceId = bank->serviceId();
            report.bankId = bank->bankId();
        }
        if (login)
            report.refreshItemId = login->userId();
        if (link)
            report.accountId = link->accountId();
        report.reportedFrom = QStringLiteral("refresh, topbar");
        AccountsHooks::shared().reportOnlineBankError(report);
    });
}
