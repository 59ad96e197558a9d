/*
 * Turns the object set on an arranger into the texts and icons of its list row. The object may be
 * a live transaction, a report row or a scheduled handler, so lookups try these kinds in turn and
 * read the same fact by a different route for each. getLabelsAndImagesForAllOptions walks the form
 * options loaded by the constructor and asks getTextForOption and getImageForOption by option
 * name. An option whose text comes back unset or empty gives no line. The row object must be set
 * first; without one the texts are empty.
 */
#include "core/manager/TransactionListTVCellArranger.h"

#include "core/foundation/DateExt.h"
#include "core/foundation/FacadeServices.h"
#include "core/foundation/ImageManipulationHelper.h"
#include "core/model/StringsHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/TransactionSortAddition.h"
#include "core/manager/PlanningReads.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/Category.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Tag.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"

#include <algorithm>

namespace {

// These names are compared with CustomFormsOption::optionName() and are also the keys of
// imageNameForOption, so a changed spelling makes that detail line vanish without an error.
const QString kDescription = QStringLiteral("useDescriptionInForm");
const QString kPayee = QStringLiteral("usePayeeInForm");
const QString kTags = QStringLiteral("tags");
const QString kCategory = QStringLiteral("useCategoryInForm");
const QString kMemo = QStringLiteral("useMemo");
const QString kCheckNumber = QStringLiteral("useCheckNumber");

// The pointer is borrowed from the ObjectPtr and lasts no longer than the object does. Null means
// an empty pointer or another kind of object.
const ReportTransactionRecord* asRecord(const ObjectPtr& o)
{
    return dynamic_cast<const ReportTransactionRecord*>(o.get());
}

// The lines are taken by value, so sorting leaves the caller's order alone. Numbers 2, 0, 1 come
// out as 0, 1, 2; equal numbers keep their order, and a line without a category is skipped.
std::vector<std::shared_ptr<TLCategory>> categoriesOfLines(std::vector<std::shared_ptr<CategoryAssigment>> lines)
{
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a->assigmentNumber() < b->assigmentNumber(); });
    std::vector<std::shared_ptr<TLCategory>> out;
    for (const auto& l : lines)
        if (auto c = l->category())
            out.push_back(std::move(c));
    return out;
}

QStringList tagNames(const std::vector<std::shared_ptr<Tag>>& tags)
{
    QStringList out;
    for (const auto& t : tags)
        out << t->name();
    return out;
}

} // namespace

// Basic options go before extended ones, which fixes the order of the detail lines. Without a
// facade, user or settings the option list stays empty, so no detail lines are given and dates
// show no time.
TransactionListTVCellArranger::TransactionListTVCellArranger()
{
    if (FacadeServices* facade = FacadeServices::shared())
        if (auto user = facade->getUser())
            m_appSettings = user->appSettings();
    if (m_appSettings) {
        m_customFormOptions = m_appSettings->basicFieldsOptionsArray();
        for (auto& o : m_appSettings->extendedFieldsOptionsArray())
            m_customFormOptions.push_back(std::move(o));
    }
}

TransactionListTVCellArranger::~TransactionListTVCellArranger() = default;

QString TransactionListTVCellArranger::getDateField() const
{
    OptionalDate date;
    if (auto t = std::dynamic_pointer_cast<Transaction>(m_transaction))
        date = t->date();
    else if (auto r = asRecord(m_transaction)) {
        const QVariant v = r->valueForKeyPath(QStringLiteral("date"));
        if (v.isValid() && !v.isNull())
            date = Date(v.toDouble());
    } else if (auto s = std::dynamic_pointer_cast<ScheduledTransactionHandler>(m_transaction))
        date = planning_reads::firstWaitingExecuteDate(*s);
    if (!date)
        return QString();
    if (m_appSettings && m_appSettings->useTimeInForm())
        return fillPlaceholders(LSTR(QStringLiteral("LBL_A_AT_B")), {stringDateValue(*date), stringTimeValue(*date)});
    return stringDateValue(*date);
}

// Live objects are tested by type, so subclasses count too. A report row carries just a class
// name, which must equal one of the four listed.
bool TransactionListTVCellArranger::showsAllDetails() const
{
    const ObjectPtr& o = m_transaction;
    if (dynamic_cast<const TransferBudgetTransaction*>(o.get()) || dynamic_cast<const TransferDepositTransaction*>(o.get())
        || dynamic_cast<const TransferWithdrawTransaction*>(o.get()) || dynamic_cast<const ReconcileTransaction*>(o.get()))
        return true;
    if (auto s = dynamic_cast<const ScheduledTransactionHandler*>(o.get()))
        return planning_reads::isScheduledTransfer(*s);
    if (auto r = asRecord(o)) {
        // A report row: the kind of the transaction it stands for.
        static const QStringList kinds{QStringLiteral("TransferBudgetTransaction"), QStringLiteral("TransferDepositTransaction"),
                                       QStringLiteral("TransferWithdrawTransaction"), QStringLiteral("ReconcileTransaction")};
        return kinds.contains(r->valueForKeyPath(QStringLiteral("originalTransactionClass")).toString());
    }
    return false;
}

TransactionListTVCellArranger::LabelsAndImages TransactionListTVCellArranger::getLabelsAndImagesForAllOptions() const
{
    LabelsAndImages out;
    const bool allDetails = showsAllDetails();
    for (const auto& option : m_customFormOptions) {
        const QString name = option->optionName();
        // A switched-off option is skipped unless the row shows all details. The cheque number
        // passes even when switched off, because getTextForOption decides it from the account's
        // checkbook register setting.
        if (!option->value().toBool() && name != kCheckNumber && !allDetails)
            continue;
        // An option without an icon gives no line, even if it is switched on.
        if (imageNameForOption(name).isEmpty())
            continue;
        const std::optional<QString> text = getTextForOption(name);
        if (!text || text->isEmpty())
            continue;
        // Text and icon are added together, after the last test that can skip the option; this
        // keeps the two lists the same length and matched by position.
        out.labels << *text;
        out.images.push_back(getImageForOption(name));
    }
    return out;
}

// The payee comes first. With payee "Shop" and category "Food" the result is "Shop · Food"; if one
// is missing, the other stands alone without the separator.
QString TransactionListTVCellArranger::payeeAndCategoriesText() const
{
    QStringList parts;
    for (const QString& option : {kPayee, kCategory})
        if (const auto text = getTextForOption(option); text && !text->isEmpty())
            parts << *text;
    return parts.join(QStringLiteral(" \u00b7 "));
}

// An unset result means that the row has no such line. Placeholder texts for "none" or "not
// entered" count as unset too, so they don't take up a line.
std::optional<QString> TransactionListTVCellArranger::getTextForOption(const QString& optionName) const
{
    const ObjectPtr& o = m_transaction;
    if (!o)
        return std::nullopt;
    auto t = std::dynamic_pointer_cast<Transaction>(o);
    auto s = std::dynamic_pointer_cast<ScheduledTransactionHandler>(o);
    const ReportTransactionRecord* record = asRecord(o);
    const QString notEntered = LSTR(QStringLiteral("LBL_NOTES_NOT_ENTERED"));

    if (optionName == kDescription) {
        const QString text = record ? record->tableViewCellDescriptionString() : Transaction::tableViewCellDescriptionString(o);
        // Built from the same localized pieces as the placeholder it is meant to match, so the
        // comparison holds in whichever language is in use.
        const QString placeholder = LSTR(QStringLiteral("BTN_DESCRIPTION")) + QStringLiteral(": ") + LSTR(QStringLiteral("BTN_NONE"));
        if (text.isEmpty() || text == placeholder)
            return std::nullopt;
        return text;
    }
    if (optionName == kPayee) {
        const QString text = record ? record->tableViewCellNotesString() : Transaction::tableViewCellNotesString(o);
        if (text.isEmpty() || text == notEntered)
            return std::nullopt;
        return text;
    }
    if (optionName == kTags) {
        QStringList names;
        if (t)
            names = t->tagsNames();
        else if (s)
            names = tagNames(s->tags());
        else if (record)
            names = record->valueForKeyPath(QStringLiteral("tagsNames")).toStringList();
        // A space follows the user's separator: with ";" the tags a and b give "a; b". The
        // semicolon is also the fallback when there are no settings.
        const QString separator = (m_appSettings ? m_appSettings->tagsSeparator() : QStringLiteral(";")) + QLatin1Char(' ');
        const QString text = names.join(separator);
        if (text.isEmpty() || text == notEntered)
            return std::nullopt;
        return text;
    }
    if (optionName == kCategory) {
        // A live transaction supplies its own category array, a scheduled one has its lines sorted
        // by number first, and a report row gives a list of variants, from which entries that
        // aren't categories are dropped.
        std::vector<std::shared_ptr<TLCategory>> categories;
        if (t)
            categories = t->categoriesArray();
        else if (s)
            categories = categoriesOfLines(s->categoriesAssigments());
        else if (record)
            for (const QVariant& v : record->valueForKeyPath(QStringLiteral("categoriesArray")).toList())
                if (auto c = std::dynamic_pointer_cast<TLCategory>(v.value<ObjectPtr>()))
                    categories.push_back(std::move(c));
        if (categories.empty())
            return std::nullopt;
        return StringsHelper::transactionCellCategoriesString(categories);
    }
    if (optionName == kMemo) {
        QString notes;
        if (t)
            notes = t->notes();
        else if (s)
            notes = planning_reads::scheduledNotes(*s);
        else if (record)
            notes = record->valueForKeyPath(QStringLiteral("notes")).toString();
        if (notes.isEmpty())
            return std::nullopt;
        return notes;
    }
    if (optionName == kCheckNumber) {
        // Scheduled and reconcile rows have no cheque number line. Report rows get the same
        // reconcile test below, by class name.
        if (s || dynamic_cast<const ReconcileTransaction*>(o.get()))
            return std::nullopt;
        bool keepsRegister = false;
        QString number;
        if (t) {
            auto account = t->account();
            keepsRegister = account && account->enableCheckbookRegister();
            number = t->checkbookNumber();
        } else if (record) {
            if (record->valueForKeyPath(QStringLiteral("originalTransactionClass")).toString() == QLatin1String("ReconcileTransaction"))
                return std::nullopt;
            keepsRegister = record->valueForKeyPath(QStringLiteral("account.enableCheckbookRegister")).toBool();
            number = record->valueForKeyPath(QStringLiteral("checkbookNumber")).toString();
        }
        // The account must keep a checkbook register, and "-1" counts as no number. With the
        // register on, number "102" gives the localized label followed by ": 102".
        if (!keepsRegister || number.isEmpty() || number == QLatin1String("-1"))
            return std::nullopt;
        return fillPlaceholders(QStringLiteral("%@: %@"), {LSTR(QStringLiteral("LBL_CHECKBOOK_NUMBER")), number});
    }
    return std::nullopt;
}

// An empty name marks an option without a detail line, and getLabelsAndImagesForAllOptions leaves
// such options out. A new option needs an entry here and in optionImageNames.
QString TransactionListTVCellArranger::imageNameForOption(const QString& optionName)
{
    if (optionName == kDescription)
        return QStringLiteral("tl2_category_icon_125");
    if (optionName == kPayee)
        return QStringLiteral("tl2_category_icon_145");
    if (optionName == kTags)
        return QStringLiteral("tl2_category_icon_220");
    if (optionName == kCategory)
        return QStringLiteral("tl2_category_icon_269");
    if (optionName == kMemo)
        return QStringLiteral("tl2_category_icon_261");
    if (optionName == kCheckNumber)
        return QStringLiteral("tl2_category_icon_260");
    return QString();
}

QStringList TransactionListTVCellArranger::optionImageNames()
{
    QStringList names;
    for (const QString& option : {kDescription, kPayee, kTags, kCategory, kMemo, kCheckNumber})
        names << imageNameForOption(option);
    return names;
}

// An unknown option gives a null image without asking imageNamed for an empty name.
QImage TransactionListTVCellArranger::getImageForOption(const QString& optionName) const
{
    const QString name = imageNameForOption(optionName);
    return name.isEmpty() ? QImage() : imageNamed(name);
}

// Reads the scheduled transaction set on this class, not the row object the inherited detail
// methods use, so a tile that needs both must have both set. The time is left out even when the
// user's forms show it.
QString TransactionsTilesViewCellArranger::getDateField() const
{
    if (!m_scheduledTransaction)
        return QString();
    const OptionalDate date = planning_reads::firstWaitingExecuteDate(*m_scheduledTransaction);
    return date ? stringDateValue(*date) : QString();
}
