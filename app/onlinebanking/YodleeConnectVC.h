#pragma once
// The first aggregator's connect screen. The bank describes its login form
// at run time: the screen makes sure the user's consumer exists at the
// provider, fetches the chosen bank's login form, builds it as native
// inputs, submits the answers, answers the bank's multi-factor questions
// and then moves on to the account choice (new connection), or tells the
// facade that the bank login works again and closes (reconnect, refresh).
//
// Every step is a state of one machine (State); every failure goes through
// moveToErrorState, which shows the text in the error frame above the form,
// lets the user correct the form and press Next again, and tells the
// delegate. Next while a request runs changes nothing. All provider calls go
// through the screen's YodleeBankService, whose answers arrive on the main
// thread. Main thread only.
#include "app/onlinebanking/OnlineBankConnectVC.h"
#include "app/toolkit/BaseViews.h"
#include "core/online/yodlee/OnlineBankLoginField.h"
#include "core/online/yodlee/YIRecords.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class YodleeBankService;
namespace platform::ui {
class ScrollView;
}

// The frame that shows the error texts. Ten left clicks within 10 seconds
// run onView10ClicksBlock (the screen then offers the report button for
// every error).
class YodleeConnectErrorView : public TLView {
    Q_OBJECT
public:
    static constexpr int kClicks = 10;
    static constexpr double kClicksWindowSeconds = 10.0;

    explicit YodleeConnectErrorView(const Rect& frame = {});
    std::function<void()> onView10ClicksBlock;
    double firstClicksDate() const { return firstClicksDate_; }
    qint64 clicksCount() const { return clicksCount_; }

    platform::ui::TextField* errorLabel() const { return errorLabel_; }
    platform::ui::Button* errorReportButton() const { return errorReportButton_; }

protected:
    bool mouseDown(const platform::ui::MouseEvent& e) override;

private:
    double firstClicksDate_ = 0;
    qint64 clicksCount_ = 0;
    QPointer<platform::ui::TextField> errorLabel_;
    QPointer<platform::ui::Button> errorReportButton_;
};

class YodleeConnectVC : public OnlineBankConnectVC {
    Q_OBJECT
public:
    enum class State : qint32 {
        NotStarted = 0,
        PreparingServiceUser = 1,
        LoadingLoginForm = 2,
        LoginForm = 3,
        SubmittingLogin = 4,
        MFAForm = 5,
        SubmittingMFA = 6,
        Refreshing = 9,
        Error = 10,
    };

    YodleeConnectVC();
    ~YodleeConnectVC() override;

    static std::shared_ptr<YodleeConnectVC> createWithNavController(TLNavigationController* navController);
    static std::shared_ptr<YodleeConnectVC> createToReconnectBankUser(const std::shared_ptr<OnlineBankUser>& bankUser);
    static std::shared_ptr<YodleeConnectVC> createToRefreshAccount(const std::shared_ptr<TLAccount>& account);

    State state() const { return state_; }
    void setState(State state);
    std::shared_ptr<YodleeBankService> yodleeService() const;
    const YIBankConnectionInfoPtr& onlineBankConnectionInfo() const { return connection_; }
    QString itemIdToRefresh() const { return itemIdToRefresh_; }
    std::optional<Error> lastStateError() const { return lastStateError_; }
    bool disableErrorReportingValidation() const { return disableErrorReportingValidation_; }

    // ---- Actions
    void tapBack() override;
    void tapNext(bool fromButton) override;
    void tapErrorReportButton();

    // ---- Screen operations
    void showActivityIndicator() override;
    void hideActivityIndicator() override;
    void showLoginForm();
    void hideLoginForm();
    void showMFAForm();
    void hideMFAForm();
    void hideAllUI();
    void showErrorFrameView(const QString& text, bool showErrorReportButton);
    void hideErrorFrameView();
    bool isErrorFrameShown() const;
    QString errorText() const;
    bool isErrorReportButtonShown() const;
    void moveToErrorState(const Error& error);
    void loginOrMFASuccessed(const QString& itemId);
    void moveToAccountsSelectStep(const QString& itemId);

    // ---- Forms
    View* buildLoginFormWithJsonDict(const QJsonObject& dict);
    View* buildMFAForm(const QJsonObject& fieldInfo);
    View* createViewFromLoginField(const OnlineBankLoginFieldPtr& field);
    View* createViewFromMFAField(const OnlineBankLoginFieldPtr& field);
    void setupFocusChainForLoginRootField(const OnlineBankLoginFieldPtr& root);
    // The first input of the form on view takes the keys.
    void focusFirstFormField();
    bool validateFields(const OnlineBankLoginFieldPtr& root);
    void makeFormFields(const OnlineBankLoginFieldPtr& root, bool disabled);
    void rememberLoginFormFields(const QString& formId);
    void restoreLoginFormFields(const QString& formId);
    void updateFormViewPosition(View* formView);
    // Shrinks the label's font one point at a time, never below 6 points,
    // until the wrapped text fits its height.
    static void adjustTextFieldFontSize(platform::ui::TextField* label, const QString& text);

    const OnlineBankLoginFieldPtr& loginFormRootField() const { return loginRoot_; }
    const OnlineBankLoginFieldPtr& mfaFormRootField() const { return mfaRoot_; }
    View* loginFormView() const { return loginView_; }
    View* mfaFormView() const { return mfaView_; }
    YodleeConnectErrorView* errorFrameView() { view(); return errorFrame_; }
    platform::ui::TextField* userReportInfoTextField() { view(); return userReportInfo_; }
    // The inputs in Tab order of the form on view.
    std::vector<QWidget*> focusChain() const { return focusChain_; }

    // The error text's key of a code that is not reported.
    static QString errorKeyForCode(qint64 code);

    void viewDidAppear(bool animated) override;

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    void start();
    void removeLeftoverItem();
    void prepareServiceUser();
    void loadLoginForm();
    void submitLogin();
    void submitMFA();
    void refresh();
    void takeItemId(const QString& itemId);
    void showMFARequest(const YIMFAResponsePtr& response);
    void closeScreen();
    void placeForms();
    QString serviceUserLogin() const;

    State state_ = State::NotStarted;
    YIBankConnectionInfoPtr connection_;
    std::optional<Error> lastStateError_;
    QString itemIdToRefresh_;
    bool disableErrorReportingValidation_ = false;
    OnlineBankLoginFieldPtr loginRoot_;
    OnlineBankLoginFieldPtr mfaRoot_;
    QPointer<View> loginView_;
    QPointer<View> mfaView_;
    QPointer<YodleeConnectErrorView> errorFrame_;
    QPointer<platform::ui::ScrollView> formArea_;
    QPointer<platform::ui::TextField> userReportInfo_;
    std::vector<QWidget*> focusChain_;
    // The account-choice page pushed after a new connection.
    std::shared_ptr<TLViewController> nextPage_;
    QPointer<QObject> tabLoop_;
    // Callbacks of requests in flight hold this, never the screen.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
