#pragma once
// The privacy-policy page shown before a sync sign-up, with agree and
// Cancel. The page is the configured HTTPS address ("SyncPrivacyPolicyURL",
// path "/support/privacy-policy/"); the web view may load that address's
// origin and nothing else, and may not move on from the page.
#include "app/settings/sync/SyncSheetSupport.h"

#include <QUrl>
#include <memory>

namespace platform::web {
class WebView;
}
class TLOnlinePrivacyPolicyAcceptViewController;

class TLOnlinePrivacyPolicyAcceptViewControllerDelegate {
public:
    virtual ~TLOnlinePrivacyPolicyAcceptViewControllerDelegate() = default;
    virtual void didAcceptPrivacyPolicy(TLOnlinePrivacyPolicyAcceptViewController* sheet) = 0;
    virtual void didRejectPrivacyPolicy(TLOnlinePrivacyPolicyAcceptViewController* sheet) = 0;
};

class TLOnlinePrivacyPolicyAcceptViewController : public SyncSheetViewController {
    Q_OBJECT
public:
    static std::unique_ptr<TLOnlinePrivacyPolicyAcceptViewController> create();
    QString titleString() const override;
    void setDelegate(TLOnlinePrivacyPolicyAcceptViewControllerDelegate* d) { delegate_ = d; }

    // The configured page: an HTTPS address whose path is
    // "/support/privacy-policy/"; empty when none is configured (sign-up is
    // then not offered).
    static QUrl privacyPolicyURL();
    platform::web::WebView* privacyPolicyWebView() { view(); return webView_; }

    void tapAgree();
    void tapDefault() override { tapAgree(); }
    void tapCancel() override;

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    TLOnlinePrivacyPolicyAcceptViewControllerDelegate* delegate_ = nullptr;
    TextField* titleLabel_ = nullptr;
    TextField* agreementLabel_ = nullptr;
    platform::web::WebView* webView_ = nullptr;
};
