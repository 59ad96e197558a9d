/*
 * Builds the 340 by 190 sheet, fills it from the group being edited or as a blank form, and stores
 * the result through TalloraManager. The mode and the group must be set before the view loads,
 * because viewDidLoad reads them there. The currency travels through m_currency: a pick in the
 * popover reaches setCurrency, which also retitles the button, and doActionCreate passes the code
 * on. A stored group and a cancel leave by the same call, closeAlert on the delegate.
 */
#include "app/accounts/TLAccountGroupEditViewController.h"

#include "app/accounts/AccountsAlerts.h"
#include "app/toolkit/BaseViews.h"
#include "app/toolkit/CustomPopoverController.h"
#include "app/toolkit/PopoversManager.h"
#include "core/foundation/CurrenciesHelper.h"
#include "core/model/DataValidatorHelper.h"
#include "core/foundation/StringExtensions.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/AccountGroup.h"
#include "platform/ui/Window.h"

namespace {
const QString kLocalCurrencyValue = QStringLiteral("");
}

TLAccountGroupEditViewController::TLAccountGroupEditViewController() : TLViewController(QStringLiteral("TLAccountGroupEditViewController")) {}

TLAccountGroupEditViewController::~TLAccountGroupEditViewController() = default;

View* TLAccountGroupEditViewController::buildView()
{
    // The root is flipped, so y counts down from the top. The buttons start at y 146 (190 - 44)
    // and are 28 high, which leaves 16 below them. Cancel spans x 120 to 215 and Create 225 to
    // 320, so the right margin is 20, like the left one.
    const double w = 340, h = 190;
    auto* root = new TLView({0, 0, w, h});
    root->setBackgroundColor(QColor(247, 248, 250));
    root->setFlipped(true);
    m_title = TextField::label(QString(), {20, 16, w - 40, 22});
    m_title->setFont(platform::ui::systemFont(14, true));
    root->addSubview(m_title);
    m_name = new TextField({20, 52, w - 40, 26});
    root->addSubview(m_name);
    m_currencyLabel = TextField::label(QString(), {20, 92, 120, 24});
    root->addSubview(m_currencyLabel);
    m_currencyButton = new TLImageButton({150, 90, w - 170, 26});
    m_currencyButton->setHandler([this](Control* c) { doSelectCurrency(c); });
    root->addSubview(m_currencyButton);
    m_cancel = new TLImageButton({w - 220, h - 44, 95, 28});
    m_cancel->setHandler([this](Control*) { doActionCancel(); });
    m_cancel->setKeyEquivalent(QStringLiteral("\x1b"));
    root->addSubview(m_cancel);
    m_create = new TLImageButton({w - 115, h - 44, 95, 28});
    m_create->setHandler([this](Control*) { doActionCreate(); });
    m_create->setKeyEquivalent(QStringLiteral("\r"));
    root->addSubview(m_create);
    setInitialFirstResponder(m_name);
    return root;
}

void TLAccountGroupEditViewController::viewDidLoad()
{
    TLViewController::viewDidLoad();
    m_name->setPlaceholder(LSTR(QStringLiteral("LBL_ACCOUNT_GROUP_NAME_PLACEHOLDER")));
    setText(m_title, titleString());
    m_cancel->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
    m_create->setTitle(LSTR(QStringLiteral("BTN_CREATE")));
    setText(m_currencyLabel, LSTR(QStringLiteral("LBL_CURRENCY")));
    // Edit mode without a group falls back to the blank form. doActionCreate tests the same pair,
    // so such a sheet creates a group.
    if (m_isEdit && m_group) {
        setText(m_name, m_group->title());
        // The sheet starts from the group's effective currency.
        setCurrency(m_group->groupCurrency());
        m_create->setTitle(LSTR(QStringLiteral("BTN_SAVE")));
    } else {
        setText(m_name, QString());
        setCurrency(QString());
    }
}

QString TLAccountGroupEditViewController::titleString() const
{
    return LSTR(m_isEdit ? QStringLiteral("BTN_ACCOUNT_GROUP_NAME_EDIT") : QStringLiteral("BTN_ACCOUNT_GROUP_NAME_NEW"));
}

void TLAccountGroupEditViewController::setCurrency(const QString& code)
{
    m_currency = code;
    // A code set before the view exists only lands in m_currency, and viewDidLoad then replaces it
    // with the group's currency or with none.
    if (m_currencyButton)
        m_currencyButton->setTitle(code.isEmpty() ? LSTR(QStringLiteral("LBL_CURRENCIES_LOCAL")) : code);
}

void TLAccountGroupEditViewController::doActionCancel()
{
    if (m_delegate)
        m_delegate->closeAlert(m_parent);
}

void TLAccountGroupEditViewController::markNameInvalid()
{
    ++m_invalidMarks;
    DataValidatorHelper::highlightInvalidDataViewArray<TextField>({m_name}, true, [](TextField* f) {
        return f->window() && f->window()->makeFirstResponder(f);
    });
}

bool TLAccountGroupEditViewController::doActionCreate()
{
    // m_name is null until buildView has run, so the view is asked for before the text is read.
    view();
    const QString name = trimWhitespace(text(m_name));
    if (name.isEmpty()) {
        markNameInvalid();
        return false;
    }
    TalloraManager* f = TalloraManager::existingSharedManager();
    std::shared_ptr<TLAccountGroup> stored;
    if (f) {
        auto user = f->getUser();
        auto same = f->getAccountGroupWithName(name, user);
        if (m_isEdit && m_group) {
            // An edit may keep its own name or change only its letter case: turning Food into food
            // passes the comparison that ignores case. A name held by another group leaves stored
            // null, which leads to the alert below.
            if (!same || same == m_group || m_group->name().compare(name, Qt::CaseInsensitive) == 0)
                stored = f->updateAccountGroup(m_group, name, m_currency);
        } else if (!same) {
            stored = f->createAccountGroupWithName(name, user, m_currency, false);
        }
    }
    if (stored) {
        doActionCancel();
        return true;
    }
    AccountsAlert alert;
    alert.messageKey = QStringLiteral("LBL_GROUP_DUPLICATION");
    alert.cancelKey = QStringLiteral("BTN_OK");
    alert.window = view()->window();
    AccountsAlerts::show(alert);
    markNameInvalid();
    return false;
}

void TLAccountGroupEditViewController::doSelectCurrency(View* sender)
{
    m_currencyPopover = CustomPopoverCustomValues::createPopoverWithDelegate(this);
    auto* list = dynamic_cast<CustomPopoverCustomValues*>(m_currencyPopover->controller());
    if (!list)
        return;
    // The two lists run in parallel: title i belongs to value i, so the loop has to add to both.
    QStringList titles{LSTR(QStringLiteral("LBL_CURRENCIES_LOCAL"))};
    QVariantList values{kLocalCurrencyValue};
    for (const QString& code : CurrenciesHelper::currenciesCodesArray()) {
        titles << code;
        values << code;
    }
    list->loadCustomItems(titles, values);
    // A sender outside a window gives the popover nothing to hang on. The filled popover is then
    // kept in m_currencyPopover but not shown.
    if (sender && sender->window())
        PopoversManager::sharedPopoverManager()->presentPopover(m_currencyPopover, sender, sender, 4);
}

void TLAccountGroupEditViewController::optionalCustomValueDidSelected(const QVariant& value, CustomPopoverCustomValues*)
{
    currencyDidSelected(value.toString());
}

void TLAccountGroupEditViewController::currencyDidSelected(const QString& code)
{
    setCurrency(code);
    if (m_currencyPopover) {
        // dismissPopover is given a raw pointer, so the shared pointer is let go only after that
        // call.
        PopoversManager::sharedPopoverManager()->dismissPopover(m_currencyPopover.get(), true);
        m_currencyPopover.reset();
    }
}
