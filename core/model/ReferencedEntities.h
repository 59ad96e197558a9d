#pragma once
// Entities of other parts of the library that the transaction, category and
// payee entities point at, declared with just what those relationships need.
// Each part adds its own fields and operations to these classes.
#include "core/model/SyncObject.h"
#include "core/planning/ScheduledTransactionHandler.h"

#include <QString>

class TLAccount;
class Transaction;
class TLCategory;
class Payee;
class Tag;
class CategoryAssigment;
class TransactionBudgetLink;
class User;
class AccountBudgetLink;

class Budget : public SyncObject {
public:
    TL_ENTITY(Budget, "Budget")
    TL_STRING(name, setName)
    TL_INTEGER(displayOrder, setDisplayOrder)
    TL_TO_ONE(User, user, setUser)
    TL_TO_MANY(AccountBudgetLink, accountsLinksToMonitor, AccountsLinksToMonitor)
    TL_TO_MANY(CategoryAssigment, categoriesAssigmentsToMonitor, CategoriesAssigmentsToMonitor)
    TL_TO_MANY(TransactionBudgetLink, transactionsLinks, TransactionsLinks)
    int syncObjectType() const override { return 2; }
};

class TransactionBudgetLink : public ManagedObject {
public:
    TL_ENTITY(TransactionBudgetLink, "TransactionBudgetLink")
    TL_DOUBLE(exchangeRate, setExchangeRate)
    TL_DOUBLE(categoriesExpenses, setCategoriesExpenses)
    TL_TO_ONE(Budget, budget, setBudget)
    TL_TO_ONE(Budget, pastPeriodsBudget, setPastPeriodsBudget)
    TL_TO_ONE(Transaction, transaction, setTransaction)
};

// A receipt or attachment file of a transaction.
class Image : public ManagedObject {
public:
    TL_ENTITY(Image, "Image")
    TL_BINARY(imageData, setImageData)
    TL_INTEGER(sortOrder, setSortOrder)
    TL_STRING(imageUrlStr, setImageUrlStr)
    TL_TO_ONE(Transaction, transaction, setTransaction)
    bool hasSortOrder() const;

    // The file inside the images folder named by the last path component of
    // imageUrlStr; empty when that name is not a plain file name.
    QString imageAbsolutePath() const;

    // A name taken from a record is used only when it is a plain file name:
    // not empty, not "." or "..", without separators, not absolute.
    static std::optional<QString> confinedImageFileName(const QString& urlOrName);
    // True for a plain file name as an incoming record must carry it.
    static bool isPlainFileName(const QString& name);
    // The images folder (the application's; tests may point it elsewhere).
    static QString imagesDirectory();
    static void setImagesDirectory(const QString& path);
};
