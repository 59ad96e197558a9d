/*
 * Builds a window holding one instance of each field control, with itself as the delegate of them
 * all, and answers their questions from the shared manager's current user. The constructor creates
 * the fields in their stacking order, gives some of them sample settings and seeds the account and
 * its currency. From then on control comes back through the delegate calls: a change updates the
 * currency and restacks the fields, and a picked description may fill the payee. Description
 * suggestions come from a cache that is dropped at each showing and refilled at the next request.
 */
#include "app/transactions/fields/TransactionFieldsGallery.h"

#include "app/toolkit/BaseViews.h"
#include "app/transactions/fields/AttachImagesField.h"
#include "app/transactions/fields/FieldControls.h"
#include "app/transactions/fields/MasterSlaveSwitchField.h"
#include "app/transactions/fields/MultiValueButtonField.h"
#include "app/transactions/fields/SwitchField.h"
#include "app/transactions/fields/TransactionAccountField.h"
#include "app/transactions/fields/TransactionAmountField.h"
#include "app/transactions/fields/TransactionCategoryField.h"
#include "app/transactions/fields/TransactionDateField.h"
#include "app/transactions/fields/TransactionNoteField.h"
#include "app/transactions/fields/TransactionPayeeField.h"
#include "app/transactions/fields/TransactionRepeatField.h"
#include "app/transactions/fields/TransactionTagsField.h"
#include "core/foundation/StringExtensions.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/User.h"
#include "platform/ui/Window.h"

#include <QWidget>

using namespace platform::ui;

namespace {
constexpr double kWidth = 620;
constexpr double kTopMargin = 14;
constexpr double kGap = 4;
} // namespace

TransactionFieldsGallery::TransactionFieldsGallery()
{
    window_ = std::make_unique<Window>(Rect{120, 40, kWidth, 820}, Window::Titled | Window::Closable | Window::Miniaturizable);
    window_->setTitle(LSTR(QStringLiteral("LBL_FIELDS_GALLERY")));
    auto* content = new TLView({0, 0, kWidth, 820});
    content->setBackgroundColor(QColor(246, 247, 249));
    content->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    window_->setContentView(content);

    // Takes the field out of its unique_ptr and hangs it in the content view; the gallery keeps
    // only QPointers, which turn null if a field is destroyed. The order of these calls is the
    // order in fields_, and so both the stacking order and the Tab order. Just the width is set
    // here; position and height wait for layOutFields.
    auto add = [this, content](auto field) {
        auto* raw = field.release();
        raw->setWidth(kWidth - 20);
        content->addSubview(raw);
        fields_.emplace_back(raw);
        return raw;
    };
    account_ = add(TransactionDataSelectorField::createWithViewController<TransactionAccountField>(nullptr, this));
    account_->setIsMultipleSelection(false);
    account_->setIsToSectionVisible(false);
    if (account_->toTitle())
        account_->toTitle()->setStringValue(LSTR(QStringLiteral("LBL_TRANSFER_LBL10")));
    date_ = add(TransactionDataSelectorField::createWithViewController<TransactionDateField>(nullptr, this));
    date_->setShowDate(true);
    date_->setShowTime(true);
    amount_ = add(TransactionDataSelectorField::createWithViewController<TransactionAmountField>(nullptr, this));
    amount_->setIsConversionAllowed(true);
    category_ = add(TransactionDataSelectorField::createWithViewController<TransactionCategoryField>(nullptr, this));
    category_->setAllowCreationOfCategoryOnTheGo(true);
    payee_ = add(TransactionDataSelectorField::createWithViewController<TransactionPayeeField>(nullptr, this));
    description_ = add(TransactionDataSelectorField::createWithViewController<TransactionDescriptionField>(nullptr, this));
    tags_ = add(TransactionDataSelectorField::createWithViewController<TransactionTagsField>(nullptr, this));
    attach_ = add(TransactionDataSelectorField::createWithViewController<AttachImagesField>(nullptr, this));
    check_ = add(TransactionDataSelectorField::createWithViewController<TransactionCheckField>(nullptr, this));
    memo_ = add(TransactionDataSelectorField::createWithViewController<TransactionNoteField>(nullptr, this));
    memo_->setTitle(LSTR(QStringLiteral("LBL_MEMO")));
    memo_->setPlaceholder(LSTR(QStringLiteral("LBL_MEMO")));
    repeat_ = add(TransactionDataSelectorField::createWithViewController<TransactionRepeatField>(nullptr, this));
    symbol_ = add(TransactionDataSelectorField::createWithViewController<MultiValueButtonField>(nullptr, this));
    // The qualified call runs the base class's setTitle, whatever MultiValueButtonField declares
    // under that name.
    symbol_->TransactionDataSelectorField::setTitle(LSTR(QStringLiteral("LBL_SYMBOL")));
    symbol_->setTitles({QStringLiteral("AAPL"), QStringLiteral("MSFT"), QStringLiteral("VWCE")},
                       {QStringLiteral("AAPL"), QStringLiteral("MSFT"), QStringLiteral("VWCE")});
    masterSlave_ = add(TransactionDataSelectorField::createWithViewController<MasterSlaveSwitchField>(nullptr, this));
    masterSlave_->setMasterTitle(LSTR(QStringLiteral("LBL_SPLIT_TR_IN_MULTIPLE_ACCOUNTS")));
    masterSlave_->setSlaveTitle(LSTR(QStringLiteral("LBL_AUTO_PAY")));
    switch_ = add(TransactionDataSelectorField::createWithViewController<SwitchField>(nullptr, this));
    switch_->setIsCheckboxOnLeftSide(true);
    switch_->setTitle(LSTR(QStringLiteral("LBL_AUTOSKIP")));

    // The first account, so that the amount shows its currency.
    TalloraManager* m = TalloraManager::sharedManager();
    std::shared_ptr<User> user = m ? m->getUser() : nullptr;
    if (user) {
        const auto accounts = user->accountsArray();
        if (!accounts.empty()) {
            // The currency is set here directly, so it doesn't depend on the account field
            // reporting this selection. With no manager, user or account, both fields stay as they
            // were created.
            account_->setSelectedAccounts({accounts.front()});
            amount_->setToCurrency(accounts.front()->currencyName());
        }
    }
    layOutFields();
}

TransactionFieldsGallery::~TransactionFieldsGallery()
{
    // window_ is a member and outlives this body, so fields still in it must stop calling the
    // gallery before its other members go.
    for (auto& f : fields_)
        if (f)
            f->setDelegate(nullptr);
}

void TransactionFieldsGallery::layOutFields()
{
    View* content = window_->contentView();
    const double contentHeight = content->height();
    double top = kTopMargin;
    // Collects the live fields top to bottom, so destroyed ones leave neither a gap in the stack
    // nor a hole in the Tab order.
    std::vector<TransactionDataSelectorField*> chain;
    for (auto& f : fields_) {
        if (!f)
            continue;
        // A field that reports no positive expected height keeps the height it has.
        const double h = f->expectedHeight() > 0 ? f->expectedHeight() : f->height();
        // The content view's y runs upwards: the top edge is at height - top.
        f->setFrame({10, contentHeight - top - h, kWidth - 20, h});
        // With a content height of 820, a first field 35 high gets y = 820 - 14 - 35 = 771, and
        // the next starts at top = 14 + 35 + 4 = 53.
        top += h + kGap;
        chain.push_back(f);
    }
    TransactionDataSelectorField::chainTabOrder(chain);
}

// Given a parent, the window's top edge lands 10 below the parent's top edge and its left edge 60
// to the right; without one it stays where it is. Clearing historyLoaded_ makes the next request
// for descriptions read them afresh, so texts remembered since the last showing turn up.
void TransactionFieldsGallery::show(Window* parent)
{
    if (parent)
        window_->setFrameOrigin({parent->frame().x() + 60, parent->frame().maxY() - window_->frame().height() - 10});
    window_->makeKeyAndOrderFront();
    historyLoaded_ = false;
    if (account_ && account_->fromBtn())
        window_->makeFirstResponder(account_->fromBtn());
}

void TransactionFieldsGallery::fieldDidChanged(TransactionDataSelectorField* field)
{
    ++changes_;
    // The first selected account decides the currency; an empty selection leaves the amount's
    // currency alone.
    if (field == account_ && amount_) {
        const auto accounts = account_->selectedAccounts();
        if (!accounts.empty())
            amount_->setToCurrency(accounts.front()->currencyName());
    }
    // Done on every notice, whichever field sent it, since the change may have altered that
    // field's expected height and everything below it has to move.
    layOutFields();
}

// Called with whatever object a field hands over; only a remembered item from the description
// field counts. A payee already entered is never overwritten, and an item without a payee changes
// nothing.
void TransactionFieldsGallery::transactionDataSelectorField(TransactionDataSelectorField* field, const ObjectPtr& object)
{
    // A picked description fills the payee while it is empty, as a form does.
    auto item = objectAs<StringHistoryItem>(object);
    if (field == description_ && item && payee_ && payee_->payee().isEmpty() && item->payee())
        payee_->setPayee(item->payee()->name());
}

std::vector<std::shared_ptr<StringHistoryItem>> TransactionFieldsGallery::transactionDescriptionFieldNeedItems(TransactionDescriptionField* field)
{
    // history_ and foldedHistory_ run in parallel by index, so they are cleared and filled
    // together. Folding once here saves refolding the whole history on each request.
    if (!historyLoaded_) {
        history_.clear();
        foldedHistory_.clear();
        TalloraManager* m = TalloraManager::sharedManager();
        std::shared_ptr<User> user = m ? m->getUser() : nullptr;
        const auto accounts = user ? user->accountsArray() : std::vector<std::shared_ptr<TLAccount>>{};
        if (!accounts.empty())
            history_ = TLAccount::removeEmptyStringItems(accounts.front()->lastUsedWithdrawDescsArrayFromAllAccounts());
        for (const auto& i : history_)
            foldedHistory_.push_back(foldedForDecomposedSearch(i->string()));
        // Set even when no user or account was found, so an empty result is kept too until the
        // next show.
        historyLoaded_ = true;
    }
    const QString text = field ? field->text() : QString();
    if (text.isEmpty())
        return history_;
    // The typed text must be folded the same way as the cached texts for the comparison to hold. A
    // match may lie anywhere in the description, not just at its start, and the results keep the
    // history's order.
    const QString needle = foldedForDecomposedSearch(text);
    std::vector<std::shared_ptr<StringHistoryItem>> out;
    for (size_t i = 0; i < history_.size(); ++i)
        if (containFoldedSubString(foldedHistory_[i], needle))
            out.push_back(history_[i]);
    return out;
}

std::optional<QString> TransactionFieldsGallery::checkFieldNeedsNextCheck()
{
    TalloraManager* m = TalloraManager::sharedManager();
    const auto accounts = account_ ? account_->selectedAccounts() : std::vector<std::shared_ptr<TLAccount>>{};
    // A next number is given only for exactly one selected account; with none or several there is
    // no single checkbook to read, and the answer is nullopt.
    if (!m || accounts.size() != 1)
        return std::nullopt;
    return m->getNextCheckbookNumberFromAccount(accounts.front(), 2);
}
