// The settings records. Both exist once per user, so every create or change
// overwrites the user's one object and deletes are ignored: the app settings
// (display switches, shown currencies, the budgets' order, the form-field
// tree) and the app-lock settings (the PIN and the Touch ID switch).
#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/Logging.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/AppSettings.h"
#include "core/model/RecordWriters.h"
#include "core/model/User.h"
#include "core/model/Budget.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/records/EntityRecords.h"
#include "core/sync/records/RecordSupport.h"
#include "platform/foundation/ValueObject.h"

#include <algorithm>

namespace sync_records {
namespace {

// Builds the record in pieces, with the place markers starting again at %1 in each. A piece passes
// its values in one arg call, which fills the markers in a single pass, so a value that itself
// holds "%2" stays as it is. The protectionPassword attribute goes out empty whatever the user has
// set. updateAppSettings reads by the same attribute names, so a name changed here has to change
// there too.
QString appSettingsRecord(const AppSettings& s)
{
    auto user = s.user();
    QString out = QStringLiteral("<objectData objectGID='%1' currenciesToDisplay='%2' clearTransactionOnCreation='%3' isPushNotificationsEnabled='%4' "
                                 "budgetLowWarningPercent='%5' protectionPassword='' protectionTimeout='%6' "
                                 "isDeleteDataOn10PasswordRetries='%7' defaultCurrency='%8' scheduledTransactionsPanel1TimePeriod='%9' ")
                      .arg(SyncObject::xmlValue(s.GID()), SyncObject::xmlValue(s.currenciesToDisplay()),
                           SyncObject::xmlValue(s.clearTransactionOnCreation()), SyncObject::xmlValue(s.isPushNotificationsEnabled()),
                           SyncObject::xmlValue(s.budgetLowWarningPercent()), SyncObject::xmlValue(s.protectionTimeout()),
                           SyncObject::xmlValue(s.isDeleteDataOn10PasswordRetries()), SyncObject::xmlValue(s.defaultCurrency()),
                           SyncObject::xmlValue(s.scheduledTransactionsPanel1TimePeriod()));
    out += QStringLiteral("scheduledTransactionsPanel2TimePeriod='%1' showRunningBalance='%2' budgetTransactionsPanel1Mode='%3' "
                          "budgetTransactionsPanel2Mode='%4' showCurrencySymbol='%5' showMinusSignForNegative='%6' currentSelectedLanguage='%7' "
                          "shouldCombineNotifications='%8' shouldShowSeparateDepositWithdrawals='%9' ")
               .arg(SyncObject::xmlValue(s.scheduledTransactionsPanel2TimePeriod()), SyncObject::xmlValue(s.showRunningBalance()),
                    SyncObject::xmlValue(s.budgetTransactionsPanel1Mode()), SyncObject::xmlValue(s.budgetTransactionsPanel2Mode()),
                    SyncObject::xmlValue(s.showCurrencySymbol()), SyncObject::xmlValue(s.showMinusSignForNegative()),
                    SyncObject::xmlValue(s.currentSelectedLanguage()), SyncObject::xmlValue(s.shouldCombineNotifications()),
                    SyncObject::xmlValue(s.shouldShowSeparateDepositWithdrawals()));
    out += QStringLiteral("investmentAccountPanel1Mode='%1' investmentAccountPanel2Mode='%2'>")
               .arg(SyncObject::xmlValue(s.investmentAccountPanel1Mode()), SyncObject::xmlValue(s.investmentAccountPanel2Mode()));
    out += QStringLiteral("<budgetsOrder>");
    // By order (then GID), not in the store's order, so that unchanged
    // settings give the same record on every device and every time.
    std::vector<std::shared_ptr<Budget>> budgets;
    // Without a user the list stays empty and the record still carries an empty budgetsOrder
    // element.
    if (user)
        budgets = user->budgets();
    // The GID settles equal orders, so the result does not depend on std::sort, which may swap
    // equal elements: (1, C), (2, B), (1, A) come out as A, C, B.
    std::sort(budgets.begin(), budgets.end(),
              [](const auto& l, const auto& r) { return std::tuple(l->displayOrder(), l->GID()) < std::tuple(r->displayOrder(), r->GID()); });
    for (const auto& b : budgets)
        out += QStringLiteral("<budget objectGID='%1' order='%2'></budget>").arg(SyncObject::xmlValue(b->GID()), SyncObject::xmlValue(b->displayOrder()));
    out += QStringLiteral("</budgetsOrder><customFormOptions>");
    // The store hands the set back in no set order; write it by page and
    // position so an unchanged form gives the same record every time.
    std::vector<std::shared_ptr<CustomFormsOption>> options;
    // An option with a parent is left out at this level, since applyFormOptions looks for
    // suboptions inside the entry of their option.
    for (const auto& option : s.customFormOptions())
        if (!option->parent())
            options.push_back(option);
    std::sort(options.begin(), options.end(), [](const auto& l, const auto& r) {
        // Page first, then position, and the name last, so that two options at the same place
        // still come in a fixed order.
        return std::tuple(l->page(), l->position(), l->optionName()) < std::tuple(r->page(), r->position(), r->optionName());
    });
    for (const auto& option : options)
        out += option->objectDataXML();
    out += QStringLiteral("</customFormOptions></objectData>");
    return out;
}

// The PIN travels only inside the enciphered sync payload and is never written to the log.
const bool gAppSettingsRecordWriter = record_writers::registerWriter([](const SyncObject& object) -> std::optional<QString> {
    // A failed cast gives nullopt, which says that this writer has no record for the object; that
    // is different from an empty record. The lambda is registered as a side effect of initialising
    // the bool, so the bool has to stay although nothing here reads it.
    const auto* settings = dynamic_cast<const AppSettings*>(&object);
    if (!settings)
        return std::nullopt;
    return appSettingsRecord(*settings);
});

// Options are matched by name and changed in place; a name the settings do not have is skipped and
// nothing is created. The old fixed positions are set first and the record's own entries after
// them, so where a record brings both, its entries win.
void applyFormOptions(const std::shared_ptr<AppSettings>& settings, const SyncCommandDTO& command, bool legacyPositions, bool payeeFirst)
{
    auto description = settings->customFormOptionWithName(QStringLiteral("useDescriptionInForm"));
    auto category = settings->customFormOptionWithName(QStringLiteral("useCategoryInForm"));
    auto payee = settings->customFormOptionWithName(QStringLiteral("usePayeeInForm"));
    // With payeeFirst the payee stands at 2 and the description at 3, otherwise the other way
    // round, and the category follows at 4. They move only when all three were found, so this step
    // never shifts one of them alone.
    if (legacyPositions && description && category && payee) {
        payee->setPosition(payeeFirst ? 2 : 3);
        description->setPosition(payeeFirst ? 3 : 2);
        category->setPosition(4);
    }
    for (const QVariant& v : SyncCommandDTO::propertiesDictsArrayForPath(QStringLiteral("customFormOptions.option"), command.objectDataDict())) {
        const QVariantMap entry = v.toMap();
        auto option = settings->customFormOptionWithName(entry.value(QStringLiteral("optionName")).toString());
        if (!option)
            continue;
        // An entry without a position reads as empty text and sets 0, whereas a missing page
        // leaves the page as it is.
        option->setPosition(entry.value(QStringLiteral("position")).toString().toLongLong());
        if (entry.contains(QStringLiteral("page")))
            option->setPage(entry.value(QStringLiteral("page")).toString().toLongLong());
        option->setValue(entry.value(QStringLiteral("value")).toString());
        // Suboptions take just their value from the record; position and page are not read for
        // them.
        for (const QVariant& s : SyncCommandDTO::propertiesDictsArrayForPath(QStringLiteral("suboptions.option"), entry)) {
            const QVariantMap sub = s.toMap();
            if (auto suboption = option->suboptionWithNameIfExist(sub.value(QStringLiteral("optionName")).toString()))
                suboption->setValue(sub.value(QStringLiteral("value")).toString());
        }
    }
}

// Overwrites the user's settings from the record and returns false just when the user has no
// settings object of this type. The switches, modes and periods are set without asking whether
// their attribute is there, so a record has to be complete and not a list of changes.
bool updateAppSettings(SyncApplyContext& context, SyncCommandDTO& command)
{
    auto settings = std::dynamic_pointer_cast<AppSettings>(context.user->appSettings());
    if (!settings)
        return false;
    const auto r = readerOf(context, command);
    TalloraManager& m = context.facade;
    settings->configure();
    const bool hasOptions = command.objectDataDict().contains(QStringLiteral("customFormOptions"));
    // Either sign marks the older form: the display mode attribute is there, or the form options
    // are missing. A record with both the attribute and options gets the old positions first and
    // its own options on top.
    const bool legacy = r.has(QStringLiteral("transactionDescriptionDisplayMode")) || !hasOptions;
    applyFormOptions(settings, command, legacy, r.boolean(QStringLiteral("transactionDescriptionDisplayMode")));

    // The one local object takes the GID the command gives it; an empty GID leaves the local one.
    if (!command.objectGID.isEmpty())
        settings->setGID(command.objectGID);
    // Stored before the notification and the converter loop, because both read the currencies back
    // from the settings.
    settings->setCurrenciesToDisplay(r.textOrEmpty(QStringLiteral("currenciesToDisplay")));
    m.postNotificationName(tallora_events::CurrencyDisplayListChanged, ValueObject::make(settings->currenciesToDisplay()));
    settings->setDefaultCurrency(r.textOrEmpty(QStringLiteral("defaultCurrency")));
    m.postNotificationName(tallora_events::LocalCurrencyChanged, ValueObject::make(settings->defaultCurrency()));
    // Without a shared converter no rate is asked for, and the settings are applied all the same.
    if (auto* converter = CurrencyConverter::sharedCurrencyConverter())
        for (const QString& code : settings->currenciesToDisplayArray())
            converter->updateCurrency(code);

    settings->setClearTransactionOnCreation(r.boolean(QStringLiteral("clearTransactionOnCreation")));
    settings->setShowRunningBalance(r.boolean(QStringLiteral("showRunningBalance")));
    settings->setShowCurrencySymbol(r.boolean(QStringLiteral("showCurrencySymbol")));
    settings->setShowMinusSignForNegative(r.boolean(QStringLiteral("showMinusSignForNegative")));
    settings->setBudgetLowWarningPercent(r.real(QStringLiteral("budgetLowWarningPercent")));
    settings->setIsDeleteDataOn10PasswordRetries(r.boolean(QStringLiteral("isDeleteDataOn10PasswordRetries")));
    settings->setScheduledTransactionsPanel1TimePeriod(r.integer(QStringLiteral("scheduledTransactionsPanel1TimePeriod")));
    settings->setScheduledTransactionsPanel2TimePeriod(r.integer(QStringLiteral("scheduledTransactionsPanel2TimePeriod")));
    settings->setProtectionTimeout(r.integer(QStringLiteral("protectionTimeout")));
    // Both modes are read before either is set, because the second depends on the first: 3 and 3
    // are stored as 3 and 0, while 3 and 1 stay as they are. Zero in both is left alone.
    const qint64 panel1 = r.integer(QStringLiteral("budgetTransactionsPanel1Mode"));
    const qint64 panel2 = r.integer(QStringLiteral("budgetTransactionsPanel2Mode"));
    settings->setBudgetTransactionsPanel1Mode(panel1);
    // Two panels never show the same thing.
    settings->setBudgetTransactionsPanel2Mode(panel1 != 0 && panel1 == panel2 ? 0 : panel2);
    settings->setShouldCombineNotifications(r.boolean(QStringLiteral("shouldCombineNotifications")));
    settings->setShouldShowSeparateDepositWithdrawals(r.boolean(QStringLiteral("shouldShowSeparateDepositWithdrawals")));
    settings->setInvestmentAccountPanel1Mode(r.integer(QStringLiteral("investmentAccountPanel1Mode")));
    settings->setInvestmentAccountPanel2Mode(r.integer(QStringLiteral("investmentAccountPanel2Mode")));
    m.postNotificationName(tallora_events::UserSettingsTransactionWithdrawDepositChanged, settings);

    // The language is switched once the update has ended.
    QString language = r.textOrEmpty(QStringLiteral("currentSelectedLanguage"));
    // Both texts stand for no language and are compared as an empty one, so "(null)" against an
    // empty local language counts as no change.
    if (language == QStringLiteral("(null)") || language == QStringLiteral("null"))
        language.clear();
    // The new language goes to the facade alone; it is not set on the settings object here.
    if (language != settings->currentSelectedLanguage())
        m.setSyncLanguage(language);

    // The budgets' order is applied in two steps. First an entry sets the order of the budget with
    // the same GID; an entry for an unknown budget changes nothing, and a budget that is not
    // mentioned keeps the order it had.
    const auto budgets = context.user->budgets();
    for (const QVariant& v : SyncCommandDTO::propertiesDictsArrayForPath(QStringLiteral("budgetsOrder.budget"), command.objectDataDict())) {
        const QVariantMap entry = v.toMap();
        const QString gid = entry.value(QStringLiteral("objectGID")).toString();
        for (const auto& b : budgets)
            if (b->GID() == gid)
                b->setDisplayOrder(entry.value(QStringLiteral("order")).toString().toLongLong());
    }
    auto ordered = budgets;
    // The second step closes gaps and ties by numbering from 0. Orders 5, 2, 2 become 2, 0, 1, as
    // the stable sort keeps equal ones in the order the user lists them. The copied vector points
    // to the same budget objects, so the numbers land on the user's budgets.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a->displayOrder() < b->displayOrder(); });
    for (size_t i = 0; i < ordered.size(); ++i)
        ordered[i]->setDisplayOrder(qint64(i));
    // Sent last, so that listeners find the settings and the budget orders already in place.
    m.postNotificationName(tallora_events::UserSettingsChanged, settings);
    return true;
}

} // namespace

bool processUpdateCommandAppSettings(SyncApplyContext& context, SyncCommandDTO& command)
{
    SyncApplyFrame frame(context, command);
    if (!frame.hasUsableRecord())
        return false;
    // Read before the record is applied, so that it is the value from before this command.
    const QString oldPin = context.user->protectionVerifier();
    const bool applied = (command.isCreate() || command.isUpdate()) && updateAppSettings(context, command);
    // Added after the apply, so the reader in updateAppSettings does not meet a key that is not
    // part of the record, and before the queue call, which gets it along with the command.
    command.objectDataDict().insert(QStringLiteral("_oldProtectionPassword"), oldPin);
    // Reached for a delete as well, and when nothing could be applied; the outcome shows in the
    // return value alone.
    context.queue.updateCommitCommandsQueueWithSyncCommand(command);
    return applied;
}

// Such a record is one key with its value plus the Touch ID switch. Nothing is handed to the
// commit queue here, unlike for the app settings above.
bool processUpdateSettings(SyncApplyContext& context, SyncCommandDTO& command)
{
    SyncApplyFrame frame(context, command);
    if (!frame.hasUsableRecord() || !(command.isCreate() || command.isUpdate()))
        return false;
    const auto r = readerOf(context, command);
    // Set whatever the record's key is, and a value other than 1 switches it off.
    context.user->setTouchIDEnabled(r.integer(QStringLiteral("enabled")) == 1);
    // The value counts for this one key and is ignored for another. An empty value is passed on
    // too.
    if (r.textOrEmpty(QStringLiteral("key")) == QStringLiteral("protectionPassword"))
        context.facade.setUserProtectionPassword(r.textOrEmpty(QStringLiteral("value")), true);
    return true;
}

} // namespace sync_records
