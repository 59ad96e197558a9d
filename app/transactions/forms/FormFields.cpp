/*
 * Builds rows of a title and a text box, and turns what is typed into accounts, categories, tags
 * and amounts. The base buildLayout makes the label and a plain box; a subclass that needs more
 * calls it first, then replaces the edit hook or the box itself. Account and category fields parse
 * their whole text again on an edit, so the selection follows the text. The amount field holds two
 * sums tied by an exchange rate, the second either computed or set outright.
 */
#include "app/transactions/forms/FormFields.h"

#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/User.h"

#include <QLineEdit>
#include <cmath>

namespace formfields {

namespace {

constexpr double kTitleWidth = 110;

// The comma matches the separator applyText splits on, and the space after it is trimmed there, so
// the displayed list can be parsed back.
QString joinedNames(const std::vector<std::shared_ptr<TLAccount>>& accounts)
{
    QStringList names;
    for (const auto& a : accounts)
        names << a->name();
    return names.join(QStringLiteral(", "));
}

// Gives an empty list when there is no manager or no user, so callers can loop over the result
// without checks.
std::vector<std::shared_ptr<TLAccount>> userAccounts()
{
    auto* facade = TalloraManager::sharedManager();
    auto user = facade ? facade->getUser() : nullptr;
    return user ? user->accounts() : std::vector<std::shared_ptr<TLAccount>>{};
}

} // namespace

TransactionDataSelectorField::TransactionDataSelectorField(const Rect& frame) : View(frame) {}

QString TransactionDataSelectorField::title() const
{
    return titleLabel_ ? titleLabel_->stringValue() : QString();
}

void TransactionDataSelectorField::setTitle(const QString& t)
{
    if (titleLabel_)
        titleLabel_->setStringValue(t);
}

bool TransactionDataSelectorField::delegateNotifyWillChange()
{
    // With no delegate attached nobody can object, so the change counts as allowed.
    return delegate_ ? delegate_->fieldWillChange(this) : true;
}

void TransactionDataSelectorField::delegateNotifyDidChanged()
{
    if (delegate_)
        delegate_->fieldDidChanged(this);
}

std::vector<View*> TransactionDataSelectorField::firstResponderCapableFields()
{
    if (box_)
        return {box_};
    return {};
}

void TransactionDataSelectorField::buildLayout()
{
    // The size must be set before addTextBox, which works out the box width from width(). With 400
    // the label spans 10 to 106 and the box starts at 110 with a width of 400 - 110 - 12 = 278.
    setFrameSize({400, 35});
    titleLabel_ = TextField::label(QString(), {10, 8, kTitleWidth - 14, 20});
    titleLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    titleLabel_->setTextColor(QColor(110, 114, 120));
    addSubview(titleLabel_);
    addTextBox();
}

TextField* TransactionDataSelectorField::addTextBox(TextField* box)
{
    // A field has one box at a time, so a different one already in place is taken out and deleted,
    // and pointers kept to it become invalid. Passing the current box again must not delete it,
    // hence the second test.
    if (box_ && box_ != box) {
        box_->removeFromSuperview();
        delete box_;
    }
    box_ = box ? box : new TextField({kTitleWidth, 6, width() - kTitleWidth - 12, 24});
    box_->setAutoresizingMask(WidthSizable);
    addSubview(box_);
    // A number field runs its typing rules on this hook and notifies itself.
    if (!qobject_cast<TLNumberField*>(box_))
        box_->setTextDidChange([this](TextField*) {
            delegateNotifyWillChange();
            delegateNotifyDidChanged();
        });
    return box_;
}

// Accounts, typed by name and separated by commas.
void TransactionAccountField::localize()
{
    setTitle(LSTR(QStringLiteral("LBL_ACCOUNT")));
}

void TransactionAccountField::buildLayout()
{
    TransactionDataSelectorField::buildLayout();
    box_->setPlaceholder(LSTR(QStringLiteral("LBL_ACCOUNT")));
    // This replaces the hook set by the base. The text is parsed between the two notifications, so
    // a delegate that reads selectedAccounts in fieldDidChanged sees the new selection.
    box_->setTextDidChange([this](TextField*) {
        delegateNotifyWillChange();
        applyText();
        delegateNotifyDidChanged();
    });
}

void TransactionAccountField::setSelectedAccounts(const AccountList& accounts)
{
    selected_ = accounts;
    if (box_)
        box_->setStringValue(joinedNames(accounts));
}

void TransactionAccountField::applyText()
{
    // An empty available list means no restriction: the names are then looked up among all the
    // user's accounts.
    const AccountList pool = available_.empty() ? userAccounts() : available_;
    AccountList picked;
    for (const QString& part : box_->stringValue().split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        if (name.isEmpty())
            continue;
        // Names match whole but without regard to case, and the first match in the pool wins. A
        // part that matches nothing adds nothing, so a half-typed name simply leaves the selection
        // shorter until it is complete.
        for (const auto& a : pool)
            if (a->name().compare(name, Qt::CaseInsensitive) == 0) {
                picked.push_back(a);
                break;
            }
        // In single mode parsing stops at the first account found, not at the first name typed:
        // with only Cash known, "Foo, Cash" still selects Cash.
        if (!multi_ && !picked.empty())
            break;
    }
    selected_ = picked;
}

void TransactionAmountField::localize()
{
    setTitle(LSTR(QStringLiteral("LBL_AMOUNT")));
}

void TransactionAmountField::buildLayout()
{
    TransactionDataSelectorField::buildLayout();
    // The number box takes the place of the plain box made by the base. number_ and box_ then
    // point to the same object, number_ giving access to the numeric operations.
    number_ = new TLNumberField({kTitleWidth, 6, 160, 24});
    number_->setDoNotUsePOSStyle(true);
    addTextBox(number_);
    number_->setAutoresizingMask(NotSizable);
    number_->setTextDidChangeObserver([this](TLNumberField*) {
        // A to-amount set earlier belonged to the old number. It has to go before the delegate is
        // told, because the delegate may read toAmount at once and should get the one computed
        // from the new number.
        toAmount_.reset();
        delegateNotifyDidChanged();
    });
    currencyLabel_ = TextField::label(QString(), {kTitleWidth + 168, 8, 120, 20});
    currencyLabel_->setTextColor(QColor(110, 114, 120));
    addSubview(currencyLabel_);
}

double TransactionAmountField::fromAmount() const
{
    // An empty or unreadable box reads as 0.0 here; isValid is the way to tell a missing number
    // from a usable one.
    return number_ ? number_->numberValue().value_or(0.0) : 0.0;
}

void TransactionAmountField::setFromAmount(double amount)
{
    if (!number_)
        return;
    // The text is formatted for the from currency in force at this moment, so set the currency
    // before the amount.
    number_->setStringValue(NumberFormatHelper::stringFromCurrencyNumber(amount, from_));
    toAmount_.reset();
    delegateNotifyDidChanged();
}

// Equal currencies give 1.0 even when a rate was set. Otherwise a rate set by the caller wins over
// the converter, whose answer may be empty when it knows no rate.
std::optional<double> TransactionAmountField::exchangeRate() const
{
    if (from_ == to_)
        return 1.0;
    if (rate_)
        return rate_;
    return CurrencyConverter::convertCurrency(to_, from_, 1.0);
}

double TransactionAmountField::toAmount() const
{
    // A to-amount set outright wins over the computed one. Otherwise 100 at a rate of 0.25 gives
    // 25, rounded for the to currency, and a missing rate gives 0.
    if (toAmount_)
        return *toAmount_;
    const double rate = exchangeRate().value_or(0.0);
    return NumberFormatHelper::roundDouble(fromAmount() * rate, to_);
}

void TransactionAmountField::setToAmount(double amount)
{
    toAmount_ = amount;
}

void TransactionAmountField::setFromCurrency(const QString& c)
{
    from_ = c;
    if (number_)
        number_->setCurrency(c);
    if (currencyLabel_)
        currencyLabel_->setStringValue(c);
}

void TransactionAmountField::setToCurrency(const QString& c)
{
    to_ = c;
    // The old to-amount was stated in the previous currency, so it is dropped and computed afresh
    // on the next read.
    toAmount_.reset();
}

// Zero is refused in every case and a negative number passes only when negatives are allowed: -5
// is valid for such a form, 0 is not. Differing currencies also need a rate, since toAmount would
// otherwise fall back to 0.
bool TransactionAmountField::isValid() const
{
    if (!number_ || !number_->numberValue())
        return false;
    const double v = *number_->numberValue();
    if (!negative_ && v <= 0)
        return false;
    if (v == 0)
        return false;
    return from_ == to_ || exchangeRate().has_value();
}

void TransactionAmountField::updateAmountByTotalSplitted(double total)
{
    if (!number_)
        return;
    // A to-amount set outright in a second currency takes the new total and leaves the typed
    // number alone: 100 typed with 90 set and a total of 95 stays 100 and becomes 95. In the other
    // cases the total is written into the number box.
    if (from_ == to_ || !toAmount_) {
        number_->setStringValue(NumberFormatHelper::stringFromCurrencyNumber(total, from_));
        toAmount_.reset();
    } else {
        toAmount_ = total;
    }
}

void TransactionPayeeField::localize()
{
    setTitle(LSTR(QStringLiteral("LBL_PAYEE")));
}

QString TransactionPayeeField::payee() const
{
    return box_ ? box_->stringValue() : QString();
}

void TransactionPayeeField::setPayee(const QString& name)
{
    if (box_)
        box_->setStringValue(name);
}

// Categories, typed by name (a child may be typed as "Parent: Child"),
// separated by commas; expense categories first, then income.
void TransactionCategoryField::localize()
{
    setTitle(LSTR(QStringLiteral("LBL_CATEGORY")));
}

void TransactionCategoryField::buildLayout()
{
    TransactionDataSelectorField::buildLayout();
    box_->setPlaceholder(LSTR(QStringLiteral("LBL_CATEGORY")));
    box_->setTextDidChange([this](TextField*) {
        delegateNotifyWillChange();
        applyText();
        delegateNotifyDidChanged();
    });
}

void TransactionCategoryField::applyText()
{
    CategoryList pool = available_;
    // When no categories were supplied, both types are loaded in this order. The order matters
    // because the first match wins when two categories share a name.
    if (pool.empty()) {
        if (auto* facade = TalloraManager::sharedManager()) {
            for (int type : {1, 2})
                for (const auto& o : facade->getAllCategoriesWithType(type))
                    if (auto c = std::dynamic_pointer_cast<TLCategory>(o))
                        pool.push_back(c);
        }
    }
    CategoryList picked;
    if (!box_)
        return;
    for (const QString& part : box_->stringValue().split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        if (name.isEmpty())
            continue;
        for (const auto& c : pool) {
            const QString full = c->parentCategory() ? c->parentCategory()->name() + QStringLiteral(": ") + c->name() : c->name();
            // Both "Food: Lunch" and plain "Lunch" find the child. The longer form is the way to
            // pick one of two children with the same name under different parents.
            if (full.compare(name, Qt::CaseInsensitive) == 0 || c->name().compare(name, Qt::CaseInsensitive) == 0) {
                // The same category may be typed in both forms, as in "Lunch, Food: Lunch"; it is
                // selected once.
                if (std::find(picked.begin(), picked.end(), c) == picked.end())
                    picked.push_back(c);
                break;
            }
        }
    }
    selected_ = picked;
}

void TransactionCategoryField::setSelectedCategories(const CategoryList& categories)
{
    selected_ = categories;
    QStringList names;
    // Children are written with their parent's name so that parsing the text again can find the
    // same child.
    for (const auto& c : categories)
        names << (c->parentCategory() ? c->parentCategory()->name() + QStringLiteral(": ") + c->name() : c->name());
    if (box_)
        box_->setStringValue(names.join(QStringLiteral(", ")));
}

void TransactionDescriptionField::localize()
{
    setTitle(LSTR(QStringLiteral("LBL_DESCRIPTION")));
}

QString TransactionDescriptionField::text() const
{
    return box_ ? box_->stringValue() : QString();
}

void TransactionDescriptionField::setText(const QString& t)
{
    if (box_)
        box_->setStringValue(t);
}

void TransactionNoteField::localize()
{
    setTitle(LSTR(QStringLiteral("LBL_MEMO")));
}

QString TransactionNoteField::text() const
{
    return box_ ? box_->stringValue() : QString();
}

void TransactionNoteField::setText(const QString& t)
{
    if (box_)
        box_->setStringValue(t);
}

void TransactionTagsField::localize()
{
    setTitle(LSTR(QStringLiteral("LBL_TAGS")));
}

QStringList TransactionTagsField::tagsNames() const
{
    QStringList out;
    if (!box_)
        return out;
    for (const QString& part : box_->stringValue().split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        // Repeats are dropped without regard to case and the first spelling stays: "Food, food,
        // Car" gives Food and Car.
        if (!name.isEmpty() && !out.contains(name, Qt::CaseInsensitive))
            out << name;
    }
    return out;
}

void TransactionTagsField::setTagsNames(const QStringList& names)
{
    if (box_)
        box_->setStringValue(names.join(QStringLiteral(", ")));
}

void TransactionDateField::localize()
{
    setTitle(LSTR(QStringLiteral("LBL_DATE")));
}

void TransactionDateField::buildLayout()
{
    TransactionDataSelectorField::buildLayout();
    box_->setEditable(false);
    // A date set before the layout existed was kept in date_ but had no box to show it, so it is
    // written out now.
    setDate(date_);
}

void TransactionDateField::setDate(const Date& d)
{
    date_ = d;
    if (box_)
        box_->setStringValue(DateHelper::dateToString(d, QStringLiteral("yyyy-MM-dd")));
}

void AttachImagesField::localize()
{
    setTitle(LSTR(QStringLiteral("LBL_ATTACHMENTS")));
}

void AttachImagesField::buildLayout()
{
    TransactionDataSelectorField::buildLayout();
    box_->setEditable(false);
}

// The box shows just the number of images; the images themselves are kept in images_.
void AttachImagesField::setImagesArray(const std::vector<TransactionImageSource>& images)
{
    images_ = images;
    if (box_)
        box_->setStringValue(images.empty() ? QString() : QString::number(images.size()));
}

void TransactionCheckField::localize()
{
    setTitle(LSTR(QStringLiteral("LBL_CHECK_NUMBER")));
}

QString TransactionCheckField::text() const
{
    return box_ ? box_->stringValue() : QString();
}

void TransactionCheckField::setText(const QString& t)
{
    // "0" is no number: the field shows nothing for it.
    if (box_)
        box_->setStringValue(t == QStringLiteral("0") ? QString() : t);
}

bool TransactionCheckField::isValid() const
{
    const QString t = text().trimmed();
    // An empty number is valid. Blanks around the text do not count: 20 characters pass, 21 fail.
    return t.size() <= 20;
}

void MultiValueButtonField::buildLayout()
{
    TransactionDataSelectorField::buildLayout();
    box_->setEditable(false);
}

} // namespace formfields
