// The transaction-form option tree of a user's settings.
#include "core/model/AppSettings.h"

#include "core/foundation/FacadeServices.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TLDefaultsStorage.h"
#include "core/model/DataAccessor.h"
#include "core/model/Tag.h"
#include "core/model/User.h"
#include "platform/store/ManagedObjectContext.h"

#include <algorithm>

namespace {

// setValue stores this text as the value of "useCheckNumber" whatever the caller passes, so that
// option has no on or off state of its own.
const QString kCheckHelp = QStringLiteral("SETTINGS_CUSTOM_FORMS_CHECK_HELP");

// Gives a new option value 1 and position 0 before the caller fills it in. A null context gives
// null, which makeOption hands on, so the code that builds the tree tests each result before
// attaching it.
std::shared_ptr<CustomFormsOption> newOption(ManagedObjectContext* ctx)
{
    std::shared_ptr<CustomFormsOption> o = ctx ? ctx->insertNewObject<CustomFormsOption>() : nullptr;
    if (o) {
        o->setValue(1);
        o->setPosition(0);
    }
    return o;
}

// Builds an option that is not yet attached to the tree. Without a page, hasPage() stays false,
// which is how suboptions are made. Returns null if the object could not be inserted.
std::shared_ptr<CustomFormsOption> makeOption(ManagedObjectContext* ctx, const QString& name, const QString& title, unsigned cellType,
                                              std::optional<int> page, int position, const QVariant& value)
{
    auto o = newOption(ctx);
    if (!o)
        return nullptr;
    // The name has to be set before the value, because setValue looks at optionName() to recognise
    // "useCheckNumber".
    o->setOptionName(name);
    o->setLocalizedTitle(title);
    o->setCellTypeValue(cellType);
    o->setValue(value);
    // This works because the option has no parent yet; setPosition ignores the call once there is
    // one.
    o->setPosition(position);
    if (page)
        o->setPage(*page);
    return o;
}

// An unset value counts as off, so a missing option and one switched off look the same to callers.
bool flagOf(const QVariant& v)
{
    return v.isValid() && !v.isNull() && v.toBool();
}

// Code 100 is used for rules about what must stay on the basic page, and 101 for a tag separator
// that is already part of a tag name.
Error formsError(int code, const QString& text)
{
    return Error(QString(QLatin1String("")), code, text);
}

// Used with stable sorts, so options with equal positions keep the order in which the relation
// returned them.
bool byPosition(const std::shared_ptr<CustomFormsOption>& a, const std::shared_ptr<CustomFormsOption>& b)
{
    return a->position() < b->position();
}

} // namespace

// ---------------------------------------------------------------------------
// CustomFormsOption

std::shared_ptr<CustomFormsOption> CustomFormsOption::create()
{
    // Unlike newOption, this goes through the facade's data accessor and saves at once. Returns
    // null, and saves nothing, when there is no facade, no accessor or no new object.
    FacadeServices* f = FacadeServices::shared();
    DataAccessor* accessor = f ? f->dataAccessor() : nullptr;
    auto o = accessor ? accessor->createCustomFormsOption() : nullptr;
    if (!o)
        return nullptr;
    o->setValue(1);
    o->setPosition(0);
    f->saveData();
    return o;
}

// The attribute is stored as text, and the type is worked out again on each read: whole number
// first, then floating point, then plain text. "4" comes back as the integer 4, "1.5" as a double
// and ";" as a string. An unset attribute gives an invalid variant.
QVariant CustomFormsOption::value() const
{
    static std::atomic<uint64_t> cache{0};
    const QVariant& v = primitiveValue(attributeSlot(cache, "value"));
    if (!v.isValid() || v.isNull())
        return {};
    const QString text = v.toString();
    bool ok = false;
    const qlonglong i = text.toLongLong(&ok);
    if (ok)
        return QVariant(i);
    const double d = text.toDouble(&ok);
    if (ok)
        return QVariant(d);
    return text;
}

// Turns the value into the text that value() can read back. Nothing is saved here; callers do that
// through the facade.
void CustomFormsOption::setValue(const QVariant& value)
{
    static std::atomic<uint64_t> cache{0};
    // Stays invalid when the given value is invalid or null, which clears the attribute. A bool is
    // written as "1" or "0", since QVariant would turn it into "true" or "false" and value() would
    // then return a string instead of a number.
    QVariant stored;
    if (optionName() == QLatin1String("useCheckNumber"))
        stored = kCheckHelp;
    else if (value.isValid() && !value.isNull())
        stored = value.typeId() == QMetaType::Bool ? QString::number(value.toBool() ? 1 : 0) : value.toString();
    setPrimitiveValue(attributeSlot(cache, "value"), stored);
}

// Page 0 is a real page, so an unset page has to be told apart from it here and not by comparing
// page() with 0.
bool CustomFormsOption::hasPage() const
{
    static std::atomic<uint64_t> cache{0};
    const QVariant& v = primitiveValue(attributeSlot(cache, "page"));
    return v.isValid() && !v.isNull();
}

qint64 CustomFormsOption::position() const
{
    static std::atomic<uint64_t> cache{0};
    return integerAt(attributeSlot(cache, "position"));
}

// Has no effect on an option that has a parent. The position of a suboption must therefore be set
// before it is attached, as configure does through makeOption.
void CustomFormsOption::setPosition(qint64 position)
{
    static std::atomic<uint64_t> cache{0};
    if (parent())
        return;
    setPrimitiveValue(attributeSlot(cache, "position"), QVariant(qlonglong(position)));
}

// Looks at direct suboptions only and compares names with case. Returns null if none matches.
std::shared_ptr<CustomFormsOption> CustomFormsOption::suboptionWithNameIfExist(const QString& name) const
{
    for (auto& s : suboptions())
        if (s->optionName() == name)
            return s;
    return nullptr;
}

// Sorts a copy; the relation itself keeps its order.
std::vector<std::shared_ptr<CustomFormsOption>> CustomFormsOption::orderedSuboptions() const
{
    auto list = suboptions();
    std::stable_sort(list.begin(), list.end(), byPosition);
    return list;
}

QString CustomFormsOption::description() const
{
    return QStringLiteral("%1 at %2: %3").arg(optionName()).arg(position()).arg(value().toString());
}

// Writes the option and, by recursion, everything below it. Suboptions carry just a name and
// value, while position and page are written for top-level options alone. Suboptions come out in
// the order suboptions() returns them, not sorted by position.
QString CustomFormsOption::objectDataXML() const
{
    QString out = QStringLiteral("<option optionName='%1'").arg(xmlValue(optionName()));
    // The value of "useCheckNumber" is a fixed text that setValue puts back by itself, so it is
    // left out.
    if (optionName() != QLatin1String("useCheckNumber"))
        out += QStringLiteral(" value='%1'").arg(xmlValueOfVariant(value()));
    if (!parent()) {
        out += QStringLiteral(" position='%1'").arg(xmlValue(position()));
        if (hasPage())
            out += QStringLiteral(" page='%1'").arg(xmlValue(page()));
    }
    // An option without suboptions is closed at once with "/>" and gets no empty suboptions
    // element.
    const auto subs = suboptions();
    if (subs.empty())
        return out + QStringLiteral("/>");
    out += QStringLiteral("><suboptions>");
    for (const auto& s : subs)
        out += s->objectDataXML();
    out += QStringLiteral("</suboptions></option>");
    return out;
}

// ---------------------------------------------------------------------------
// AppSettings: the tree

void AppSettings::configure()
{
    // Works in two independent steps: the default tree is built when there are no options at all,
    // then the tags option is added if it is missing. Settings that already have a tree but no
    // tags thus get just the second step, and a further call on a complete tree adds nothing.
    // Without a context nothing happens.
    ManagedObjectContext* ctx = managedObjectContext();
    if (!ctx)
        return;
    if (customFormOptionsCount() == 0) {
        // The last four arguments are cell type, page, position and value. These three options are
        // kept in variables because suboptions are attached to them below.
        auto amount = makeOption(ctx, QStringLiteral("amount"), QStringLiteral("LBL_SORT_TYPE4"), 0, 0, 1, 1);
        auto dateAndTime = makeOption(ctx, QStringLiteral("dateAndTime"), QStringLiteral("LBL_SCHD_INCOME_LBL6"), 0, 0, 5, 1);
        auto memo = makeOption(ctx, QStringLiteral("useMemo"), QStringLiteral("LBL_MEMO"), 1, 1, 1, 0);
        // Page 0 takes positions 0 to 5, and page 1 takes 0, 1 and 3. The order of this list does
        // not matter for display, since readers sort by position.
        std::vector<std::shared_ptr<CustomFormsOption>> top = {
            makeOption(ctx, QStringLiteral("useAccountInForm"), QStringLiteral("LBL_RECONCILE_LBL1"), 1, 0, 0, 1),
            amount,
            makeOption(ctx, QStringLiteral("useDescriptionInForm"), QStringLiteral("BTN_DESCRIPTION"), 1, 0, 2, 1),
            makeOption(ctx, QStringLiteral("usePayeeInForm"), QStringLiteral("BTN_PAYEE"), 1, 0, 3, 1),
            makeOption(ctx, QStringLiteral("useCategoryInForm"), QStringLiteral("LBL_INCOME_LBL5"), 1, 0, 4, 1),
            dateAndTime,
            makeOption(ctx, QStringLiteral("useCheckNumber"), QStringLiteral("LBL_CHECKBOOK_NUMBER"), 2, 1, 0, kCheckHelp),
            memo,
            makeOption(ctx, QStringLiteral("useAttachInForm"), QStringLiteral("LBL_INCOME_LBL7"), 1, 1, 3, 0),
        };
        // One suboption to create and the top-level option it belongs to. An empty list of
        // possible values means none are stored.
        struct Sub {
            std::shared_ptr<CustomFormsOption> group;
            const char* name;
            const char* title;
            unsigned cellType;
            int position;
            QVariant value;
            QStringList possible;
        };
        const Sub subs[] = {
            {amount, "usePOSInputStyle", "LBL_POS_ENTERING_TEXT_TYPE", 1, 0, 1, {}},
            {amount, "useCurrency", "LBL_CURRENCY", 1, 1, 1, {}},
            {dateAndTime, "useDate", "USE_DATE_LBL", 1, 0, 1, {}},
            {dateAndTime, "useTime", "USE_TIME_LBL", 1, 1, 1, {}},
            {memo, "memoSize", "LBL_MEMO_SIZE", 3, 0, 4, {QStringLiteral("4"), QStringLiteral("6"), QStringLiteral("8")}},
        };
        for (const Sub& s : subs) {
            // Suboptions get no page, so hasPage() is false for them. Their position counts from 0
            // within their own group.
            auto o = makeOption(ctx, QString::fromLatin1(s.name), QString::fromLatin1(s.title), s.cellType, std::nullopt, s.position, s.value);
            if (!o || !s.group)
                continue;
            if (!s.possible.isEmpty())
                o->setPossibleValues(s.possible);
            // Attaching sets the inverse parent relation, after which setPosition no longer
            // changes the option.
            s.group->addSuboptionsObject(o);
        }
        for (auto& o : top)
            if (o)
                addCustomFormOptionsObject(o);
    }
    // Starts at -1 so that an empty page 1 puts the tags option at position 0. With the default
    // tree the highest position there is 3, so tags goes to 4.
    qint64 highest = -1;
    bool hasTags = false;
    for (const auto& o : customFormOptions()) {
        if (o->hasPage() && o->page() == 1)
            highest = std::max(highest, o->position());
        if (o->optionName() == QLatin1String("tags"))
            hasTags = true;
    }
    if (!hasTags) {
        auto tags = makeOption(ctx, QStringLiteral("tags"), QStringLiteral("LBL_TAGS"), 1, 1, int(highest + 1), 0);
        auto separator = makeOption(ctx, QStringLiteral("tagSeparator"), QStringLiteral("LBL_TAGS_SEPARATOR"), 3, std::nullopt, 0, QStringLiteral(";"));
        // Both objects are needed: if either could not be made, neither is attached, so a tags
        // option added here has its separator below it. Tags start switched off, with ";" as
        // separator.
        if (tags && separator) {
            separator->setPossibleValues({QStringLiteral(";"), QStringLiteral(",")});
            tags->addSuboptionsObject(separator);
            addCustomFormOptionsObject(tags);
        }
    }
}

// Page 0 holds the basic fields. An option with no page belongs neither here nor in
// extendedFieldsOptions. The result is unsorted; basicFieldsOptionsArray gives the display order.
std::vector<std::shared_ptr<CustomFormsOption>> AppSettings::basicFieldsOptions() const
{
    std::vector<std::shared_ptr<CustomFormsOption>> out;
    for (auto& o : customFormOptions())
        if (o->hasPage() && o->page() == 0)
            out.push_back(o);
    return out;
}

// The same filter for page 1, the extended fields.
std::vector<std::shared_ptr<CustomFormsOption>> AppSettings::extendedFieldsOptions() const
{
    std::vector<std::shared_ptr<CustomFormsOption>> out;
    for (auto& o : customFormOptions())
        if (o->hasPage() && o->page() == 1)
            out.push_back(o);
    return out;
}

std::vector<std::shared_ptr<CustomFormsOption>> AppSettings::basicFieldsOptionsArray() const
{
    auto list = basicFieldsOptions();
    std::stable_sort(list.begin(), list.end(), byPosition);
    return list;
}

std::vector<std::shared_ptr<CustomFormsOption>> AppSettings::extendedFieldsOptionsArray() const
{
    auto list = extendedFieldsOptions();
    std::stable_sort(list.begin(), list.end(), byPosition);
    return list;
}

// Here type is the page number, 0 or 1, and the order of the array becomes the positions 0, 1, 2
// and so on. An option that came from the other page is moved by being in the array. Options left
// out keep their old page and position, so pass the full page. validateOptionMoving is not called
// here, so its rules have to be checked before.
void AppSettings::saveFieldsOrderFromArray(const std::vector<std::shared_ptr<CustomFormsOption>>& options, int type)
{
    for (size_t i = 0; i < options.size(); ++i) {
        options[i]->setPosition(qint64(i));
        options[i]->setPage(type);
    }
    // One save after the loop covers all the new positions and pages.
    if (FacadeServices* f = FacadeServices::shared())
        f->saveData();
}

// Checks a proposed value before it is set and changes nothing in the tree. The error is optional;
// it is filled on refusal and cleared on success. Options outside the two cases below pass without
// a check, as does a null option.
bool AppSettings::validateChangesForOption(const std::shared_ptr<CustomFormsOption>& option, const QVariant& value,
                                           std::optional<Error>* error) const
{
    if (!option) {
        if (error)
            error->reset();
        return true;
    }
    const QString name = option->optionName();
    // At least one of payee, description and category must be switched on and lie on the basic
    // page. If payee is the only such option, proposing 0 for it leaves none, and the change is
    // refused with code 100.
    static const QStringList mainThree = {QStringLiteral("usePayeeInForm"), QStringLiteral("useDescriptionInForm"), QStringLiteral("useCategoryInForm")};
    if (mainThree.contains(name)) {
        bool anyOnBasic = false;
        for (const QString& n : mainThree) {
            auto o = topLevelOptionNamed(n);
            if (!o)
                continue;
            // The option being changed is judged by the proposed value, the others by their stored
            // ones. The comparison is by pointer, so the caller must pass the object from this
            // tree, not a copy.
            const bool on = o == option ? flagOf(value) : flagOf(o->value());
            // Being switched on is not enough: an option on the extended page does not count.
            if (on && o->hasPage() && o->page() == 0)
                anyOnBasic = true;
        }
        if (!anyOnBasic) {
            if (error)
                *error = formsError(100, LSTR(QStringLiteral("CUSTOM_FORMS_SETTINGS_ERROR_SETTINGS")));
            return false;
        }
    } else if (name == QLatin1String("tagSeparator")) {
        const QString separator = value.toString();
        // A separator that occurs inside a tag name would split that name. With a tag named
        // "food,home", proposing "," is refused with code 101. An empty separator skips the test,
        // because every string contains the empty string.
        if (auto u = user(); u && !separator.isEmpty())
            for (const auto& t : u->tags())
                if (t->name().contains(separator, Qt::CaseSensitive)) {
                    const QString text = fillPlaceholders(LSTR(QStringLiteral("ALERT_CHAR_X_USED_IN_TAGS")), {separator});
                    if (error)
                        *error = formsError(101, text);
                    return false;
                }
    }
    if (error)
        error->reset();
    return true;
}

// Only a move to page 1 by an option not already there can be refused. On success the error is
// left as it was, so callers must go by the return value.
bool AppSettings::validateOptionMoving(const std::shared_ptr<CustomFormsOption>& option, int to, std::optional<Error>* error) const
{
    if (!option || to != 1 || (option->hasPage() && option->page() == 1))
        return true;
    const QString name = option->optionName();
    // The amount has to stay on the basic page, whatever its value.
    if (name == QLatin1String("amount")) {
        if (error)
            *error = formsError(100, LSTR(QStringLiteral("CUSTOM_FORMS_BASIC_MOVE_ALERT_AMOUNT")));
        return false;
    }
    static const QStringList mainThree = {QStringLiteral("useCategoryInForm"), QStringLiteral("usePayeeInForm"), QStringLiteral("useDescriptionInForm")};
    if (mainThree.contains(name)) {
        bool otherOnBasic = false;
        // The option being moved is skipped, since it will no longer be on page 0; one of the
        // other two must be there and switched on. With payee and category both on and on page 0,
        // either may move, but not the second after the first.
        for (const QString& n : mainThree) {
            if (n == name)
                continue;
            auto o = topLevelOptionNamed(n);
            if (o && o->hasPage() && o->page() == 0 && flagOf(o->value()))
                otherOnBasic = true;
        }
        if (!otherOnBasic) {
            if (error)
                *error = formsError(100, LSTR(QStringLiteral("CUSTOM_FORMS_BASIC_MOVE_ALERT")));
            return false;
        }
    }
    return true;
}

std::vector<std::shared_ptr<CustomFormsOption>> AppSettings::optionsForTransactionDescription() const
{
    // This list is a filter and gives no order: the result follows page and position, basic fields
    // first. Whether an option is switched on is not tested here.
    static const QStringList names = {QStringLiteral("useDescriptionInForm"), QStringLiteral("usePayeeInForm"), QStringLiteral("useCategoryInForm"),
                                      QStringLiteral("useCheckNumber"), QStringLiteral("useMemo")};
    std::vector<std::shared_ptr<CustomFormsOption>> out;
    for (auto& o : basicFieldsOptionsArray())
        if (names.contains(o->optionName()))
            out.push_back(o);
    // The extended page is searched only when some of the five names were not found on the basic
    // page.
    if (out.size() < size_t(names.size()))
        for (auto& o : extendedFieldsOptionsArray())
            if (names.contains(o->optionName()))
                out.push_back(o);
    return out;
}

// Searches the top level only, so suboptions such as "useDate" are not found. Returns null when
// there is no match, which the getters below pass on.
std::shared_ptr<CustomFormsOption> AppSettings::topLevelOptionNamed(const QString& name) const
{
    for (auto& o : customFormOptions())
        if (o->optionName() == name)
            return o;
    return nullptr;
}

std::shared_ptr<CustomFormsOption> AppSettings::useAccountOption() const { return topLevelOptionNamed(QStringLiteral("useAccountInForm")); }
// Returns the group "dateAndTime"; the switches for date and time are its suboptions.
std::shared_ptr<CustomFormsOption> AppSettings::useDateOption() const { return topLevelOptionNamed(QStringLiteral("dateAndTime")); }
std::shared_ptr<CustomFormsOption> AppSettings::usePayeeInFormOption() const { return topLevelOptionNamed(QStringLiteral("usePayeeInForm")); }
std::shared_ptr<CustomFormsOption> AppSettings::useCategoryInFormOption() const { return topLevelOptionNamed(QStringLiteral("useCategoryInForm")); }
std::shared_ptr<CustomFormsOption> AppSettings::useDescriptionInFormOption() const { return topLevelOptionNamed(QStringLiteral("useDescriptionInForm")); }
std::shared_ptr<CustomFormsOption> AppSettings::useAttachOption() const { return topLevelOptionNamed(QStringLiteral("useAttachInForm")); }
std::shared_ptr<CustomFormsOption> AppSettings::memoOption() const { return topLevelOptionNamed(QStringLiteral("useMemo")); }
std::shared_ptr<CustomFormsOption> AppSettings::amountOption() const { return topLevelOptionNamed(QStringLiteral("amount")); }

// Goes depth first: the suboptions of one option are searched before its next sibling, and the
// first match wins. Without recursion just the given list is searched.
std::shared_ptr<CustomFormsOption> AppSettings::customFormOptionWithName(const QString& name,
                                                                        const std::vector<std::shared_ptr<CustomFormsOption>>& options, bool recursive)
{
    for (const auto& o : options) {
        if (o->optionName() == name)
            return o;
        if (recursive)
            if (auto found = customFormOptionWithName(name, o->suboptions(), true))
                return found;
    }
    return nullptr;
}

// Covers the whole tree, so it also finds suboptions such as "tagSeparator".
std::shared_ptr<CustomFormsOption> AppSettings::customFormOptionWithName(const QString& name) const
{
    return customFormOptionWithName(name, customFormOptions(), true);
}

// Sorts by page and then by position. With recursion the result is one flat list in which each
// option is followed directly by its own sorted suboptions: in the default tree "amount",
// "usePOSInputStyle", "useCurrency", then "useDescriptionInForm".
std::vector<std::shared_ptr<CustomFormsOption>> AppSettings::sortedCustomFormOptionsFromOptions(const std::vector<std::shared_ptr<CustomFormsOption>>& options,
                                                                                              bool recursive)
{
    auto list = options;
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        if (a->page() != b->page())
            return a->page() < b->page();
        return a->position() < b->position();
    });
    if (!recursive)
        return list;
    std::vector<std::shared_ptr<CustomFormsOption>> out;
    for (auto& o : list) {
        out.push_back(o);
        for (auto& s : sortedCustomFormOptionsFromOptions(o->suboptions(), true))
            out.push_back(s);
    }
    return out;
}

std::vector<std::shared_ptr<CustomFormsOption>> AppSettings::sortedCustomFormOptionsRecursive(bool recursive) const
{
    return sortedCustomFormOptionsFromOptions(customFormOptions(), recursive);
}

namespace {
// An invalid variant stands for a missing option, so callers of the QVariant getters can tell it
// from a stored 0.
QVariant valueOf(const std::shared_ptr<CustomFormsOption>& o)
{
    return o ? o->value() : QVariant();
}
// Accepts a null group, so the result of a top-level lookup can be passed in untested.
QVariant subValue(const std::shared_ptr<CustomFormsOption>& group, const QString& name)
{
    auto s = group ? group->suboptionWithNameIfExist(name) : nullptr;
    return s ? s->value() : QVariant();
}
} // namespace

QVariant AppSettings::useAccountInForm() const { return valueOf(useAccountOption()); }
QVariant AppSettings::useCategoryInForm() const { return valueOf(useCategoryInFormOption()); }
QVariant AppSettings::usePayeeInForm() const { return valueOf(usePayeeInFormOption()); }
QVariant AppSettings::useDescriptionInForm() const { return valueOf(useDescriptionInFormOption()); }
QVariant AppSettings::useAttachInForm() const { return valueOf(useAttachOption()); }
QVariant AppSettings::useMemoInForm() const { return valueOf(memoOption()); }
QVariant AppSettings::useDateInForm() const { return subValue(useDateOption(), QStringLiteral("useDate")); }
QVariant AppSettings::usePOSInputStyle() const { return subValue(amountOption(), QStringLiteral("usePOSInputStyle")); }
// The getters that return bool go through flagOf, so a missing option reads as off.
bool AppSettings::useTimeInForm() const { return flagOf(subValue(useDateOption(), QStringLiteral("useTime"))); }
bool AppSettings::useCurrency() const { return flagOf(subValue(amountOption(), QStringLiteral("useCurrency"))); }
bool AppSettings::useTagsInForm() const { return flagOf(valueOf(topLevelOptionNamed(QStringLiteral("tags")))); }

QVariant AppSettings::memoSize() const
{
    // Takes the first suboption without looking at its name. That holds because configure gives
    // the memo just one, "memoSize", which starts at 4; a second one would make the result depend
    // on their order.
    auto memo = memoOption();
    if (!memo)
        return {};
    auto subs = memo->suboptions();
    return subs.empty() ? QVariant() : subs.front()->value();
}

// The style is kept in two places: in the option tree, if the suboption exists, and in the
// defaults storage, which is written in either case. The tree change is not saved here.
void AppSettings::setUsePOSInputStyle(const QVariant& value)
{
    if (auto s = amountOption() ? amountOption()->suboptionWithNameIfExist(QStringLiteral("usePOSInputStyle")) : nullptr)
        s->setValue(value);
    TLDefaultsStorage::saveAmountTextFieldInputStyle(value.toInt());
}

// Uses the stored value first, then the first possible value, then ";", so a missing option or
// value still gives a usable separator.
QString AppSettings::tagsSeparator() const
{
    auto o = customFormOptionWithName(QStringLiteral("tagSeparator"));
    if (!o)
        return QStringLiteral(";");
    const QVariant v = o->value();
    if (v.isValid() && !v.isNull())
        return v.toString();
    const QStringList possible = o->possibleValues();
    return possible.isEmpty() ? QStringLiteral(";") : possible.front();
}
