/*
 * Turns an alert description into a shared request, shows it and passes the chosen button index to
 * a callback. show() hands the request to an installed presenter, or else runs a modal TLAlertView
 * at once or from a timer. Either way the answer goes through answer(), which ends the request, so
 * later answers are dropped.
 */
#include "app/accounts/AccountsAlerts.h"

#include "app/toolkit/TLAlertView.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/ui/Menu.h"
#include "platform/ui/View.h"

#include <QPointer>
#include <QTimer>

namespace {

AccountsAlerts::Presenter& presenter()
{
    static AccountsAlerts::Presenter p;
    return p;
}

AccountsAlerts::MenuPresenter& menuPresenter()
{
    static AccountsAlerts::MenuPresenter p;
    return p;
}

void runReal(const std::shared_ptr<AccountsAlertRequest>& request)
{
    // A deferred request can be closed during its 100 ms wait; it then never shows.
    if (!request->isOpen())
        return;
    const AccountsAlert& a = request->alert();
    QStringList others;
    for (const QString& k : a.otherKeys)
        others << LSTR(k);
    TLAlertView view(QString(), a.message, nullptr, a.cancelKey.isEmpty() ? QString() : LSTR(a.cancelKey), others);
    if (!a.informative.isEmpty())
        view.setInformativeText(a.informative);
    if (a.window)
        view.setParentWindow(a.window);
    // The view lives on this stack frame, so the request may point to it only while show() runs;
    // close() needs the pointer during that time.
    request->setAlertView(&view);
    const long index = view.show();
    request->setAlertView(nullptr);
    // Has no effect if close() has already answered with kClosedAnswer.
    request->answer(index);
}

} // namespace

AccountsAlertRequest::AccountsAlertRequest(AccountsAlert alert, std::function<void(long)> answered)
    : m_alert(std::move(alert)), m_answered(std::move(answered))
{
}

void AccountsAlertRequest::answer(long index)
{
    if (!m_open)
        return;
    // Cleared before the callback runs, so a callback that calls answer() or close() again returns
    // at once.
    m_open = false;
    // The callback may drop the last reference to this request.
    auto answered = std::move(m_answered);
    if (answered)
        answered(index);
}

void AccountsAlertRequest::close()
{
    if (!m_open)
        return;
    // Read before answer(), whose callback may destroy this request. Answering first also makes
    // the index that show() returns later count for nothing.
    TLAlertView* view = m_view;
    answer(kClosedAnswer);
    if (view)
        view->tapHiddenCloseButton();
}

std::shared_ptr<AccountsAlertRequest> AccountsAlerts::show(AccountsAlert alert, std::function<void(long)> answered)
{
    if (alert.message.isEmpty())
        alert.message = LSTR(alert.messageKey);
    auto request = std::make_shared<AccountsAlertRequest>(std::move(alert), std::move(answered));
    logMessage("General", LogLevel::Detail, "Accounts alert: %@", request->alert().messageKey);
    if (presenter()) {
        presenter()(request);
        return request;
    }
    if (request->alert().deferred) {
        // The captured shared pointer keeps the request alive until the timer fires, even if the
        // caller drops its own.
        QTimer::singleShot(100, [request] { runReal(request); });
        return request;
    }
    runReal(request);
    return request;
}

std::shared_ptr<AccountsAlertRequest> AccountsAlerts::inform(const QString& messageKey, const QString& buttonKey, bool deferred)
{
    AccountsAlert a;
    a.messageKey = messageKey;
    a.cancelKey = buttonKey;
    a.deferred = deferred;
    return show(std::move(a));
}

void AccountsAlerts::popUpMenu(platform::ui::Menu* menu, platform::ui::View* anchor)
{
    if (!menu)
        return;
    if (menuPresenter()) {
        menuPresenter()(menu, anchor);
        return;
    }
    // A flipped view counts y downwards, so its bottom edge lies at its height: y is 24 for a
    // flipped anchor 24 high and 0 for an unflipped one.
    const platform::ui::Point at = anchor ? platform::ui::Point{0, anchor->isFlipped() ? anchor->height() : 0} : platform::ui::Point{};
    menu->popUpMenuPositioningItem(nullptr, at, anchor);
}

void AccountsAlerts::setPresenter(Presenter p)
{
    presenter() = std::move(p);
}

void AccountsAlerts::setMenuPresenter(MenuPresenter p)
{
    menuPresenter() = std::move(p);
}
