#pragma once
// Small pieces shared by the facade's clearing, deletion and editing
// operations: exact-kind tests and the default transfer texts.
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/TransactionKinds.h"

#include <QString>
#include <QStringList>
#include <typeinfo>

namespace transaction_editing {

inline const QString DeleteReconcileDescription = QStringLiteral("Delete reconcile");

// A transaction that is still in the store's context (not deleted).
template <typename U>
bool isLive(const std::shared_ptr<U>& transaction)
{
    return transaction && !transaction->isDeleted() && transaction->managedObjectContext();
}

// True when the object is of exactly that kind (not a subclass).
template <typename T, typename U>
bool isExactly(const std::shared_ptr<U>& object)
{
    return object && typeid(*object) == typeid(T);
}

// "Transfer between A and B", "Transfer to A", "Transfer from A".
inline QString transferBetweenText(const QString& from, const QString& to)
{
    return fillPlaceholders(LSTR(QStringLiteral("TRANSFER_BETWEEN_A_B")), {from, to});
}
inline QString transferToText(const QString& to)
{
    return fillPlaceholders(LSTR(QStringLiteral("TRANSFER_TO_A")), {to});
}
inline QString transferFromText(const QString& from)
{
    return fillPlaceholders(LSTR(QStringLiteral("TRANSFER_FROM_A")), {from});
}

// Existing images are kept or dropped (a dropped one is deleted); image data
// becomes new images.
void replaceImages(TalloraManager& facade, const std::vector<TalloraManager::TransactionImageSource>& images,
                   const std::shared_ptr<Transaction>& transaction);

// Holds saving for one top-level operation whose inner steps would each
// save; the store is written once when the hold is released.
class SavingHold {
public:
    explicit SavingHold(TalloraManager& facade) : m_facade(facade) { m_facade.disableDataSaving(); }
    ~SavingHold() { release(); }
    void release()
    {
        if (m_held) {
            m_held = false;
            m_facade.enableDataSaving();
        }
    }
    SavingHold(const SavingHold&) = delete;
    SavingHold& operator=(const SavingHold&) = delete;

private:
    TalloraManager& m_facade;
    bool m_held = true;
};

// A hold that also saves when it ends.
class SavingScope {
public:
    explicit SavingScope(TalloraManager& facade) : m_facade(facade), m_hold(facade) {}
    ~SavingScope()
    {
        m_hold.release();
        m_facade.saveData();
    }
    SavingScope(const SavingScope&) = delete;
    SavingScope& operator=(const SavingScope&) = delete;

private:
    TalloraManager& m_facade;
    SavingHold m_hold;
};

} // namespace transaction_editing
