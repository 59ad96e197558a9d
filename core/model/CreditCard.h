#pragma once
// A payment card drawing on an account. The number and the security code are
// secrets: enciphered at rest under the stored-password key, never logged.
#include "core/model/SyncObject.h"

#include <QImage>
#include <QStringList>

class TLAccount;

class CreditCard : public SyncObject {
public:
    TL_ENTITY(CreditCard, "CreditCard")
    TL_INTEGER(type, setType)
    TL_STRING(holderName, setHolderName)
    TL_DATE(expireDate, setExpireDate)
    TL_STRING(imageURL, setImageURL)
    TL_INTEGER(displayOrder, setDisplayOrder)
    TL_TO_ONE(TLAccount, account, setAccount)

    int syncObjectType() const override { return 12; }

    // Plain texts, stored sealed under this installation's key
    // (core/model/StoredSecrets.h); a stored value of an earlier version
    // (enciphered under its shipped key, or plain) still reads back.
    QString number() const;
    void setNumber(const QString& number);
    QString ccvCode() const;
    void setCcvCode(const QString& code);
    QString storedNumber() const;
    QString storedCcvCode() const;
    // Seals again a number or code an earlier version stored; answers
    // whether the card changed.
    bool resealStoredSecrets();

    static QStringList creditCardsNames();
    static QList<int> creditCardsTypes();
    static QString creditCardName(int type);
    static QString creditCardsIconNameForType(int type);
    static QImage creditCardsIconForType(int type);

    // The photo from the data folder, else the images folder; none without
    // an address; a 10 x 10 empty image when the file cannot be loaded.
    std::optional<QImage> image() const;
    QImage creditCardIcon() const;
    // The card's record, plain values as peers read them. Built only to be
    // sent; never logged.
    QString objectDataXML() const override;
};

using CreditCardPtr = std::shared_ptr<CreditCard>;
