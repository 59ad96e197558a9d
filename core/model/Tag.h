#pragma once
// A free label of transactions; its GID is made from its name.
#include "core/model/SyncObject.h"

#include <functional>

class User;
class Transaction;
class ScheduledTransactionHandler;
class Payee;
class CategoryAssigment;
class TLAccount;
class TLCategory;

class Tag : public SyncObject {
public:
    TL_ENTITY(Tag, "Tag")
    TL_STRING(name, setName)
    TL_TO_ONE(User, user, setUser)
    TL_TO_MANY(Transaction, transactions, Transactions)
    TL_TO_MANY(ScheduledTransactionHandler, scheduledTransactions, ScheduledTransactions)

    int syncObjectType() const override { return 18; }
    QString objectDataXML() const override;

    // "tag-" followed by the MD5 digest of the lower-cased name; none for no name.
    static std::optional<QString> generateGIDForTagName(const QString& name);
    // Orders tags by name, case-insensitively.
    static std::function<bool(const std::shared_ptr<Tag>&, const std::shared_ptr<Tag>&)> comparatorByName();
};

// A description the user typed before, remembered per account and kind.
class StringHistoryItem : public ManagedObject {
public:
    TL_ENTITY(StringHistoryItem, "StringHistoryItem")
    TL_STRING(string, setString)
    TL_DATE(date, setDate)
    TL_TO_ONE(Payee, payee, setPayee)
    TL_TO_MANY(CategoryAssigment, categoriesAssigments, CategoriesAssigments)
    TL_TO_ONE(TLAccount, reverseAppSettingsLastUsedWithdrawHistoryString, setReverseAppSettingsLastUsedWithdrawHistoryString)
    TL_TO_ONE(TLAccount, reverseAppSettingsLastUsedDepositHistoryString, setReverseAppSettingsLastUsedDepositHistoryString)
    TL_TO_ONE(TLAccount, reverseAppSettingsLastUsedTransferHistoryString, setReverseAppSettingsLastUsedTransferHistoryString)
    TL_TO_ONE(TLAccount, reverseAppSettingsLastUsedReconcileHistoryString, setReverseAppSettingsLastUsedReconcileHistoryString)

    // The categories of its lines, in the set's own order; lines without one are skipped.
    std::vector<std::shared_ptr<TLCategory>> categoriesArray() const;
};

using TagPtr = std::shared_ptr<Tag>;
