/*
 * Keeps one user's preferences as a stored record, with the options of the transaction form as a
 * tree beside it. AppSettings reaches the options through customFormOptions; an option points back
 * through appSettings and nests through parent and suboptions, so a question about the form starts
 * at the settings and ends at CustomFormsOption::value(). Plain fields come from the TL_ macros,
 * while the hand-written members add rules such as notifications, device storage or a tree lookup.
 * After a group of field changes, saveSettings() announces them and saves.
 */
#pragma once
// The synchronised settings record of one user (AppSettings) with the
// displayed currencies, the two Wi-Fi switches kept in the device's user
// defaults, and the tree of transaction-form options (CustomFormsOption,
// operated on in AppSettings+CustomForms.cpp).
#include "core/model/SyncObject.h"
#include "platform/foundation/Error.h"

#include <QHash>
#include <mutex>

// CustomFormsOption is defined further down, so inside AppSettings it is still an incomplete type:
// shared_ptr parameters and results are fine, but an inline body there could not reach into an
// option.
class User;
class TLAccount;
class Budget;
class CustomFormsOption;

class AppSettings : public SyncObject {
public:
    // In a scalar or to-one line the first name reads the field and the second writes it;
    // TL_TO_MANY takes a capitalised stem instead. The two history-sort fields call their
    // generated setter store..., which leaves the set... names free for the hand-written methods
    // below.
    TL_ENTITY(AppSettings, "AppSettings")
    TL_STRING(defaultCurrency, setDefaultCurrency)
    TL_STRING(currenciesToDisplay, setCurrenciesToDisplay)
    TL_STRING(currentSelectedLanguage, setCurrentSelectedLanguage)
    TL_INTEGER(appMode, setAppMode)
    TL_INTEGER(protectionTimeout, setProtectionTimeout)
    TL_BOOL(isDeleteDataOn10PasswordRetries, setIsDeleteDataOn10PasswordRetries)
    TL_BOOL(clearTransactionOnCreation, setClearTransactionOnCreation)
    TL_DOUBLE(budgetLowWarningPercent, setBudgetLowWarningPercent)
    TL_BOOL(showMinusSignForNegative, setShowMinusSignForNegative)
    TL_BOOL(showRunningBalance, setShowRunningBalance)
    TL_BOOL(showCurrencySymbol, setShowCurrencySymbol)
    TL_BOOL(shouldShowSeparateDepositWithdrawals, setShouldShowSeparateDepositWithdrawals)
    TL_BOOL(isPushNotificationsEnabled, setIsPushNotificationsEnabled)
    TL_BOOL(shouldCombineNotifications, setShouldCombineNotifications)
    TL_STRING(scheduledTransactionsHistorySortAttr, storeScheduledTransactionsHistorySortAttr)
    TL_BOOL(scheduledTransactionsHistorySortAsc, storeScheduledTransactionsHistorySortAsc)
    TL_INTEGER(scheduledTransactionsPanel1TimePeriod, setScheduledTransactionsPanel1TimePeriod)
    TL_INTEGER(scheduledTransactionsPanel2TimePeriod, setScheduledTransactionsPanel2TimePeriod)
    TL_INTEGER(budgetTransactionsPanel1Mode, setBudgetTransactionsPanel1Mode)
    TL_INTEGER(budgetTransactionsPanel2Mode, setBudgetTransactionsPanel2Mode)
    TL_INTEGER(investmentAccountPanel1Mode, setInvestmentAccountPanel1Mode)
    TL_INTEGER(investmentAccountPanel2Mode, setInvestmentAccountPanel2Mode)
    TL_STRING(lastUsedSourceCurrency, setLastUsedSourceCurrency)
    TL_STRING(lastUsedDestCurrency, setLastUsedDestCurrency)
    TL_INTEGER(themeNumber, setThemeNumber)
    TL_TO_ONE(User, user, setUser)
    TL_TO_ONE(TLAccount, selectedAccount, setSelectedAccount)
    TL_TO_ONE(Budget, selectedBudget, setSelectedBudget)
    TL_TO_MANY(CustomFormsOption, customFormOptions, CustomFormOptions)

    int syncObjectType() const override { return 6; }

    // --- displayed currencies ------------------------------------------------
    // The default currency first, then the others of the comma text sorted.
    QStringList currenciesToDisplayArray() const;
    bool isCurrencyInDisplayList(const QString& code) const;
    void addCurrencyToDisplayList(const QString& code);
    void removeCurrencyFromDisplayList(const QString& code);

    // --- device switches (standard user defaults) ------------------------------
    bool syncReceiptsAndAttachmentsOnWiFiOnly() const;
    // Neither Wi-Fi switch has a TL_ field above, so the pair is no part of the stored record and
    // does not travel to another device with it.
    void setSyncReceiptsAndAttachmentsOnWiFiOnly(bool on);
    bool doNotSyncWhenUsingUnsecuredWiFiCheckBox() const;
    void setDoNotSyncWhenUsingUnsecuredWiFiCheckBox(bool on);

    // Store the value; when the settings belong to a user, post
    // "Scheduled transaction sorting changed".
    void setScheduledTransactionsHistorySortAttr(const QString& attr);
    void setScheduledTransactionsHistorySortAsc(bool asc);
    // Posts "User settings changed", then saves through the facade.
    void saveSettings();

    // --- custom form options (AppSettings+CustomForms.cpp) ---------------------
    void configure();
    std::vector<std::shared_ptr<CustomFormsOption>> basicFieldsOptions() const;
    std::vector<std::shared_ptr<CustomFormsOption>> extendedFieldsOptions() const;
    std::vector<std::shared_ptr<CustomFormsOption>> basicFieldsOptionsArray() const;
    std::vector<std::shared_ptr<CustomFormsOption>> extendedFieldsOptionsArray() const;
    void saveFieldsOrderFromArray(const std::vector<std::shared_ptr<CustomFormsOption>>& options, int type);
    // The bool is the verdict; a reason goes out separately through the pointer to an optional and
    // so can be absent. Storing an accepted value is a separate step, made on the option.
    bool validateChangesForOption(const std::shared_ptr<CustomFormsOption>& option, const QVariant& value, std::optional<Error>* error) const;
    bool validateOptionMoving(const std::shared_ptr<CustomFormsOption>& option, int to, std::optional<Error>* error) const;
    std::vector<std::shared_ptr<CustomFormsOption>> optionsForTransactionDescription() const;

    // This lookup and the named ones below return pointers because the tree may lack an option, so
    // test the result before using it.
    std::shared_ptr<CustomFormsOption> topLevelOptionNamed(const QString& name) const;
    std::shared_ptr<CustomFormsOption> useAccountOption() const;
    std::shared_ptr<CustomFormsOption> useDateOption() const;
    std::shared_ptr<CustomFormsOption> usePayeeInFormOption() const;
    std::shared_ptr<CustomFormsOption> useCategoryInFormOption() const;
    std::shared_ptr<CustomFormsOption> useDescriptionInFormOption() const;
    std::shared_ptr<CustomFormsOption> useAttachOption() const;
    std::shared_ptr<CustomFormsOption> memoOption() const;
    std::shared_ptr<CustomFormsOption> amountOption() const;

    // Being static, this searches whatever list it is handed, for instance the suboptions of one
    // option, and needs no settings object. The overload below takes just the name and belongs to
    // one record.
    static std::shared_ptr<CustomFormsOption> customFormOptionWithName(const QString& name,
                                                                      const std::vector<std::shared_ptr<CustomFormsOption>>& options,
                                                                      bool recursive);
    std::shared_ptr<CustomFormsOption> customFormOptionWithName(const QString& name) const;
    // The list comes in by const reference and a new vector goes out, so the caller's order
    // stands; the option objects themselves are shared, not copied.
    static std::vector<std::shared_ptr<CustomFormsOption>> sortedCustomFormOptionsFromOptions(
        const std::vector<std::shared_ptr<CustomFormsOption>>& options, bool recursive);
    std::vector<std::shared_ptr<CustomFormsOption>> sortedCustomFormOptionsRecursive(bool recursive) const;

    // Switch values: the option's value (none when the tree lacks it).
    QVariant useAccountInForm() const;
    // A QVariant can say "no such option" as well as on or off. Calling toBool() on an invalid one
    // gives false, so check isValid() where a missing option must differ from a switched-off one.
    QVariant useCategoryInForm() const;
    QVariant usePayeeInForm() const;
    QVariant useDescriptionInForm() const;
    QVariant useAttachInForm() const;
    QVariant useMemoInForm() const;
    QVariant useDateInForm() const;
    QVariant usePOSInputStyle() const;
    // The plain bool results cannot tell a missing option from one that is off.
    bool useTimeInForm() const;
    bool useCurrency() const;
    bool useTagsInForm() const;
    QVariant memoSize() const;
    // The one switch of this group with a setter here; the others are changed on the option object
    // through its setValue().
    void setUsePOSInputStyle(const QVariant& value);
    QString tagsSeparator() const;

private:
    // The members below are mutable so that const methods can write them. Hold this lock for reads
    // too, since texts, list and flag make sense only as a set. The mutex also makes AppSettings
    // impossible to copy.
    mutable std::mutex m_memoMutex;
    mutable QString m_memoText;
    mutable QString m_memoDefault;
    mutable QStringList m_memoArray;
    // Needed beside the texts: a new QString compares equal to an empty one, so comparing texts
    // alone could take a never-filled list for the result of empty input.
    mutable bool m_memoValid = false;
};

// One option of the transaction-form tree.
class CustomFormsOption : public SyncObject {
public:
    TL_ENTITY(CustomFormsOption, "CustomFormsOption")
    TL_STRING(optionName, setOptionName)
    TL_STRING(localizedTitle, setLocalizedTitle)
    TL_INTEGER(cellType, setCellType)
    TL_INTEGER(page, setPage)
    TL_STRINGLIST(possibleValues, setPossibleValues)
    TL_TO_ONE(AppSettings, appSettings, setAppSettings)
    TL_TO_ONE(CustomFormsOption, parent, setParent)
    TL_TO_MANY(CustomFormsOption, suboptions, Suboptions)

    int syncObjectType() const override { return -1; }

    // Inserted through the facade's data accessor, with value 1 and position 0.
    static std::shared_ptr<CustomFormsOption> create();

    // Value and position have hand-written accessors instead of TL_ lines because their setters
    // apply the rules noted beside them.
    QVariant value() const;
    // "useCheckNumber" always keeps its help key.
    void setValue(const QVariant& value);
    bool hasPage() const;
    qint64 position() const;
    // Kept only for a top-level option.
    void setPosition(qint64 position);
    // The cast wraps instead of failing: with a 32-bit unsigned, a stored -1 reads as 4294967295.
    unsigned cellTypeValue() const { return unsigned(cellType()); }
    // Widening to qint64 loses nothing, so a value set here reads back unchanged through
    // cellTypeValue().
    void setCellTypeValue(unsigned v) { setCellType(qint64(v)); }

    std::shared_ptr<CustomFormsOption> suboptionWithNameIfExist(const QString& name) const;
    std::vector<std::shared_ptr<CustomFormsOption>> orderedSuboptions() const;
    QString description() const override;
    QString objectDataXML() const override;
};

using AppSettingsPtr = std::shared_ptr<AppSettings>;
