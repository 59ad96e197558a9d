#pragma once
// Entities of other subsystems of the library that the transaction, category and
// payee entities point at, declared with just what those relationships need.
// Each subsystem adds its own fields and operations to these classes.
#include "core/model/SyncObject.h"
#include "core/model/Budget.h"
#include "core/model/ScheduledTransactionHandler.h"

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
class QImage;

// A receipt or attachment of a transaction. The picture is a JPEG file of
// its own, "image-<UUID>.jpg" in the images folder; the store keeps only its
// name (imageUrlStr "/Images/image-<UUID>.jpg"), which is also the file's
// name at the receipts storage. Stores written before kept the picture in
// the row ("imageData"); opening such a store moves it out to its file.
class Image : public ManagedObject {
public:
    TL_ENTITY(Image, "Image")
    TL_INTEGER(sortOrder, setSortOrder)
    TL_STRING(imageUrlStr, setImageUrlStr)
    TL_TO_ONE(Transaction, transaction, setTransaction)
    bool hasSortOrder() const;

    // The picture: the bytes of its file (a JPEG). Without a name, nothing;
    // a missing or unreadable file gives an empty picture of 10 by 10 (a
    // picture the row still holds from an older store serves first).
    QByteArray imageData() const;
    // Whether imageData() gives the real picture, not the empty one.
    bool hasPicture() const;
    // Writes the picture (JPEG, PNG or any format Qt reads, or a PDF, of
    // which the first page is taken) as the JPEG file, giving the image a
    // new file name first when it has none. False, with a log line, when the
    // file was not written; empty data writes nothing and answers true.
    bool setImageData(const QByteArray& picture);
    // An absolute path in the images folder that no file has yet.
    static QString generateUniqueImageFilePath();
    // Writes the picture as a JPEG file at path, whole or not at all.
    static bool saveImage(const QByteArray& picture, const QString& path);
    // The empty picture of a missing file, as PNG data.
    static QByteArray emptyPictureData();
    // The picture in data as saveImage takes it (a PDF: its first page);
    // null when it does not read.
    static QImage decodedPicture(const QByteArray& data);
    // Removes the file and queues its deletion at the receipts storage; the
    // deletion is queued even when the file was already gone.
    void prepareForDeletion() override;

    // Older stores: the picture kept in the row, and moving it out to a file
    // of its own (written whole; the row is cleared only once it is).
    QByteArray storedPictureData() const;
    bool moveStoredPictureToFile();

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
