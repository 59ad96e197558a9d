// Payment cards of accounts, with the pictures of the cards.
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"

#include "core/foundation/Logging.h"
#include "core/model/Account.h"
#include "core/model/CreditCard.h"
#include "core/model/ReferencedEntities.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSaveFile>
#include <QUuid>
#include <algorithm>

namespace {

// Writes the picture as JPEG to a new file of the images folder; nothing on failure.
std::optional<QString> savePicture(const QImage& image)
{
    // The folder may not exist yet, so it is created before the path is chosen. The loop draws a
    // new name until no file has it, so no existing picture is overwritten.
    const QString folder = Image::imagesDirectory();
    QDir().mkpath(folder);
    QString path;
    do {
        path = QDir(folder).filePath(QStringLiteral("image-%1.jpg").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
    } while (QFile::exists(path));
    // QSaveFile writes to a temporary file and puts it in place only on commit. A failure at any
    // of the three steps therefore leaves no half-written picture under the final name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "JPEG") || !file.commit()) {
        logMessage("General", LogLevel::Warning, "Card picture could not be written");
        return std::nullopt;
    }
    return path;
}

// Removes a card's picture file, only ever inside the images folder.
void removePicture(const QString& path)
{
    if (path.isEmpty())
        return;
    // Only the file name is taken from the stored path and joined to the images folder again, so
    // the folder part of the stored path never decides what is deleted.
    const std::optional<QString> name = Image::confinedImageFileName(path);
    if (!name)
        return;
    QFile::remove(QDir(Image::imagesDirectory()).filePath(*name));
}

} // namespace

std::shared_ptr<CreditCard> TalloraManager::createCreditCard(int type, const std::shared_ptr<TLAccount>& account,
                                                             const QString& number, const QString& holderName,
                                                             const OptionalDate& expireDate, const QString& ccvCode,
                                                             const std::optional<QImage>& image)
{
    // The picture is written first, because the card is created with its path. With no image, an
    // empty one or a failed write, the card is created with an empty path.
    std::optional<QString> path;
    if (image && !image->isNull())
        path = savePicture(*image);
    auto card = m_dataAccessor->createCreditCard(static_cast<unsigned>(type), account, number, holderName, expireDate,
                                                 ccvCode, path.value_or(QString()));
    // No card refers to the new picture in this case, so its file is removed again.
    if (!card) {
        if (path)
            removePicture(*path);
        return nullptr;
    }
    postNotificationName(tallora_events::CeditCardCreated, card);
    saveData();
    return card;
}

std::shared_ptr<CreditCard> TalloraManager::editCreditCard(const std::shared_ptr<CreditCard>& card, int type,
                                                           const std::shared_ptr<TLAccount>& account, const QString& number,
                                                           const QString& holderName, const OptionalDate& expireDate,
                                                           const QString& ccvCode, const std::optional<QImage>& image)
{
    if (!card)
        return nullptr;
    // Records the card as it was, so it has to stay ahead of the setters.
    card->saveObjectDataXML();
    // Read before setImageURL replaces it; it is needed afterwards to find the old file.
    const QString oldPath = card->imageURL();
    std::optional<QString> path;
    if (image && !image->isNull())
        path = savePicture(*image);
    card->setType(type);
    card->setAccount(account);
    card->setNumber(number);
    card->setHolderName(holderName);
    card->setExpireDate(expireDate);
    card->setCcvCode(ccvCode);
    // Without an image the path becomes empty. A caller that wants the card to keep its picture
    // has to pass the picture again.
    card->setImageURL(path.value_or(QString()));
    card->setDisplayOrder(account ? static_cast<qint64>(account->creditCardsCount()) : 0);
    // The picture the card had is replaced (or dropped): its file goes.
    if (!oldPath.isEmpty() && oldPath != card->imageURL())
        removePicture(oldPath);
    postNotificationName(tallora_events::CeditCardChanged, card);
    saveData();
    return card;
}

// Moves the card to another account and changes nothing else: its details, picture and display
// order stay as they are.
void TalloraManager::assignCreditCard(const std::shared_ptr<CreditCard>& card, const std::shared_ptr<TLAccount>& account)
{
    if (!card)
        return;
    card->setAccount(account);
    postNotificationName(tallora_events::CeditCardChanged, card);
    saveData();
}

// Moves the card to the given place among its siblings and renumbers them from 0 without gaps. A
// list passed in must not hold null entries. If none is passed, the cards of the card's account
// are used; with no account either, nothing is renumbered.
void TalloraManager::updateCreditCard(const std::shared_ptr<CreditCard>& card, int displayOrder,
                                      const std::optional<std::vector<std::shared_ptr<CreditCard>>>& siblings)
{
    if (!card)
        return;
    std::vector<std::shared_ptr<CreditCard>> list;
    if (siblings)
        list = *siblings;
    else if (auto account = card->account())
        list = account->creditCardsArray();
    std::vector<std::pair<double, std::shared_ptr<CreditCard>>> keyed;
    for (const auto& c : list) {
        double key = static_cast<double>(c->displayOrder());
        // The half step puts the card just past the sibling at the target when it moves down, and
        // just before it when it moves up. With orders 0 to 3, moving 0 to 2 gives key 2.5 and the
        // sequence 1, 2, card, 3; moving 3 to 1 gives key 0.5 and 0, card, 1, 2.
        if (c == card)
            key = c->displayOrder() < displayOrder ? displayOrder + 0.5 : displayOrder - 0.5;
        keyed.emplace_back(key, c);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < keyed.size(); ++i) {
        const auto& c = keyed[i].second;
        // Siblings that keep their number are neither written nor announced. The moved card always
        // is, even if it ends up where it was.
        if (c->displayOrder() != static_cast<qint64>(i) || c == card) {
            c->setDisplayOrder(static_cast<qint64>(i));
            postNotificationName(tallora_events::CeditCardChanged, c);
        }
    }
    saveData();
}

void TalloraManager::deleteCreditCard(const std::shared_ptr<CreditCard>& card)
{
    if (!card)
        return;
    // Path and event both need the card intact, so they come before the deletion.
    const QString picture = card->imageURL();
    postNotificationName(tallora_events::CeditCardDeleted, card);
    m_dataAccessor->deleteManagedObject(card);
    // While an outer operation holds saving off, the picture goes only once
    // that operation's save has stored the deletion.
    if (!isDataSavingEnabled()) {
        if (!picture.isEmpty())
            m_cardPicturesAwaitingSave.push_back(picture);
        return;
    }
    // The file goes only after the deletion is stored. If the save fails, the stored card still
    // refers to its picture.
    if (saveData())
        removePicture(picture);
}

// To be called once a save has stored the deletions that were held back. The list is emptied by
// the swap before any file is removed, so no path is handled twice.
void TalloraManager::removeCardPicturesAwaitingSave()
{
    std::vector<QString> pictures;
    pictures.swap(m_cardPicturesAwaitingSave);
    for (const QString& picture : pictures)
        removePicture(picture);
}
