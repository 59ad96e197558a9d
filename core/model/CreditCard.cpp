/*
 * Keeps a card's number and security code sealed in the store while the rest of the program works
 * with plain text. Both pairs of accessors pass through readSecret and writeSecret, whereas the
 * stored... getters return the raw text, which is how resealStoredSecrets tells what still needs
 * sealing. A fixed table turns the card's type into a name and an icon, and the icon stands in
 * when the card has no photo address. The record for peers is built from the opened values.
 */
#include "core/model/CreditCard.h"

#include "core/foundation/FSHelper.h"
#include "core/foundation/ImageManipulationHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/Account.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/StoredSecrets.h"
#include "core/model/User.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

// The attribute names must match the texts the accessors below pass to attributeSlot. The number
// and the code are declared as ordinary strings: the model knows nothing of sealing, which happens
// in the accessors alone.
void declareCreditCard(ManagedObjectModel& m)
{
    m.addEntity(QStringLiteral("CreditCard"), QStringLiteral("SyncObject"), makeObject<CreditCard>())
        .attribute(QStringLiteral("type"), AttributeType::Integer)
        .attribute(QStringLiteral("holderName"), AttributeType::String)
        .attribute(QStringLiteral("number"), AttributeType::String)
        .attribute(QStringLiteral("ccvCode"), AttributeType::String)
        .attribute(QStringLiteral("expireDate"), AttributeType::Date)
        .attribute(QStringLiteral("imageURL"), AttributeType::String)
        .attribute(QStringLiteral("displayOrder"), AttributeType::Integer)
        .toOne(QStringLiteral("account"), QStringLiteral("Account"), QStringLiteral("creditCards"));
}

struct CardKind {
    const char* name;
    const char* icon;
};

// The position in the table is the stored type, so reordering rows would change what existing
// cards are: type 4 is MasterCard with the icon cc_mastercard. The bound 16 is repeated in the
// functions below and has to change along with the table.
const CardKind kKinds[16] = {
    {"None...Select please", "cc_none"},
    {"Visa", "cc_visa"},
    {"Visa Debit", "cc_visa_debit"},
    {"Visa Electron", "cc_visa_electron"},
    {"MasterCard", "cc_mastercard"},
    {"American Express", "cc_american_express"},
    {"Discover", "cc_discover"},
    {"Maestro", "cc_maestro"},
    {"Diners Club", "cc_diners_club"},
    {"China UnionPay", "cc_china_unionpay"},
    {"InstaPayment", "cc_instapayments"},
    {"JCB", "cc_jcb"},
    {"Laser", "cc_laser"},
    {"Solo", "cc_solo"},
    {"Switch", "cc_switch"},
    {"MasterCard Debit", "cc_mastercard_debit"},
};

// A stored secret read back: sealed under this installation's key; else a
// value an earlier version enciphered under its shipped key; else the text
// itself (a value an even earlier version kept in plain).
QString readSecret(const QVariant& stored)
{
    // A value that was never set reads as null text, which writeSecret turns back into an unset
    // value.
    if (!stored.isValid() || stored.isNull())
        return {};
    const QString text = stored.toString();
    if (text.isEmpty())
        return text;
    // A sealed value that cannot be opened reads as null and goes no further, so its cipher text
    // is never taken for a card number by the plain-text case at the end.
    if (stored_secrets::isDeviceSealed(text))
        return stored_secrets::openForDevice(text).value_or(QString());
    // Must come before the plain-text case: only a value that does not open under the shipped key
    // may be taken as it stands.
    if (auto plain = stored_secrets::openLegacy(text))
        return *plain;
    return text;
}

QVariant writeSecret(const QString& plain)
{
    // Null clears the attribute; empty text that is not null is still sealed like any other.
    if (plain.isNull())
        return {};
    return stored_secrets::sealForDevice(plain);
}

} // namespace

TL_REGISTER_ENTITY(declareCreditCard)

QString CreditCard::storedNumber() const
{
    // One cache per function, shared by all cards. It belongs to the attribute name used beside
    // it, so two names must not share one.
    static std::atomic<uint64_t> cache{0};
    return stringAt(attributeSlot(cache, "number"));
}

QString CreditCard::storedCcvCode() const
{
    static std::atomic<uint64_t> cache{0};
    return stringAt(attributeSlot(cache, "ccvCode"));
}

QString CreditCard::number() const
{
    static std::atomic<uint64_t> cache{0};
    return readSecret(primitiveValue(attributeSlot(cache, "number")));
}

void CreditCard::setNumber(const QString& number)
{
    static std::atomic<uint64_t> cache{0};
    setPrimitiveValue(attributeSlot(cache, "number"), writeSecret(number));
}

QString CreditCard::ccvCode() const
{
    static std::atomic<uint64_t> cache{0};
    return readSecret(primitiveValue(attributeSlot(cache, "ccvCode")));
}

void CreditCard::setCcvCode(const QString& code)
{
    static std::atomic<uint64_t> cache{0};
    setPrimitiveValue(attributeSlot(cache, "ccvCode"), writeSecret(code));
}

// Works on the object only; saving is left to the caller, who learns from the answer whether there
// is anything to save.
bool CreditCard::resealStoredSecrets()
{
    bool changed = false;
    const QString number = storedNumber();
    // Empty and already sealed values are left alone, so a card that needs nothing is not marked
    // as changed.
    if (!number.isEmpty() && !stored_secrets::isDeviceSealed(number)) {
        // The getter opens the older form and the setter seals the result. The this-> is needed
        // because the local variable hides the method of the same name.
        setNumber(this->number());
        changed = true;
    }
    const QString code = storedCcvCode();
    if (!code.isEmpty() && !stored_secrets::isDeviceSealed(code)) {
        setCcvCode(ccvCode());
        changed = true;
    }
    return changed;
}

// Returns the table's own texts, so entry 0 is the prompt to select; creditCardName(0) gives a
// localised text instead.
QStringList CreditCard::creditCardsNames()
{
    QStringList names;
    for (const auto& k : kKinds)
        names << QString::fromLatin1(k.name);
    return names;
}

// Runs from 0 to 15 in table order, so a position in this list matches the same position in
// creditCardsNames().
QList<int> CreditCard::creditCardsTypes()
{
    QList<int> types;
    for (int i = 0; i < 16; ++i)
        types << i;
    return types;
}

// A type outside the table, such as -1 or 16, gives null text rather than a name.
QString CreditCard::creditCardName(int type)
{
    if (type == 0)
        return LSTR(QStringLiteral("BTN_NONE"));
    if (type > 0 && type < 16)
        return QString::fromLatin1(kKinds[type].name);
    return {};
}

// Always names an icon: 15 gives cc_mastercard_debit, while 0, 16 and negative types give cc_none.
QString CreditCard::creditCardsIconNameForType(int type)
{
    if (type >= 1 && type < 16)
        return QString::fromLatin1(kKinds[type].icon);
    return QStringLiteral("cc_none");
}

QImage CreditCard::creditCardsIconForType(int type)
{
    return imageNamed(creditCardsIconNameForType(type));
}

std::optional<QImage> CreditCard::image() const
{
    const QString url = imageURL();
    if (url.isNull())
        return std::nullopt;
    // The address is reduced to a file name before a path is built from it. If that yields
    // nothing, the path stays empty and the placeholder below is returned.
    auto fileName = Image::confinedImageFileName(url);
    QString path;
    if (fileName) {
        const QString inData = FSHelper::applicationDataDirectory() + QLatin1Char('/') + *fileName;
        if (QFileInfo::exists(inData)) {
            logMessage("General", LogLevel::Info, "File exist: %@,%@", *fileName, inData);
            path = inData;
        } else {
            logMessage("General", LogLevel::Info, "File NOT exist: %@", *fileName);
            // This second place is not checked for the file; a failed load leaves the image null,
            // which the last step handles.
            path = FSHelper::applicationImagesDirectory() + QStringLiteral("/%1").arg(*fileName);
            logMessage("General", LogLevel::Info, "Trying another url:%@", QUrl::fromLocalFile(path).toString());
        }
    }
    QImage img;
    if (!path.isEmpty())
        img.load(path);
    if (img.isNull()) {
        img = QImage(10, 10, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
    }
    return img;
}

// The icon of the card's type is used only when there is no photo address.
QImage CreditCard::creditCardIcon() const
{
    if (!imageURL().isEmpty())
        if (auto img = image())
            return *img;
    return creditCardsIconForType(int(type()));
}

QString CreditCard::objectDataXML() const
{
    auto acc = account();
    // All nine values go into one arg() call, which replaces the markers in a single pass. With
    // chained calls, a "%2" typed into the holder's name would be taken for a marker.
    return QStringLiteral("<objectData objectGID='%1' type='%2' number='%3' holder_name='%4' expire_date='%5' ccv_code='%6' image_url='%7' "
                          "account_gid='%8' display_order='%9'>")
               .arg(xmlValue(GID()), xmlValue(type()), xmlValue(number()), xmlValue(holderName()), xmlValue(expireDate()), xmlValue(ccvCode()),
                    xmlValue(imageURL()), acc ? xmlValue(acc->GID()) : QString(QLatin1String("")), xmlValue(displayOrder()))
        + QStringLiteral("</objectData>");
}
