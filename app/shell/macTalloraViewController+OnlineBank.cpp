// Refreshing an online account from the interface, each outcome turned into
// the right screen or alert, and the problem reports sent to support by mail.
#include "app/shell/ShellFacade.h"
#include "app/shell/ShellServices.h"
#include "app/shell/macTalloraViewController.h"
#include "core/foundation/DateExt.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/model/Account.h"
#include "core/model/LinkedEntities.h"
#include "core/model/OnlineBankCodes.h"
#include "core/model/User.h"
#include "core/online/OnlineBankService.h"
#include "core/online/yodlee/YodleeBankService.h"
#include "core/online/saltedge/SaltEdgeBankService.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/MainThread.h"

#include <QTimer>

namespace {

// Provider identifiers as the banks store them.
const QString kSaltEdgeServiceId = SaltEdgeBankService::serviceIdentifier();

// The chain from an account down to its bank. Each link is reached through the one before, so once
// one is null all those after it are null too.
struct OnlineParts {
    std::shared_ptr<TLAccount> account;
    std::shared_ptr<OnlineBankAccount> onlineAccount;
    std::shared_ptr<OnlineBankUser> bankUser;
    std::shared_ptr<OnlineBank> bank;
};

// Walks the chain from a generic object. A null object, or one that is not a TLAccount, fails the
// cast and gives four null pointers, so callers test the link they need instead of checking the
// type themselves.
OnlineParts partsOf(const ObjectPtr& object)
{
    OnlineParts p;
    p.account = std::dynamic_pointer_cast<TLAccount>(object);
    p.onlineAccount = p.account ? p.account->onlineBankAccount() : nullptr;
    p.bankUser = p.onlineAccount ? p.onlineAccount->onlineUser() : nullptr;
    p.bank = p.bankUser ? p.bankUser->onlineBank() : nullptr;
    return p;
}

// A missing value becomes an empty string, so an absent id leaves a blank field in a report rather
// than stopping it.
QString text(const std::optional<QString>& v)
{
    return v.value_or(QString());
}

// A two-way choice for the report builders: whatever does not match this id, an empty string
// included, gets the Yodlee wording there.
bool isSaltEdge(const QString& serviceId)
{
    return serviceId == kSaltEdgeServiceId;
}

} // namespace

// Tries the cases in order and stops at the first that fits: a connect screen already open for
// this bank user, a login that is not active, a login that needs the user's input, and only then a
// plain refresh through the facade. An account without a bank user skips the first three and goes
// straight to the facade.
void macTalloraViewController::refreshOnlineBankAccount(const ObjectPtr& account)
{
    const OnlineParts p = partsOf(account);
    OnlineBankConnectScreens* connect = OnlineBankConnectScreens::shared();
    if (p.bankUser) {
        // Comes before the status checks so that a second press on refresh brings back the screen
        // in progress instead of asking for another one.
        if (TLViewController* open = connect->getOnlineBankConnectVCForBankUser(p.bankUser)) {
            connect->presentOnlineBankConnectVC(open, content_.get());
            return;
        }
        if (p.bankUser->status() != OnlineBankUserStatus::Active) {
            connect->presentOnlineBankConnectVC(connect->getOrCreateOnlineBankConnectVCForBankUserReconnect(p.bankUser), content_.get());
            return;
        }
        if (p.bankUser->fetchRequareUserInteraction()) {
            connect->presentOnlineBankConnectVC(connect->getOrCreateOnlineBankConnectVCForAccountRefresh(account), content_.get());
            return;
        }
    }
    // The answer can arrive after this controller is gone. The lambda holds only a weak pointer to
    // alive_, which the destructor resets, and it must be tested before any use of this. The
    // account is captured by value and so stays alive until then.
    std::weak_ptr<bool> alive = alive_;
    ShellFacade::shared()->refreshOnlineBankAccount(account, [this, alive, account](const Error& e) {
        if (!alive.expired())
            handleRefreshError(account, e);
    });
}

// Maps the refresh error code to what the user sees. Codes 0 and 5 open a connect screen, 2 tells
// when the next refresh is possible, 3 and 4 end without a message, and the rest go on to look at
// the underlying error.
void macTalloraViewController::handleRefreshError(const ObjectPtr& account, const Error& error)
{
    const OnlineParts p = partsOf(account);
    OnlineBankConnectScreens* connect = OnlineBankConnectScreens::shared();
    switch (error.code) {
    case 0:
        connect->presentOnlineBankConnectVC(connect->getOrCreateOnlineBankConnectVCForAccountRefresh(account), content_.get());
        return;
    // Leads to the same reconnect screen that refreshOnlineBankAccount opens for a login that is
    // not active.
    case 5:
        connect->presentOnlineBankConnectVC(connect->getOrCreateOnlineBankConnectVCForBankUserReconnect(p.bankUser), content_.get());
        return;
    case 2: {
        const QVariant next = error.userInfo.value(kOnlineBankNextRefreshDateKey);
        // If the error carries no usable date, the alert is still shown, with an empty string in
        // place of the time.
        const QString when = next.canConvert<Date>() ? stringTimeValue(next.value<Date>()) : QString();
        AlertViewHelper::showAlertViewWithMessage(fillPlaceholders(LSTR(QStringLiteral("ALERT_NEXT_ONLINE_ACCOUNT_REFRESH_POSSIBLE_AT")), {when}),
                                                  LSTR(QStringLiteral("BTN_DISMISS")));
        return;
    }
    case 3:
    case 4:
        return;
    default:
        break;
    }
    // The provider's own error behind the refresh error: reportable ones
    // (Yodlee server errors its service declares so) offer a mail to support.
    const QVariant cause = error.userInfo.value(kOnlineBankOriginalErrorKey);
    // The cause may be a map with "domain" and "code" or a bare number. A bare number converts to
    // an empty map, which leaves the domain empty.
    const QVariantMap causeMap = cause.toMap();
    const QString causeDomain = causeMap.value(QStringLiteral("domain")).toString();
    // With a map holding code 12 this gives 12, and a bare 12 also gives 12 through the second
    // branch. A cause that is absent or not numeric gives 0.
    const qint64 causeCode = causeMap.contains(QStringLiteral("code")) ? causeMap.value(QStringLiteral("code")).toLongLong()
                                                                       : cause.toLongLong();
    OnlineBankServicePtr service = p.bankUser ? OnlineBankServicesFactory::serviceByBankUser(p.bankUser) : nullptr;
    // The null test has to stay first, since there is no service without a bank user. All the
    // conditions must hold, otherwise the plain alert at the end is shown.
    if (service && causeDomain == YIServerErrorDomain && service->serviceId() == YodleeBankService::classServiceId() &&
        service->isErrorCodeCanBeReported(causeCode)) {
        // The provider's item of the login: the bank user's id (the
        // connection's own key can be a secret and never goes into a mail).
        const QString itemId = p.bankUser ? text(p.bankUser->userId()) : QString();
        const QString serviceId = service->serviceId();
        const QString bankServiceId = p.bank ? text(p.bank->serviceId()) : QString();
        // The consumer id is looked up with the service id stored on the bank, while the mail's
        // wording is chosen by the id that the service object reports.
        const QString customerId = ShellFacade::shared()->getOBServiceConsumerId(p.account ? ObjectPtr(p.account->user()) : nullptr, bankServiceId);
        const QString accountId = p.onlineAccount ? text(p.onlineAccount->accountId()) : QString();
        const QString bankId = p.bank ? text(p.bank->bankId()) : QString();
        std::weak_ptr<bool> alive = alive_;
        // The user is shown the refresh error's code, whereas the mail carries causeCode, the
        // provider's. With refresh code 9 and cause 12, the alert says 9 and the mail says 12.
        const QString message = fillPlaceholders(LSTR(QStringLiteral("LBL_CANT_PROCESS_YOUR_ACCOUNT_DUE_TO_ERROR")), {QString::number(error.code)});
        // Captures by value, because the alert's button can be pressed long after this method and
        // its locals are gone. The inner alive test covers the time the alert stays open.
        platform::performOnMainThread([=, this] {
            TLAlertView::showWithTitle(QString(), message, LSTR(QStringLiteral("BTN_DISMISS")), LSTR(QStringLiteral("BTN_REPORT_A_PROBLEM")), [=, this] {
                if (!alive.expired())
                    reportOBErrorWithCode(causeCode, serviceId, customerId, itemId, accountId, bankId, QStringLiteral("refresh"));
            });
        });
        return;
    }
    AlertViewHelper::showAlertViewWithMessage(LSTR(QStringLiteral("ALERT_ONLINE_ACCOUNT_REFRESH_ERROR")), LSTR(QStringLiteral("BTN_DISMISS")));
}

// Builds the mail body for a provider error, one value per line, and opens it as a support mail.
// The bank id goes on the "Content Service ID" line, and reportedFrom names the action that
// failed, for example "Error on: refresh".
void macTalloraViewController::reportOBErrorWithCode(qint64 code, const QString& serviceId, const QString& customerId,
                                                     const QString& refreshItemId, const QString& accountId, const QString& bankId,
                                                     const QString& reportedFrom)
{
    const bool saltEdge = isSaltEdge(serviceId);
    const QString format = saltEdge ? QStringLiteral("SaltEdge customer ID: %1\nSaltEdge loginID: %2\nSaltEdge accountID: %3\n"
                                                     "Content Service ID: %4\nError code: %5\nError on: %6\n")
                                    : QStringLiteral("Yodlee customer ID: %1\nYodlee memItemID: %2\nYodlee accountItemID: %3\n"
                                                     "Content Service ID: %4\nError code: %5\nError on: %6\n");
    // All values go into a single arg call, which replaces the markers in one pass. With chained
    // calls, an id that itself contained "%2" would be overwritten by the next value.
    QString body = format.arg(customerId, refreshItemId, accountId, bankId, QString::number(code), reportedFrom);
    // The format ends with a line break, so the system information starts on its own line.
    body += ShellFacade::shared()->systemInformationString();
    shell::openSupportMail(saltEdge ? QStringLiteral("SaltEdge Error") : QStringLiteral("Yodlee Error"), body);
}

void macTalloraViewController::onWrongObAccountBalanceAfterFetch(const Notification& n)
{
    // At most one such alert every three minutes.
    ShellFacade::shared()->removeObserverForEvent(this, tallora_events::OBAccountBallanceMissmatchAfterFetch);
    std::weak_ptr<bool> alive = alive_;
    // 180 * 1000 is 180000 ms. Mismatch events that come in during this time are not kept for
    // later, since this object is not subscribed until observeWrongBalance runs.
    QTimer::singleShot(180 * 1000, this, [this, alive] {
        if (!alive.expired())
            observeWrongBalance();
    });
    // The account and the reason are copied out of the notification now, because the lambdas below
    // run after the reference to it may have ended.
    const ObjectPtr account = n.object;
    const QString where = n.userInfo.value(tallora_events::OBAccountBallanceMissmatchReasonKey).toString();
    const auto a = std::dynamic_pointer_cast<TLAccount>(account);
    const QString name = a ? text(a->name()) : QString();
    const QString message = fillPlaceholders(LSTR(QStringLiteral("ALERT_OB_WRONG_ACCOUNT_BALANCE_AFTER_REFRESH")), {name});
    platform::performOnMainThread([=, this] {
        TLAlertView::showWithTitle(QString(), message, LSTR(QStringLiteral("BTN_CANCEL")), LSTR(QStringLiteral("LBL_EMAIL")), [=, this] {
            if (!alive.expired())
                reportOBWrongAccountBalance(account, where);
        });
    });
}

// The balance counterpart of reportOBErrorWithCode. It collects the ids itself, takes the service
// from the bank rather than from a service object, and has no error code line, so its format has
// five markers instead of six.
void macTalloraViewController::reportOBWrongAccountBalance(const ObjectPtr& account, const QString& reportedFrom)
{
    const OnlineParts p = partsOf(account);
    const QString serviceId = p.bank ? text(p.bank->serviceId()) : QString();
    const QString customerId = ShellFacade::shared()->getOBServiceConsumerId(p.account ? ObjectPtr(p.account->user()) : nullptr, serviceId);
    const QString userId = p.bankUser ? text(p.bankUser->userId()) : QString();
    const QString accountId = p.onlineAccount ? text(p.onlineAccount->accountId()) : QString();
    const QString bankId = p.bank ? text(p.bank->bankId()) : QString();
    const bool saltEdge = isSaltEdge(serviceId);
    const QString format = saltEdge ? QStringLiteral("SaltEdge customer ID: %1\nSaltEdge loginID: %2\nSaltEdge accountID: %3\n"
                                                     "Content Service ID: %4\nError on: %5\n")
                                    : QStringLiteral("Yodlee customer ID: %1\nYodlee memItemID: %2\nYodlee accountItemID: %3\n"
                                                     "Content Service ID: %4\nError on: %5\n");
    QString body = format.arg(customerId, userId, accountId, bankId, reportedFrom);
    body += ShellFacade::shared()->systemInformationString();
    shell::openSupportMail(saltEdge ? QStringLiteral("SaltEdge Error") : QStringLiteral("Yodlee Error"), body);
}
