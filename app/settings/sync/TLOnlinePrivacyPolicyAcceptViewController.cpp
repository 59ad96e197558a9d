/*
 * Shows the configured privacy-policy page in a locked-down web view and reports the user's answer
 * to the delegate. privacyPolicyURL decides what counts as a usable address; buildView derives the
 * web view's allowed origin from it and viewDidLoad loads it, so both rest on the same check.
 * Agreeing and cancelling each stop the page first and then call the delegate, if one is set.
 */
#include "app/settings/sync/TLOnlinePrivacyPolicyAcceptViewController.h"

#include "core/foundation/StringsLocalizer.h"
#include "platform/foundation/Configuration.h"
#include "platform/ui/Controls.h"
#include "platform/web/WebView.h"

std::unique_ptr<TLOnlinePrivacyPolicyAcceptViewController> TLOnlinePrivacyPolicyAcceptViewController::create()
{
    auto c = std::make_unique<TLOnlinePrivacyPolicyAcceptViewController>();
    c->view();
    return c;
}

QString TLOnlinePrivacyPolicyAcceptViewController::titleString() const
{
    return LSTR(QStringLiteral("LBL_PRIVACY_POLICY"));
}

QUrl TLOnlinePrivacyPolicyAcceptViewController::privacyPolicyURL()
{
    // A missing setting becomes an empty string, which makes an invalid QUrl and so an empty
    // result. The path must match exactly, including its last slash; a query or a fragment is not
    // looked at and stays in the address.
    const QUrl url(platform::configurationValue(QStringLiteral("SyncPrivacyPolicyURL")).value_or(QString()).trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
        url.path() != QLatin1String("/support/privacy-policy/") || !url.userInfo().isEmpty())
        return {};
    return url;
}

View* TLOnlinePrivacyPolicyAcceptViewController::buildView()
{
    View* v = buildSheet(640, 560, &titleLabel_);
    platform::web::NavigationPolicy policy;
    const QUrl page = privacyPolicyURL();
    // Cuts the address down to scheme, host and port. The policy has to be complete before the
    // WebView below is constructed with it.
    if (page.isValid())
        policy.allowedRemoteOrigins = {page.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString(QUrl::StripTrailingSlash)};
    policy.allowsNavigation = false;
    webView_ = new platform::web::WebView(policy, v);
    // The page ends at 436, the agreement line runs from 444 to 466 and the footer from 470 to
    // 550, which fits the sheet's 560.
    webView_->setGeometry(30, 56, 580, 380);
    agreementLabel_ = TextField::label(QString(), {30, 444, 580, 22});
    v->addSubview(agreementLabel_);
    addFooter(v, 470);
    return v;
}

void TLOnlinePrivacyPolicyAcceptViewController::viewDidLoad()
{
    titleLabel_->setStringValue(titleString());
    agreementLabel_->setStringValue(LSTR(QStringLiteral("ALERT_AGREE_WITH_AGREEMENT")));
    cancelButton()->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
    defaultButton()->setTitle(LSTR(QStringLiteral("BTN_AGREE")));
    const QUrl page = privacyPolicyURL();
    if (!page.isValid()) {
        setResult(LSTR(QStringLiteral("LBL_SYNC_SIGNUP_NOT_CONFIGURED")), true);
        defaultButton()->setEnabled(false);
        return;
    }
    // The indicator spins until the page has loaded; a page that does not
    // load leaves it spinning, and both buttons still work.
    activityIndicator()->setHidden(false);
    activityIndicator()->startAnimation();
    // Connected before loadUrl, so that the signal cannot be missed. The indicator is driven
    // directly rather than through setBusy, which would switch the agree button off while the page
    // loads.
    connect(webView_, &platform::web::WebView::scriptsEvaluated, this, [this](quint64) {
        activityIndicator()->stopAnimation();
        activityIndicator()->setHidden(true);
    });
    webView_->loadUrl(page);
}

void TLOnlinePrivacyPolicyAcceptViewController::tapAgree()
{
    // Loading is stopped before the delegate hears of the answer, as the delegate may react by
    // closing the sheet.
    webView_->stop();
    if (delegate_)
        delegate_->didAcceptPrivacyPolicy(this);
}

void TLOnlinePrivacyPolicyAcceptViewController::tapCancel()
{
    webView_->stop();
    if (delegate_)
        delegate_->didRejectPrivacyPolicy(this);
}
