#pragma once
// Entities of other subsystems of the library that the transaction, category and
// payee entities point at, declared with just what those relationships need.
// Each subsystem adds its own fields and operations to these classes.
#include "core/model/SyncObject.h"
#include "core/planning/Budget.h"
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
